/*
 * Builds synthetic photographs in memory, turns them into image files, and reads pixels back out
 * of built tiles so that a test can compare both ends. A test paints an RgbImage with solid and
 * disc, then writePhoto saves it as a PPM for ffmpeg to convert; masks bypass ffmpeg and are
 * assembled as PNG bytes with zlib. On the way back, rawTile or decodeHotSpotTile yields pixels,
 * and findColour reduces a painted marker to one point. Pixel centres lie at half-integer
 * coordinates in both directions, so painted and measured positions compare directly.
 */
#include "photo_files.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace phototest {
namespace {

// Most significant byte first, as PNG requires: 720 is appended as 00 00 02 D0.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// The length counts the data alone, while the CRC covers the type and the data, so those two are
// joined in one buffer first.
void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

}  // namespace

RgbImage solid(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height * 3);
    for (size_t i = 0; i < image.pixels.size(); i += 3)
        image.pixels[i] = r, image.pixels[i + 1] = g, image.pixels[i + 2] = b;
    return image;
}

void disc(RgbImage& image, double cx, double cy, double radius, const uint8_t rgb[3]) {
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = int32_t(cx - radius - 1); x <= int32_t(cx + radius + 1); ++x) {
            // Distance is measured with the unwrapped x and only the write position wraps, so a
            // disc across the edge stays round.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) continue;
            // The remainder of a negative x is negative in C++, hence the added width: x = -2 in a
            // 720-pixel image gives 718.
            const int32_t wx = ((x % image.width) + image.width) % image.width;
            std::memcpy(&image.pixels[(size_t(y) * image.width + wx) * 3], rgb, 3);
        }
}

bool writePhoto(const px::TempDir& dir, const RgbImage& image, const std::string& path,
                const std::string& pixelFormat) {
    // The name is fixed, so each call in the same directory overwrites the previous source.
    const std::string ppm = dir.file("photo-source.ppm");
    {
        // The inner scope closes the stream, which flushes the PPM to disk before ffmpeg opens it.
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n" << image.width << " " << image.height << "\n255\n";
        f.write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
        if (!f) return false;
    }
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-i", ppm};
    // ffmpeg applies options to the file name that follows them, so these must go in before the
    // output path.
    if (!pixelFormat.empty()) argv.insert(argv.end(), {"-pix_fmt", pixelFormat});
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0) argv.insert(argv.end(), {"-q:v", "1"});
    argv.push_back(path);
    return px::runCommand(argv).exitCode == 0;
}

bool writeMaskPng(const GreyImage& mask, const std::string& path, bool indexed) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, uint32_t(mask.width));
    put32(header, uint32_t(mask.height));
    // Bit depth 8, colour type 3 (palette) or 0 (grey), then default compression, default
    // filtering and no interlacing.
    header.insert(header.end(), {8, uint8_t(indexed ? 3 : 0), 0, 0, 0});
    chunk(png, "IHDR", header);
    if (indexed) {
        std::vector<uint8_t> palette;
        // The colours differ from their indices, so a reader that expands the palette is caught:
        // index 7 has the colour (248, 7, 49).
        for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(255 - i), uint8_t(i), uint8_t(i * 7)});
        chunk(png, "PLTE", palette);
    }
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < mask.height; ++y) {
        // Each PNG row starts with a filter type; 0 means the bytes are stored unfiltered.
        raw.push_back(0);
        raw.insert(raw.end(), mask.pixels.begin() + ptrdiff_t(y) * mask.width,
                   mask.pixels.begin() + ptrdiff_t(y + 1) * mask.width);
    }
    // size goes in as the buffer's capacity and comes back as the compressed length, which the
    // resize below relies on.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress(packed.data(), &size, raw.data(), uLong(raw.size())) != Z_OK) return false;
    packed.resize(size);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return bool(f);
}

