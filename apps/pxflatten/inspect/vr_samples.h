// Reading the VR records a movie keeps in its samples and sample
// descriptions, for the host's answers about a movie.
#pragma once

#include <cstdint>
#include <vector>

#include "movara/types.h"

namespace pxhost {

struct SampleBytes {
    bool found = false;
    std::vector<uint8_t> data;
    std::vector<uint8_t> description;
};

// The track's first media sample and its sample description.
SampleBytes firstSample(MfTrack track);

// The data of the first root atom of type in an atom container's bytes; false when missing.
bool rootAtomData(const std::vector<uint8_t>& container, MfFourCC type, std::vector<uint8_t>& data);

}  // namespace pxhost
