// Hot-spot tracks are stored losslessly compressed: 8-bit grey PNG tiles whose
// pixel values are the mask's IDs, decoded exactly by the framework and by
// ffmpeg, costing about what the mask's PNG costs, in every layout.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <iterator>

#include "photo_files.h"

using namespace px;
using namespace phototest;
using authoring::Bytes;
using authoring::GreyImage;
using authoring::MovieSpec;
using authoring::Status;
using authoring::VrMovieOptions;

namespace {

// Rectangles of a few IDs, and a band holding every value 0..255.
GreyImage maskOf(int32_t width, int32_t height) {
    GreyImage m;
    m.width = width, m.height = height;
    m.pixels.assign(size_t(width) * height, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t& id = m.pixels[size_t(y) * width + x];
            if (x > width / 5 && x < width / 3 && y > height / 4 && y < height / 2) id = 3;
            if (x > width / 2 && x < width * 4 / 5 && y > height / 8 && y < height * 3 / 4) id = 200;
            if (y >= height - 4) id = uint8_t(x + y);
        }
    return m;
}

// Stored tile k's IDs, by the layout: 'hcyl' and objects cut the mask as it is;
// rotated layouts hold the slices from the right edge, turned a quarter anticlockwise.
GreyImage expectedTile(const GreyImage& mask, bool rotated, int across, int tileWidth, int tileHeight, int k) {
    GreyImage t;
    t.width = tileWidth, t.height = tileHeight;
    t.pixels.resize(size_t(tileWidth) * tileHeight);
    for (int y = 0; y < tileHeight; ++y)
        for (int x = 0; x < tileWidth; ++x) {
            const int sx = (k % across) * tileWidth + x, sy = (k / across) * tileHeight + y;
            const int ux = rotated ? mask.width - 1 - sy : sx, uy = rotated ? sx : sy;
            t.pixels[size_t(y) * tileWidth + x] = mask.pixels[size_t(uy) * mask.width + ux];
        }
    return t;
}

size_t fileSize(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? size_t(f.tellg()) : 0;
}

TEST(HotSpotTracks, CompressedAndDecodedExactly) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg decodes the tiles independently";
    struct Case {
        const char* name;
        const char* kind;
        bool vcyl;
        int32_t width, height, across, down;  // as stored (objects: the view size)
        int32_t maskWidth, maskHeight;        // unrotated
    };
    const Case cases[] = {
        {"hcyl", "vrp2", false, 512, 192, 8, 1, 512, 192}, {"vcyl", "vrp2", true, 192, 512, 1, 8, 512, 192},
        {"VR 1.0", "vrp1", false, 64, 512, 1, 8, 512, 64}, {"hcyl, two rows", "vrp2", false, 512, 192, 4, 2, 512, 192},
        {"object", "vro2", false, 64, 48, 0, 0, 64, 48},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool object = c.kind[2] == 'o', rotated = c.vcyl || c.kind[3] == '1';
        const GreyImage mask = maskOf(c.maskWidth, c.maskHeight);
        const std::string maskPath = dir.file("mask.png");
        ASSERT_TRUE(writeMaskPng(mask, maskPath, false));
        VrMovieOptions o;
        o.kind = authoring::vrKindFromName(c.kind);
        o.verticalCylinder = c.vcyl;
        if (object) {
            o.columns = 4, o.rows = 2, o.viewWidth = c.width, o.viewHeight = c.height;
        } else {
            o.panoramaWidth = c.width, o.panoramaHeight = c.height, o.tilesAcross = c.across, o.tilesDown = c.down;
        }
        o.hotSpotMasks = {maskPath};
        const std::string movie = dir.file(std::string(c.kind) + ".mov");
        Status s = authoring::writeVrMovie(movie, o);
        ASSERT_TRUE(s.ok()) << s.message;
        MovieSpec spec;
        ASSERT_TRUE((s = authoring::buildVrMovie(o, spec)).ok()) << s.message;
        const authoring::TrackSpec& hot = spec.tracks.back();
        const int tiles = object ? 8 : c.across * c.down;
        const int across = object ? 1 : c.across;
        const int tw = object ? c.width : c.width / c.across, th = object ? c.height : c.height / c.down;
        ASSERT_EQ(hot.samples.size(), size_t(tiles));
        ASSERT_EQ(hot.descriptions.size(), 1u);
        const Bytes& d = hot.descriptions[0];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[4]), 4), "png ");
        EXPECT_EQ(d[82] << 8 | d[83], 40) << "8-bit grey";

        // ffmpeg decodes the hot-spot track (the last video stream) on its own.
        const std::string raw = dir.file("hot.gray");
        const CommandResult r = runCommand({"ffmpeg", "-v", "error", "-y", "-i", movie, "-map", "0:v:1", "-fps_mode",
                                            "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", raw});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::ifstream in(raw, std::ios::binary);
        const Bytes decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(decoded.size(), size_t(tiles) * tw * th);

        size_t stored = 0;
        for (int k = 0; k < tiles; ++k) {
            SCOPED_TRACE("tile " + std::to_string(k));
            const GreyImage want = object ? mask : expectedTile(mask, rotated, across, tw, th, k);
            GreyImage framework;
            ASSERT_TRUE(decodeHotSpotTile(hot, size_t(k), &framework));
            EXPECT_EQ(framework.pixels, want.pixels) << "the framework's decoder";
            const Bytes byFfmpeg(decoded.begin() + ptrdiff_t(k) * tw * th,
                                 decoded.begin() + ptrdiff_t(k + 1) * tw * th);
            EXPECT_EQ(byFfmpeg, want.pixels) << "ffmpeg";
            stored += hot.samples[size_t(k)].data.size();
        }
        // About what the mask's PNG costs: far below the raw IDs, a small header per tile over the PNG.
        EXPECT_LT(stored, size_t(tiles) * tw * th / 8);
        EXPECT_LT(stored, fileSize(maskPath) * (object ? 8 : 1) + size_t(tiles) * 160);
    }
}

}  // namespace