bool addJpegXmp(const std::string& path, const std::string& packet) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (jpeg.size() < 2) return false;
    const std::string header = std::string("http://ns.adobe.com/xap/1.0/") + '\0';
    // The segment length includes its own two bytes but not the FF E1 marker.
    const size_t length = 2 + header.size() + packet.size();
    std::vector<uint8_t> segment = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
    segment.insert(segment.end(), header.begin(), header.end());
    segment.insert(segment.end(), packet.begin(), packet.end());
    // Offset 2 is just past the start-of-image marker, which must stay first.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    return bool(out);
}

RgbImage rawTile(const authoring::Bytes& data, int32_t width, int32_t height) {
    RgbImage tile = solid(width, height, 0, 0, 0);
    // Rounds up to even: a 45-pixel row has 135 bytes of colour and takes 136. Rows that the data
    // does not fully hold stay black.
    const size_t rowBytes = (size_t(width) * 3 + 1) & ~size_t(1);
    for (int32_t y = 0; y < height && (y + 1) * rowBytes <= data.size(); ++y)
        std::memcpy(&tile.pixels[size_t(y) * width * 3], &data[y * rowBytes], size_t(width) * 3);
    return tile;
}

bool decodeHotSpotTile(const authoring::TrackSpec& track, size_t k, GreyImage* ids) {
    if (k >= track.samples.size()) return false;
    const authoring::SampleSpec& sample = track.samples[k];
    const authoring::Bytes& description = track.descriptions.at(size_t(sample.descriptionIndex));
    if (description.size() < 86) return false;
    const int32_t width = description[32] << 8 | description[33], height = description[34] << 8 | description[35];
    MfHandle d = movara::ops::mf_new_handle(int32_t(description.size()));
    if (d == nullptr) return false;
    std::memcpy(*d, description.data(), description.size());
    const uint32_t size = uint32_t(sample.data.size());
    // Writes the sample's size big-endian into the copy, leaving the track's description
    // unchanged: 0x1234 bytes gives 00 00 12 34.
    for (int i = 0; i < 4; ++i) (*d)[44 + i] = char(size >> (24 - 8 * i));
    std::vector<uint8_t> argb(size_t(width) * height * 4, 0);
    MfPixelMap map{};
    map.baseAddr = argb.data();
    map.rowBytes = kMfPixelMapFlag | (width * 4);
    map.bounds = MfRect{0, 0, int16_t(height), int16_t(width)};
    map.pixelSize = 32;
    const MfResult err =
        movara::ops::mf_decompress_image(sample.data.data(), d, &map, nullptr, &map.bounds, 0x40, nullptr);
    // Disposed before the result is checked, so a failed decode releases the handle too.
    movara::ops::mf_dispose_handle(d);
    if (err != kMfNoErr) return false;
    ids->width = width, ids->height = height;
    ids->pixels.resize(size_t(width) * height);
    // Byte 0 of each 4-byte pixel is alpha and byte 1 is red.
    for (size_t i = 0; i < ids->pixels.size(); ++i) ids->pixels[i] = argb[i * 4 + 1];
    return true;
}

bool findColour(const RgbImage& image, const uint8_t rgb[3], double* x, double* y) {
    double sx = 0, sy = 0, n = 0;
    for (int32_t py = 0; py < image.height; ++py)
        for (int32_t px = 0; px < image.width; ++px) {
            const uint8_t* p = &image.pixels[(size_t(py) * image.width + px) * 3];
            // The limit admits slightly blended edge pixels. Grey 120 is 310 away from kRed, so a
            // pixel with 19% grey still counts and one with 20% does not.
            if (std::abs(p[0] - rgb[0]) + std::abs(p[1] - rgb[1]) + std::abs(p[2] - rgb[2]) < 60)
                sx += px + 0.5, sy += py + 0.5, n += 1;
        }
    // Leaves x and y unwritten when nothing matched, so callers must test the result first.
    if (n == 0) return false;
    *x = sx / n, *y = sy / n;
    return true;
}

}  // namespace phototest
