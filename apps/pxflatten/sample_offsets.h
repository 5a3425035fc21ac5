// Where each track's samples lie in a movie file, read from the movie
// resource's sample tables (an uncompressed 'moov').
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pxhost {

struct SampleExtent {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Track ID -> its samples in media order; false when the file cannot be read.
bool readSampleExtents(const std::string& path, uint64_t moovOffset, uint64_t moovSize,
                       std::map<uint32_t, std::vector<SampleExtent>>& tracks);

}  // namespace pxhost