// Mask files are read as they are, and refused with a reason before any
// memory is taken for pixels their data cannot fill.
TEST(HotSpotTracks, MaskFilesReadOrRefused) {
    TempDir dir;
    const GreyImage mask = maskOf(300, 200);
    const std::string grey = dir.file("grey.png"), indexed = dir.file("indexed.png");
    ASSERT_TRUE(writeMaskPng(mask, grey, false));
    ASSERT_TRUE(writeMaskPng(mask, indexed, true));
    // A mask whose header declares 30000 x 30000 pixels over the data of 300 x 200.
    const std::string cut = dir.file("cut.png");
    {
        std::ifstream in(grey, std::ios::binary);
        Bytes png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (size_t at : {16u, 20u}) png[at] = 0, png[at + 1] = 0, png[at + 2] = 0x75, png[at + 3] = 0x30;
        const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));  // "IHDR" and its 13 bytes
        for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        std::ofstream(cut, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    const std::string text = dir.file("mask.txt");
    std::ofstream(text) << "not a picture";

    struct Case {
        const char* name;
        std::string path;
        MfResult code;
        const char* says;
    };
    const Case cases[] = {
        {"grey", grey, kMfNoErr, ""},
        {"indexed", indexed, kMfNoErr, ""},
        {"data too few for the declared size", cut, kMfCodecBadData, "declares more pixels than its"},
        {"not a PNG file", text, kMfNoImporter, "must be a grey or indexed PNG file"},
        {"missing", dir.file("none.png"), kMfFileNotFound, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GreyImage read;
        const Status s = authoring::readMaskFile(c.path, read);
        EXPECT_EQ(s.code, c.code) << s.message;
        EXPECT_NE(s.message.find(c.says), std::string::npos) << s.message;
        if (c.code == kMfNoErr) {
            EXPECT_EQ(read.width, mask.width);
            EXPECT_EQ(read.height, mask.height);
            EXPECT_EQ(read.pixels, mask.pixels);
        }
    }
}
