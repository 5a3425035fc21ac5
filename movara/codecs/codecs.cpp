// Image compression by codec type, and the codec name list.
#include "codecs/codecs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "codecs/palettes.h"
#include "codecs/raster.h"
#include "codecs/still_codecs.h"
#include "codecs/video_decoder.h"
#include "movara/framework.h"

namespace movara::codecs {

// Turns rasters into JPEG, PNG or uncompressed bytes with a matching image description, and
// described bytes back into pixels. Compression starts from the compressor table: a type not in it
// is refused with kMfNoCodec, and compressedDepth then settles the one depth that sizing, encoding
// and describing share. Decoding does not consult the table; it goes by the description's codec
// type and passes what it does not take itself to the video decoder. The codec name list is a copy
// of the same table in a block of its own, which the matching dispose operation frees.
const std::vector<CompressorInfo>& compressors() {
    static const std::vector<CompressorInfo> list = {
        {mfFourCC("jpeg"), "JPEG", 0x6D760001},
        {mfFourCC("png "), "PNG", 0x6D760002},
        {mfFourCC("raw "), "None", 0x6D760003},
    };
    return list;
}

// The result points into the static table, so it stays valid and is not to be freed; null means
// the type cannot be compressed here.
const CompressorInfo* findCompressor(MfFourCC type) {
    for (const CompressorInfo& c : compressors())
        if (c.type == type) return &c;
    return nullptr;
}

int jpegLibraryQuality(uint32_t quality) {
    // Clamping first keeps the result at 100 or below and the product below from wrapping.
    const uint32_t q = std::min<uint32_t>(quality, 1024);
    // Adding 512 rounds to the nearest step: 1023 gives 102812 / 1024 = 100. A quality of 5 gives
    // 1012 / 1024 = 0, which is raised to 1.
    return std::max(1, int((q * 100 + 512) / 1024));
}

// Depths above 32 mean grey with 32 taken off, so 40 is 8-bit grey. A depth returned from here
// maps to itself when passed in again.
int16_t compressedDepth(MfFourCC type, int16_t depth) {
    if (type == mfFourCC("jpeg")) {
        // A request for 32 is written as 24, since JPEG keeps no alpha.
        if (depth == 0 || depth == 24 || depth == 32) return 24;
        if (depth == 40) return 40;
    } else if (type == mfFourCC("png ")) {
        if (depth == 0 || depth == 24) return 24;
        if (depth == 32 || depth == 40) return depth;
    } else if (type == mfFourCC("raw ")) {
        if (depth == 0 || depth == 32) return 32;
        if (depth == 24) return 24;
    }
    return 0;
}

// Bits are rounded up to whole 16-bit words: 5 pixels of 24 bits are 120 bits, so 8 words or 16
// bytes, one of them padding.
size_t rawRowBytes(int width, int depth) { return ((size_t(width) * size_t(depth) + 15) / 16) * 2; }

MfResult maxCompressedSize(MfFourCC type, int16_t depth, int width, int height, int64_t* size) {
    if (!findCompressor(type)) return kMfNoCodec;
    const int16_t written = compressedDepth(type, depth);
    if (!written) return kMfParamErr;
    if (width <= 0 || height <= 0) return kMfParamErr;
    // Widened so that a large bound reaches the limit check below instead of wrapping: 30000 x
    // 30000 as JPEG comes to about 5.4 billion.
    const int64_t w = width, h = height;
    int64_t bound = 0;
    if (type == mfFourCC("jpeg")) {
        // Never more than six bytes a pixel over 16 x 16 blocks, plus headers.
        bound = ((w + 15) / 16 * 16) * ((h + 15) / 16 * 16) * 6 + 2048;
    } else if (type == mfFourCC("png ")) {
        const int64_t channels = written == 40 ? 1 : written == 24 ? 3 : 4;
        // The extra byte per row is the filter type PNG puts before each row.
        const int64_t raw = h * (1 + w * channels);
        // Stored deflate blocks and chunk headers at worst, plus the fixed chunks.
        bound = raw + raw / 8 + 4096;
    } else {
        bound = int64_t(rawRowBytes(width, written)) * h;
    }
    // Checked before size is stored, so a refused call leaves the caller's value alone.
    if (bound > INT32_MAX) return kMfCodecDataTooLarge;
    *size = bound;
    return kMfNoErr;
}

MfResult compressRaster(const RasterView& image, MfFourCC type, int16_t depth, uint32_t quality,
                        std::vector<uint8_t>& data, ImageDescription& d) {
    const CompressorInfo* info = findCompressor(type);
    if (!info) return kMfNoCodec;
    const int16_t written = compressedDepth(type, depth);
    if (!written) return kMfParamErr;
    // The description holds width and height in 16 bits, so larger images could not be described.
    if (image.width <= 0 || image.height <= 0 || image.width > 0xFFFF || image.height > 0xFFFF) return kMfParamErr;
    MfResult result = kMfNoErr;
    data.clear();
    if (type == mfFourCC("jpeg")) {
        result = jpegEncode(image, jpegLibraryQuality(quality), written == 40, data);
    } else if (type == mfFourCC("png ")) {
        result = pngEncode(image, written == 40 ? 1 : written == 24 ? 3 : 4, data);
    } else {
        const size_t rowBytes = rawRowBytes(image.width, written);
        // The zero fill gives the padding at the end of odd-width 24-bit rows a defined value.
        data.assign(rowBytes * size_t(image.height), 0);
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* s = image.row(y);
            uint8_t* r = data.data() + size_t(y) * rowBytes;
            if (written == 32) {
                // Raster rows are already alpha, red, green, blue, the layout of 32-bit
                // uncompressed rows.
                std::memcpy(r, s, size_t(image.width) * 4);
            } else {
                // Starting at s + 1 drops the alpha byte of each pixel.
                for (int x = 0; x < image.width; ++x, s += 4, r += 3) std::memcpy(r, s + 1, 3);
            }
        }
    }
    if (result != kMfNoErr) return result;
    // Filled only after the encoder succeeded, because the data size is not known earlier; on
    // failure the description is unchanged.
    d = describeCompressed(type, depth, quality, image.width, image.height, data.size());
    return kMfNoErr;
}

