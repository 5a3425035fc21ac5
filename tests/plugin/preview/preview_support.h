// Helpers of the preview tests: tile movies with known colours, image files,
// and decoding what the builder made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authoring/authoring.h"
#include "foundation/progress.h"
#include "movara/framework.h"
#include "movara/host/core.h"
#include "movara/host/movies.h"
#include "movie/track_object.h"
#include "preview/preview_settings.h"
#include "support/fixtures.h"

namespace preview_test {

using authoring::Bytes;
using authoring::RgbImage;

// Colour form shared by painting and checking: tiles are filled with it, decoded pixels are read
// back as it, and near() compares the two. Channels are 8-bit, with no alpha.
struct Rgb {
    uint8_t r, g, b;
};

inline RgbImage solidImage(int32_t width, int32_t height, Rgb colour) {
    RgbImage image;
    image.width = width;
    image.height = height;
    // Pixels are packed RGB, 3 bytes each with no row padding, so pixel (x, y) starts at (y *
    // width + x) * 3. Widening width first keeps the product out of 32-bit arithmetic.
    image.pixels.resize(size_t(width) * height * 3);
    for (size_t i = 0; i < image.pixels.size(); i += 3) {
        image.pixels[i] = colour.r;
        image.pixels[i + 1] = colour.g;
        image.pixels[i + 2] = colour.b;
    }
    return image;
}

// A distinct colour for tile k.
inline Rgb tileColour(int k) {
    // The colour depends on k alone, so a test can recompute what it expects without keeping the
    // tiles. For k = 10: red 20 + 370 % 220 = 170, green 240 - 530 % 200 = 110, blue 910 % 256 =
    // 142. Green stays within 41 to 240, so no tile can pass for the white of an erased area at
    // small tolerances.
    return Rgb{uint8_t(20 + (k * 37) % 220), uint8_t(240 - (k * 53) % 200), uint8_t((k * 91) % 256)};
}

// A movie of one 'vide' track whose samples are the given tiles, 60 units each.
inline std::string writeTileMovie(const std::string& dir, const std::vector<RgbImage>& tiles,
                                  authoring::TileCodec codec = authoring::TileCodec::Raw,
                                  const std::function<void(size_t, Bytes&)>& damage = nullptr,
                                  const std::function<void(Bytes&)>& restate = nullptr) {
    authoring::TrackSpec track;
    track.mediaType = mfFourCC("vide");
    track.enabled = false;
    // The first tile gives the track its size; 16 x 16 stands in when there are no tiles.
    track.width = tiles.empty() ? 16 : tiles[0].width;
    track.height = tiles.empty() ? 16 : tiles[0].height;
    for (size_t k = 0; k < tiles.size(); ++k) {
        Bytes data, description;
        authoring::Status status = authoring::compressTile(tiles[k], codec, 0x300, data, description);
        EXPECT_TRUE(status.ok()) << status.message;
        // Runs after compression and before the sample takes its copy, so a test can corrupt the
        // stored bytes of one chosen tile, by its index k.
        if (damage) damage(k, data);
        if (restate) restate(description);
        // Only the first tile's description is kept, as restate left it. The samples share it, so
        // the tiles must agree in size and codec.
        if (track.descriptions.empty()) track.descriptions.push_back(description);
        authoring::SampleSpec sample;
        sample.data = data;
        sample.duration = 60;
        track.samples.push_back(sample);
    }
    authoring::MovieSpec movie;
    movie.tracks.push_back(track);
    return px::fixtures::makeMovie(dir, "tiles.mov", movie);
}

// Solid tiles of tileWidth x tileHeight, colour tileColour(k), `count` of them.
inline std::vector<RgbImage> solidTiles(int count, int32_t tileWidth, int32_t tileHeight) {
    std::vector<RgbImage> tiles;
    for (int k = 0; k < count; ++k) tiles.push_back(solidImage(tileWidth, tileHeight, tileColour(k)));
    return tiles;
}

// An open movie and its first track as the builder takes it.
struct OpenTrack {
    MfMovie movie = nullptr;
    std::unique_ptr<TrackObject> track;
    explicit OpenTrack(const std::string& path, int32_t trackId = 1) {
        EXPECT_EQ(movara::openMovieFile(path, &movie), 0) << path;
        // If opening fails, track stays null; tests assert on it before using it.
        if (movie != nullptr) track = std::make_unique<TrackObject>(movie, trackId, true);
    }
    ~OpenTrack() {
        // The track was built on this movie, so it goes first. Left to member destruction, it
        // would outlive the movie, since members are destroyed after this body has run.
        track.reset();
        if (movie != nullptr) movara::ops::mf_dispose_movie(movie);
    }
};

// Decoded pixels of a compressed image (data + big-endian image description).
struct Decoded {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> argb;  // 4 bytes a pixel, alpha first
    Rgb at(int x, int y) const {
        // Rows are packed at width * 4 bytes, whatever stride the offscreen had. x and y must lie
        // inside the picture; p[0] is alpha and is skipped.
        const uint8_t* p = &argb[(size_t(y) * width + x) * 4];
        return Rgb{p[1], p[2], p[3]};
    }
};

inline uint16_t bigEndian16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t bigEndian32(const uint8_t* p) {
    // Each high byte is widened to unsigned before its shift: a byte of 0x80 or more moved up 24
    // bits would not fit a signed int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline Decoded decodeImage(MfHandle data, MfHandle description) {
    using namespace movara::ops;
    Decoded out;
    const uint8_t* desc = reinterpret_cast<const uint8_t*>(*description);
    // The size comes from the description, at byte offsets 32 and 34, not from the compressed
    // data.
    out.width = bigEndian16(desc + 32);
    out.height = bigEndian16(desc + 34);
    // MfRect runs top, left, bottom, right, so height comes before width. Its fields are 16-bit,
    // which limits this helper to sides of 32767.
    const MfRect bounds{0, 0, int16_t(out.height), int16_t(out.width)};
    MfOffscreen port = nullptr;
    EXPECT_EQ(mf_new_offscreen(&port, 32, &bounds, nullptr, nullptr, 0), 0);
    // The expectation above does not stop the test, so leave here with the size set and argb
    // empty.
    if (port == nullptr) return out;
    MfPixelMap* pixels = mf_get_offscreen_pixels(port);
    EXPECT_EQ(mf_decompress_image(*data, description, pixels, nullptr, &bounds, 0, nullptr), 0);
    // The stride may exceed width * 4, so rows are copied one by one and any padding is dropped.
    const int stride = mfRowStride(*pixels);
    for (int y = 0; y < out.height; ++y)
        out.argb.insert(out.argb.end(), pixels->baseAddr + y * stride, pixels->baseAddr + y * stride + out.width * 4);
    mf_dispose_offscreen(port);
    return out;
}

inline bool near(Rgb a, Rgb b, int tolerance) {
    // The tolerance is inclusive and applies to each channel separately: with 8, red 247 matches
    // 255 but 246 does not. The bytes promote to int, so the differences can go negative before
    // abs.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, Rgb c) {
    // Without the int casts the stream would print the bytes as characters.
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes an RGB image as a PNG (or JPEG, by the extension) file through ffmpeg.
inline bool writeImageFile(const px::TempDir& dir, const RgbImage& image, const std::string& path) {
    const std::string raw = dir.file("image.rgb");
    writeFile(raw, image.pixels);
    // Raw rgb24 data has no header, so the size and pixel format must be given ahead of the input.
    px::CommandResult r = px::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                          std::to_string(image.width) + "x" + std::to_string(image.height), "-i", raw,
                                          "-frames:v", "1", path});
    std::remove(raw.c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The failure is already recorded above; the result lets the caller stop with ASSERT_TRUE.
    return r.exitCode == 0;
}

// Decodes an image file to RGB through ffmpeg; width and height from ffprobe.
inline bool decodeWithFfmpeg(const px::TempDir& dir, const std::string& path, RgbImage& image) {
    px::CommandResult probe = px::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=width,height", "-of", "csv=p=0", path});
    // ffprobe prints a line such as "512,192"; both numbers must parse.
    if (probe.exitCode != 0 || std::sscanf(probe.out.c_str(), "%d,%d", &image.width, &image.height) != 2) {
        ADD_FAILURE() << "ffprobe: " << probe.err;
        return false;
    }
    const std::string raw = dir.file("decoded.rgb");
    px::CommandResult r =
        px::runCommand({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "ffmpeg: " << r.err;
        return false;
    }
    image.pixels = readFile(raw);
    std::remove(raw.c_str());
    // Catches short or surplus output: 512 x 192 must give exactly 294912 bytes.
    return image.pixels.size() == size_t(image.width) * image.height * 3;
}

inline PreviewRequest makeRequest(int16_t divisor, MfFourCC codecType, bool blur) {
    PreviewRequest request{};
    // Passed on unchecked, so tests can ask for a divisor of 0.
    request.resolutionDivisor = divisor;
    request.spatial.codecType = codecType;
    request.spatial.codec = 0;
    request.spatial.depth = 32;
    request.spatial.spatialQuality = 0x300;
    request.blur = blur ? 1 : 0;
    // Selects the track's tiles as the source; tests of imported images set this flag and
    // importFile afterwards.
    request.importPreview = 0;
    return request;
}

inline FileSpec fileSpec(const std::string& path) {
    FileSpec spec{};
    EXPECT_TRUE(movara::fileSpecFromPath(path, &spec)) << path;
    return spec;
}

}  // namespace preview_test
