// The image description: an 86-byte big-endian record, then an optional
// colour table (when its colour table ID is 0) and extension atoms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "movara/big_endian.h"
#include "movara/types.h"

namespace movara::codecs {

constexpr size_t kImageDescriptionSize = 86;

struct ImageDescription {
    MfFourCC codecType = 0;
    uint16_t dataRefIndex = 0;
    uint16_t version = 0;
    uint16_t revision = 0;
    MfFourCC vendor = 0;
    uint32_t temporalQuality = 0;
    uint32_t spatialQuality = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t hRes = 0x00480000;
    uint32_t vRes = 0x00480000;
    uint32_t dataSize = 0;
    uint16_t frameCount = 1;
    std::string compressorName;  // up to 31 bytes
    int16_t depth = 24;
    int16_t colorTableId = -1;
    std::vector<MfRGBColor> colorTable;  // read when colorTableId is 0
    std::vector<uint8_t> extensions;     // the extension atoms, verbatim
};

// Reads a description of `size` bytes (the record's own size field may be
// smaller; it must be at least 86 and at most size). False when malformed.
bool parseImageDescription(const uint8_t* bytes, size_t size, ImageDescription& out);
bool parseImageDescription(MfHandle handle, ImageDescription& out);

// The 86-byte record (colour table and extensions are not written).
std::vector<uint8_t> serializeImageDescription(const ImageDescription& d);

// The data of extension atom `type` inside d.extensions, or null.
const uint8_t* findExtension(const ImageDescription& d, MfFourCC type, size_t* size);

}  // namespace movara::codecs