ImageDescription describeCompressed(MfFourCC type, int16_t depth, uint32_t quality, int width, int height,
                                    size_t dataSize) {
    const CompressorInfo* info = findCompressor(type);
    ImageDescription d;
    d.codecType = type;
    d.dataRefIndex = 0;
    d.vendor = mfFourCC("mvra");
    d.spatialQuality = std::min<uint32_t>(quality, 1024);
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.dataSize = uint32_t(dataSize);
    d.compressorName = info ? info->name : "";
    // Records the depth actually written, not the one requested: JPEG asked for 32 says 24.
    d.depth = compressedDepth(type, depth);
    d.colorTableId = -1;
    return d;
}

size_t compressedDataSize(const ImageDescription& d) {
    if (d.dataSize) return d.dataSize;
    if (d.codecType == mfFourCC("raw ") && d.depth > 0) {
        // Grey depths carry an offset of 32, so 40 is sized as 8 bits a pixel.
        const int bits = d.depth > 32 ? d.depth - 32 : d.depth;
        return rawRowBytes(d.width, bits) * d.height;
    }
    return 0;
}

namespace {

// Uncompressed rows: 1, 2, 4 or 8-bit indices (colour or grey), 16-bit
// 1-5-5-5, 24-bit RGB or 32-bit ARGB, big-endian, each row padded to 16 bits
// (rows packed without padding are accepted when the size says so).
MfResult decodeRaw(const ImageDescription& d, const uint8_t* data, size_t size, Raster& out) {
    const bool grey = d.depth > 32;
    const int bits = grey ? d.depth - 32 : d.depth;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return kMfCodecUnimplemented;
    if (grey && bits > 8) return kMfCodecUnimplemented;
    if (d.width == 0 || d.height == 0) return kMfCodecBadData;
    const size_t padded = rawRowBytes(d.width, bits);
    const size_t packed = (size_t(d.width) * size_t(bits) + 7) / 8;
    size_t stride = padded;
    // Padding is assumed whenever the data are long enough for it. A 5-pixel 24-bit row takes 16
    // bytes padded and 15 packed, so two rows in 30 bytes are read as packed.
    if (size < padded * d.height) {
        if (size < packed * d.height) return kMfCodecBadData;
        stride = packed;
    }
    std::vector<MfRGBColor> palette;
    if (bits <= 8) {
        palette = d.colorTable.empty() ? defaultPalette(d.depth) : d.colorTable;
        // Exactly 2^bits entries, so any index the mask below lets through has a colour; those a
        // short table lacks are black.
        palette.resize(size_t(1) << bits, MfRGBColor{0, 0, 0});
    }
    out.width = d.width;
    out.height = d.height;
    // Filling with 0xFF makes every pixel opaque. The loop writes only the three colour bytes, so
    // alpha stored in 32-bit data is ignored.
    out.argb.assign(size_t(d.width) * d.height * 4, 0xFF);
    for (int y = 0; y < d.height; ++y) {
        const uint8_t* s = data + size_t(y) * stride;
        uint8_t* p = out.row(y);
        for (int x = 0; x < d.width; ++x, p += 4) {
            if (bits == 32) {
                std::memcpy(p + 1, s + 4 * x + 1, 3);
            } else if (bits == 24) {
                std::memcpy(p + 1, s + 3 * x, 3);
            } else if (bits == 16) {
                const unsigned v = unsigned(s[2 * x] << 8 | s[2 * x + 1]);
                const unsigned c[3] = {(v >> 10) & 31, (v >> 5) & 31, v & 31};
                // Repeating the top bits at the bottom spreads 0..31 over 0..255: 31 becomes 255
                // and 16 becomes 132, where a plain shift would end at 248.
                for (int k = 0; k < 3; ++k) p[1 + k] = uint8_t(c[k] << 3 | c[k] >> 2);
            } else {
                const int perByte = 8 / bits;
                // The leftmost pixel lies in the highest bits: with 2 bits a pixel, x = 1 gives a
                // shift of 4.
                const unsigned shift = unsigned(8 - bits * (x % perByte + 1));
                const unsigned index = (s[x / perByte] >> shift) & ((1u << bits) - 1);
                // Palette components are 16-bit; the high byte is the 8-bit value.
                p[1] = uint8_t(palette[index].red >> 8);
                p[2] = uint8_t(palette[index].green >> 8);
                p[3] = uint8_t(palette[index].blue >> 8);
            }
        }
    }
    return kMfNoErr;
}

}  // namespace

