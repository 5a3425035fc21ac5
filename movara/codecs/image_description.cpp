// Reading and writing image descriptions.
#include "codecs/image_description.h"

#include <cstring>

#include "imaging/palettes.h"
#include "movara/framework.h"

namespace movara::codecs {

bool parseImageDescription(const uint8_t* p, size_t size, ImageDescription& d) {
    if (!p || size < kImageDescriptionSize) return false;
    const uint32_t declared = readU32(p);
    if (declared < kImageDescriptionSize || declared > size) return false;
    d = ImageDescription{};
    d.codecType = readU32(p + 4);
    d.dataRefIndex = readU16(p + 14);
    d.version = readU16(p + 16);
    d.revision = readU16(p + 18);
    d.vendor = readU32(p + 20);
    d.temporalQuality = readU32(p + 24);
    d.spatialQuality = readU32(p + 28);
    d.width = readU16(p + 32);
    d.height = readU16(p + 34);
    d.hRes = readU32(p + 36);
    d.vRes = readU32(p + 40);
    d.dataSize = readU32(p + 44);
    d.frameCount = readU16(p + 48);
    const size_t nameLength = p[50] < 32 ? p[50] : 31;
    d.compressorName.assign(reinterpret_cast<const char*>(p + 51), nameLength);
    d.depth = int16_t(readU16(p + 82));
    d.colorTableId = int16_t(readU16(p + 84));
    size_t at = kImageDescriptionSize;
    if (d.colorTableId == 0 && declared >= at + 8) {
        const size_t entries = size_t(readU16(p + at + 6)) + 1;
        const size_t tableSize = 8 + 8 * entries;
        if (entries <= 256 && at + tableSize <= declared) {
            d.colorTable = movara::imaging::parseColorTable(p + at, tableSize);
            at += tableSize;
        }
    }
    d.extensions.assign(p + at, p + declared);
    return true;
}

bool parseImageDescription(MfHandle handle, ImageDescription& out) {
    if (!handle || !*handle) return false;
    const int32_t size = movara::ops::mf_get_handle_size(handle);
    if (size <= 0) return false;
    return parseImageDescription(reinterpret_cast<const uint8_t*>(*handle), size_t(size), out);
}

std::vector<uint8_t> serializeImageDescription(const ImageDescription& d) {
    std::vector<uint8_t> out(kImageDescriptionSize, 0);
    uint8_t* p = out.data();
    writeU32(p, uint32_t(kImageDescriptionSize));
    writeU32(p + 4, d.codecType);
    writeU16(p + 14, d.dataRefIndex);
    writeU16(p + 16, d.version);
    writeU16(p + 18, d.revision);
    writeU32(p + 20, d.vendor);
    writeU32(p + 24, d.temporalQuality);
    writeU32(p + 28, d.spatialQuality);
    writeU16(p + 32, d.width);
    writeU16(p + 34, d.height);
    writeU32(p + 36, d.hRes);
    writeU32(p + 40, d.vRes);
    writeU32(p + 44, d.dataSize);
    writeU16(p + 48, d.frameCount);
    const size_t nameLength = d.compressorName.size() < 31 ? d.compressorName.size() : 31;
    p[50] = uint8_t(nameLength);
    std::memcpy(p + 51, d.compressorName.data(), nameLength);
    writeU16(p + 82, uint16_t(d.depth));
    writeU16(p + 84, uint16_t(d.colorTableId));
    return out;
}

const uint8_t* findExtension(const ImageDescription& d, MfFourCC type, size_t* size) {
    size_t at = 0;
    const std::vector<uint8_t>& e = d.extensions;
    while (at + 8 <= e.size()) {
        const uint32_t atomSize = readU32(e.data() + at);
        if (atomSize < 8 || atomSize > e.size() - at) break;
        if (readU32(e.data() + at + 4) == type) {
            if (size) *size = atomSize - 8;
            return e.data() + at + 8;
        }
        at += atomSize;
    }
    return nullptr;
}

}  // namespace movara::codecs
