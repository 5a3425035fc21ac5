// Tile pictures: the generated pattern, image files, and compressed tiles.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "authoring/authoring.h"
#include "writer.h"

namespace authoring {
namespace {

// 5 x 7 digits, one row per byte, bit 4 = leftmost column.
const uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

void hsvToRgb(double h, double s, double v, uint8_t* rgb) {
    h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0) / 60.0;
    const int i = int(h);
    const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (i) {
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        case 5:
            r = v, g = p, b = q;
            break;
        default:
            break;
    }
    rgb[0] = uint8_t(std::lround(r * 255));
    rgb[1] = uint8_t(std::lround(g * 255));
    rgb[2] = uint8_t(std::lround(b * 255));
}

void fill(RgbImage& img, int x0, int y0, int w, int h, uint8_t value) {
    for (int y = std::max(0, y0); y < std::min(img.height, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x0 + w); ++x)
            std::memset(&img.pixels[(size_t(y) * img.width + x) * 3], value, 3);
}

}  // namespace

void drawLabel(RgbImage& img, int label) {
    const std::string text = std::to_string(label);
    const int n = int(text.size());
    const int scale = std::max(1, std::min(img.height / 5 / 7, img.width / 2 / (6 * n)));
    const int textW = (6 * n - 1) * scale, textH = 7 * scale;
    const int x0 = (img.width - textW) / 2, y0 = (img.height - textH) / 2;
    fill(img, x0 - scale, y0 - scale, textW + 2 * scale, textH + 2 * scale, 255);
    for (int c = 0; c < n; ++c) {
        const uint8_t* glyph = kDigits[text[c] - '0'];
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (glyph[row] & (0x10 >> col))
                    fill(img, x0 + (c * 6 + col) * scale, y0 + row * scale, scale, scale, 0);
    }
}

RgbImage cutImage(const RgbImage& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    RgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * height * 3, 0);
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(&out.pixels[size_t(row) * width * 3], &image.pixels[(size_t(y + row) * image.width + x) * 3],
                    size_t(width) * 3);
    return out;
}

namespace {

// The image turned a quarter anticlockwise, kChannels bytes a pixel.
template <size_t kChannels, typename Image>
Image rotated(const Image& image) {
    Image out;
    out.width = image.height;
    out.height = image.width;
    out.pixels.resize(image.pixels.size());
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            std::memcpy(&out.pixels[(size_t(image.width - 1 - x) * out.width + y) * kChannels],
                        &image.pixels[(size_t(y) * image.width + x) * kChannels], kChannels);
    return out;
}

}  // namespace

RgbImage rotateAnticlockwise(const RgbImage& image) { return rotated<3>(image); }
GreyImage rotateAnticlockwise(const GreyImage& image) { return rotated<1>(image); }

RgbImage patternImage(int32_t width, int32_t height, double hueStart, double hueEnd, int label) {
    RgbImage img;
    img.width = std::max(1, width);
    img.height = std::max(1, height);
    img.pixels.resize(size_t(img.width) * img.height * 3);
    for (int y = 0; y < img.height; ++y) {
        const double value = 1.0 - 0.55 * y / std::max(1, img.height - 1);
        for (int x = 0; x < img.width; ++x) {
            const double hue = hueStart + (hueEnd - hueStart) * (x + 0.5) / img.width;
            const bool grid = (x % 32) == 0 || (y % 32) == 0;
            hsvToRgb(hue, grid ? 0.3 : 0.85, grid ? value * 0.5 : value, &img.pixels[(size_t(y) * img.width + x) * 3]);
        }
    }
    if (label >= 0) drawLabel(img, label);
    return img;
}

namespace {

// A block of bytes kept by each thread for its next picture: grown (not
// zeroed) only when a picture needs more, so that a run of pictures of one
// size allocates and faults in its buffers once a thread, not once a picture.
// A block larger than kKept is given back after each picture.
class ThreadBuffer {
public:
    static constexpr size_t kKept = size_t(64) << 20;