MfResult decodeImage(const ImageDescription& d, const uint8_t* data, size_t size, Raster& out) {
    if (!data || size == 0) return kMfCodecBadData;
    if (d.width > kMaxImageDimension || d.height > kMaxImageDimension) return kMfImageTooLarge;
    // Data marked as JPEG that lack the JPEG start bytes go on to the video decoder.
    if (d.codecType == mfFourCC("jpeg") && looksLikeJpeg(data, size)) return jpegDecode(data, size, out);
    if (d.codecType == mfFourCC("png ")) return pngDecode(data, size, out);
    if (d.codecType == mfFourCC("raw ")) return decodeRaw(d, data, size, out);
    return decodeVideoFrame(d, data, size, out);
}

}  // namespace movara::codecs

namespace movara::ops {

using namespace movara::codecs;

MfResult mf_get_codec_name_list(MfCodecNameList** list, int16_t showAll) {
    (void)showAll;
    if (!list) return kMfParamErr;
    *list = nullptr;
    const std::vector<CompressorInfo>& all = compressors();
    // Sized from the start of the entry array, so the block holds one entry for each compressor
    // whatever length the struct declares.
    const size_t bytes = offsetof(MfCodecNameList, list) + all.size() * sizeof(MfCodecNameSpec);
    // The nothrow form turns a failed allocation into a result code rather than an exception.
    void* block = ::operator new(bytes, std::nothrow);
    if (!block) return kMfMemFull;
    std::memset(block, 0, bytes);
    MfCodecNameList* out = static_cast<MfCodecNameList*>(block);
    out->count = int16_t(all.size());
    MfCodecNameSpec* specs = out->list;
    for (size_t i = 0; i < all.size(); ++i) {
        MfCodecNameSpec& spec = specs[i];
        spec.codec = all[i].codecId;
        spec.cType = all[i].type;
        // typeName is a length byte followed by at most 31 characters; no terminator is needed.
        const size_t n = std::min<size_t>(std::strlen(all[i].name), 31);
        spec.typeName[0] = uint8_t(n);
        std::memcpy(spec.typeName + 1, all[i].name, n);
        spec.name = nullptr;
    }
    *list = out;
    return kMfNoErr;
}

// Frees the block with the counterpart of the operator new that made it; a null list is accepted.
MfResult mf_dispose_codec_name_list(MfCodecNameList* list) {
    ::operator delete(static_cast<void*>(list));
    return kMfNoErr;
}

}  // namespace movara::ops
