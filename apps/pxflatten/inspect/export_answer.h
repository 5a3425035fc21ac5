// The one answer to "would flattening refuse this movie, and why", shared by
// info and the flatten command. The plug-in judges (its CheckExport call); the
// host only puts the plug-in's reason (a panovex::ExportRefusal and its
// detail) into words.
#pragma once

#include <cstdint>
#include <string>

#include "movara/types.h"

class PluginSession;

namespace pxhost {

struct ExportAnswer {
    MfFourCC kind = 0;  // 'vrp1', 'vrp2', 'vro1', 'vro2', 'vrm1', 'vrm2' or 0
    bool exportable = false;
    int32_t code = 0;    // the plug-in's result code for the refusal; 0 when exportable
    std::string reason;  // why not, naming what is missing or short; empty when exportable
    // The plug-in refuses the movie for what it holds. False for a failure
    // the export meets on its way (a limit, a read error): flattening runs
    // and reports it as the failure it is.
    bool refused = false;
};

ExportAnswer answerExport(PluginSession& session, MfMovie movie);

}  // namespace pxhost
