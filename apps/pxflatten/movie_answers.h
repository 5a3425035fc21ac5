// The one answer to "would flattening refuse this movie, and why", shared by
// info and the flatten command, with the result code the refusal carries.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

namespace pxhost {

struct MovieAnswer {
    MfFourCC kind = 0;  // 'vrp1', 'vrp2', 'vro1', 'vro2', 'vrm1', 'vrm2' or 0
    bool exportable = false;
    int32_t code = 0;    // the plug-in's result code for the refusal; 0 when exportable
    std::string reason;  // why not, naming what is missing or short; empty when exportable
};

// tours: whether VR 2.0 movies of several nodes are flattened (the settings ask for them).
MovieAnswer answerMovie(MfMovie movie, bool tours);

}  // namespace pxhost
