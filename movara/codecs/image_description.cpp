// Reading and writing image descriptions.
#include "codecs/image_description.h"

#include <cstring>

#include "codecs/palettes.h"
#include "movara/framework.h"

namespace movara::codecs {

// Converts image descriptions between their big-endian bytes and the ImageDescription struct, and
// looks up atoms in the extension bytes. Parsing reads the fixed fields at their offsets, then a
// colour table if one applies, and keeps the rest up to the declared size for findExtension to
// walk later. Serializing writes the fixed record alone, so a table or extensions do not survive a
// round trip.
bool parseImageDescription(const uint8_t* p, size_t size, ImageDescription& d) {
    if (!p || size < kImageDescriptionSize) return false;
    const uint32_t declared = readBigEndian32(p);
    // From here on the declared size is the limit; bytes after it are ignored.
    if (declared < kImageDescriptionSize || declared > size) return false;
    // Clears a table or extensions left from an earlier parse. The failures above leave d as it
    // was.
    d = ImageDescription{};
    d.codecType = readBigEndian32(p + 4);
    d.dataRefIndex = readBigEndian16(p + 14);
    d.version = readBigEndian16(p + 16);
    d.revision = readBigEndian16(p + 18);
    d.vendor = readBigEndian32(p + 20);
    d.temporalQuality = readBigEndian32(p + 24);
    d.spatialQuality = readBigEndian32(p + 28);
    d.width = readBigEndian16(p + 32);
    d.height = readBigEndian16(p + 34);
    d.hRes = readBigEndian32(p + 36);
    d.vRes = readBigEndian32(p + 40);
    d.dataSize = readBigEndian32(p + 44);
    d.frameCount = readBigEndian16(p + 48);
    // The name has the 31 bytes from 51 to 81, so a larger length byte is cut to keep clear of the
    // depth at 82.
    const size_t nameLength = p[50] < 32 ? p[50] : 31;
    d.compressorName.assign(reinterpret_cast<const char*>(p + 51), nameLength);
    d.depth = int16_t(readBigEndian16(p + 82));
    d.colorTableId = int16_t(readBigEndian16(p + 84));
    size_t at = kImageDescriptionSize;
    if (d.colorTableId == 0 && declared >= at + 8) {
        // The table stores its last index, not its count: 255 means 256 entries and 8 + 2048
        // bytes.
        const size_t entries = size_t(readBigEndian16(p + at + 6)) + 1;
        const size_t tableSize = 8 + 8 * entries;
        // A table that is too long or runs past the declared size is not read, and its bytes stay
        // with the extensions.
        if (entries <= 256 && at + tableSize <= declared) {
            d.colorTable = parseColorTable(p + at, tableSize);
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
    // Zeroed first, so bytes 8 to 13 and the unused end of the name are written as zeros.
    std::vector<uint8_t> out(kImageDescriptionSize, 0);
    uint8_t* p = out.data();
    writeBigEndian32(p, uint32_t(kImageDescriptionSize));
    writeBigEndian32(p + 4, d.codecType);
    writeBigEndian16(p + 14, d.dataRefIndex);
    writeBigEndian16(p + 16, d.version);
    writeBigEndian16(p + 18, d.revision);
    writeBigEndian32(p + 20, d.vendor);
    writeBigEndian32(p + 24, d.temporalQuality);
    writeBigEndian32(p + 28, d.spatialQuality);
    writeBigEndian16(p + 32, d.width);
    writeBigEndian16(p + 34, d.height);
    writeBigEndian32(p + 36, d.hRes);
    writeBigEndian32(p + 40, d.vRes);
    writeBigEndian32(p + 44, d.dataSize);
    writeBigEndian16(p + 48, d.frameCount);
    const size_t nameLength = d.compressorName.size() < 31 ? d.compressorName.size() : 31;
    p[50] = uint8_t(nameLength);
    std::memcpy(p + 51, d.compressorName.data(), nameLength);
    writeBigEndian16(p + 82, uint16_t(d.depth));
    writeBigEndian16(p + 84, uint16_t(d.colorTableId));
    return out;
}

// The result points into d.extensions and is valid only while that vector is unchanged. When
// nothing is found, size is not written.
const uint8_t* findExtension(const ImageDescription& d, MfFourCC type, size_t* size) {
    size_t at = 0;
    const std::vector<uint8_t>& e = d.extensions;
    while (at + 8 <= e.size()) {
        const uint32_t atomSize = readBigEndian32(e.data() + at);
        // An atom size of 0 would keep the loop in place, and one beyond the remaining bytes would
        // lead past the end. Either stops the search.
        if (atomSize < 8 || atomSize > e.size() - at) break;
        if (readBigEndian32(e.data() + at + 4) == type) {
            if (size) *size = atomSize - 8;
            return e.data() + at + 8;
        }
        at += atomSize;
    }
    return nullptr;
}

}  // namespace movara::codecs