    uint8_t* get(size_t size) {
        if (size > size_) {
            bytes_.reset();
            size_ = 0;
            bytes_.reset(new (std::nothrow) uint8_t[size]);
            if (bytes_) size_ = size;
        }
        return bytes_.get();
    }
    void trim() {
        if (size_ > kKept) bytes_.reset(), size_ = 0;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

// The compressed bytes, written in room for the codec's worst case (far above
// what a picture takes: only the written part is touched), and the 32-bit
// pixels handed to the codec.
thread_local ThreadBuffer tCompressed, tPixels;

// Alpha (opaque), red, green, blue from red, green, blue, for `count` pixels.
void argbFromRgb(const uint8_t* rgb, uint8_t* argb, size_t count) {
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A word a pixel: four bytes read (the fourth is the next pixel's, so not
    // for the last one), moved up a byte, alpha below.
    for (; i + 1 < count; ++i) {
        uint32_t word;
        std::memcpy(&word, rgb + i * 3, 4);
        word = word << 8 | 0xFF;
        std::memcpy(argb + i * 4, &word, 4);
    }
#endif
    for (; i < count; ++i) {
        argb[i * 4] = 0xFF;
        std::memcpy(&argb[i * 4 + 1], &rgb[i * 3], 3);
    }
}

// Compresses 32-bit ARGB pixels through the framework's codec `type` at `depth`.
Status compressPixels(uint8_t* argb, int32_t width, int32_t height, MfFourCC type, int16_t depth, uint32_t quality,
                      Bytes& data, Bytes& description) {
    const char* name = type == mfFourCC("png ") ? "PNG" : "JPEG";
    MfPixelMap map{};
    map.baseAddr = argb;
    map.rowBytes = kMfPixelMapFlag | (width * 4);
    map.bounds = MfRect{0, 0, int16_t(height), int16_t(width)};
    map.pixelSize = 32;
    int32_t maxSize = 0;
    MfResult err = movara::ops::mf_get_max_compression_size(&map, &map.bounds, depth, quality, type, 0, &maxSize);
    if (err != kMfNoErr) return {err, std::string("the ") + name + " codec cannot size the tile"};
    uint8_t* buffer = tCompressed.get(size_t(std::max(maxSize, 1)));
    if (!buffer) return {kMfMemFull, std::string("no memory to compress a ") + name + " tile"};
    MfHandle desc = movara::ops::mf_new_handle(0);
    if (desc == nullptr) return {kMfMemFull, "no memory for an image description"};
    err = movara::ops::mf_compress_image(&map, &map.bounds, depth, quality, type, 0, nullptr, 0, maxSize, nullptr,
                                         nullptr, desc, buffer);
    if (err == kMfNoErr) {
        const int32_t descSize = movara::ops::mf_get_handle_size(desc);
        const uint8_t* d = reinterpret_cast<const uint8_t*>(*desc);
        description.assign(d, d + descSize);
        const uint32_t dataSize =
            descSize >= 48 ? (uint32_t(d[44]) << 24 | uint32_t(d[45]) << 16 | uint32_t(d[46]) << 8 | d[47]) : 0;
        if (dataSize == 0 || dataSize > uint32_t(maxSize))
            err = kMfCodecBadData;
        else
            data.assign(buffer, buffer + dataSize);
    }
    movara::ops::mf_dispose_handle(desc);
    tCompressed.trim();
    if (err != kMfNoErr) return {err, std::string("the ") + name + " codec failed on a tile"};
    return {};
}

}  // namespace

Status compressTile(const RgbImage& image, TileCodec codec, uint32_t quality, Bytes& data, Bytes& description) {
    if (image.width <= 0 || image.height <= 0 || image.width > 4095 || image.height > 16383)
        return {kMfParamErr, "tile size out of range"};
    if (codec == TileCodec::Raw) {
        // 24-bit 'raw ': RGB rows, each padded to an even byte count.
        const size_t rowBytes = (size_t(image.width) * 3 + 1) & ~size_t(1);
        data.assign(rowBytes * image.height, 0);
        for (int y = 0; y < image.height; ++y)
            std::memcpy(&data[y * rowBytes], &image.pixels[size_t(y) * image.width * 3], size_t(image.width) * 3);
        description = imageDescription(mfFourCC("raw "), uint16_t(image.width), uint16_t(image.height), 24,
                                       uint32_t(data.size()), 0x400);
        return {};
    }
    // The framework's pixel maps are 32-bit: alpha, red, green, blue.
    // Every byte is written below, so the buffer is not zeroed first.
    uint8_t* argb = tPixels.get(size_t(image.width) * 4 * image.height);
    if (!argb) return {kMfMemFull, "no memory to compress a tile"};
    argbFromRgb(image.pixels.data(), argb, size_t(image.width) * image.height);
    Status s =
        compressPixels(argb, image.width, image.height, codec == TileCodec::Png ? mfFourCC("png ") : mfFourCC("jpeg"),
                       24, quality, data, description);
    tPixels.trim();
    return s;
}

Status compressHotSpotTile(const GreyImage& ids, Bytes& data, Bytes& description) {
    if (ids.width <= 0 || ids.height <= 0 || ids.width > 4095 || ids.height > 16383)
        return {kMfParamErr, "hot-spot tile size out of range"};
    // Grey pixels (red = green = blue = the ID) that the codec's depth 40 writes as 8-bit grey unchanged.
    uint8_t* argb = tPixels.get(size_t(ids.width) * 4 * ids.height);
    if (!argb) return {kMfMemFull, "no memory to compress a hot-spot tile"};
    for (size_t i = 0, n = size_t(ids.width) * ids.height; i < n; ++i) {
        argb[i * 4] = 0xFF;
        std::memset(&argb[i * 4 + 1], ids.pixels[i], 3);
    }
    Status s = compressPixels(argb, ids.width, ids.height, mfFourCC("png "), 40, 0x400, data, description);
    tPixels.trim();
    return s;
}

Status jpegDescription(int32_t width, int32_t height, bool grey, uint32_t quality, Bytes& description) {
    // The codec's own description of a small picture, given the frame's size:
    // stored frames and compressed ones then share one description.
    constexpr int32_t kSide = 8;
    uint8_t argb[kSide * kSide * 4];
    for (size_t i = 0; i < sizeof argb; ++i) argb[i] = i % 4 == 0 ? 0xFF : 0x80;
    Bytes data;
    Status s = compressPixels(argb, kSide, kSide, mfFourCC("jpeg"), grey ? 40 : 24, quality, data, description);
    if (!s.ok()) return s;
    if (description.size() < 86) return {kMfCodecBadData, "the JPEG codec wrote a short image description"};
    description[32] = uint8_t(width >> 8), description[33] = uint8_t(width);
    description[34] = uint8_t(height >> 8), description[35] = uint8_t(height);
    std::memset(&description[44], 0, 4);  // each picture's own size: unknown, as addTrackPicture leaves it
    return {};
}

}  // namespace authoring
