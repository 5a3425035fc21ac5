// The VR 2.0 preview: size, where each tile lands, missing tiles, imported
// images, blur, the JPEG an independent decoder reads, and failures.
#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstdlib>

#include "foundation/fail.h"
#include "movie/sample_object.h"
#include "preview/preview_builder.h"
#include "preview_support.h"

using namespace preview_test;
using namespace movara::ops;

namespace {

constexpr MfFourCC kRaw = mfFourCC("raw ");
constexpr MfFourCC kJpeg = mfFourCC("jpeg");
const Rgb kWhite{255, 255, 255};

MfPort currentPort() {
    MfPort port = nullptr;
    MfDevice device = nullptr;
    mf_get_current_port(&port, &device);
    return port;
}

// Builds the preview and checks what it must always be: a sample of the
// track's duration at time 0 whose description has the preview's size.
struct Built {
    std::unique_ptr<SampleObject> sample;
    int32_t width = 0, height = 0;
    Decoded pixels;
};

Built build(const PreviewRequest& request, TrackObject& track, int32_t w, int32_t h, int16_t c, int16_t r) {
    Built out;
    out.sample = buildPanoramaPreviewV2(request, track, w, h, c, r, out.width, out.height);
    if (!out.sample) return out;
    SampleObject& s = *out.sample;
    EXPECT_EQ(s.trackTime, 0);
    EXPECT_EQ(s.duration, track.trackDuration());
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.size, mf_get_handle_size(s.dataHandle));
    const uint8_t* desc = reinterpret_cast<const uint8_t*>(*s.descriptionHandle);
    const MfFourCC codecType = request.spatial.codecType;  // a packed field: read by value
    EXPECT_EQ(bigEndian32(desc + 4), codecType);
    EXPECT_EQ(bigEndian16(desc + 32), out.width);
    EXPECT_EQ(bigEndian16(desc + 34), out.height);
    EXPECT_EQ(int32_t(bigEndian32(desc + 44)), s.size);
    out.pixels = decodeImage(s.dataHandle, s.descriptionHandle);
    return out;
}

// The 2048 x 768 panorama in 8 x 3 solid tiles of 256 x 256.
class TiledPanorama : public ::testing::Test {
protected:
    void SetUp() override { path = writeTileMovie(dir.path(), solidTiles(24, 256, 256)); }
    px::TempDir dir;
    std::string path;
};

TEST_F(TiledPanorama, ShrinksByTheDivisorAndPlacesEveryTile) {
    struct Case {
        int16_t divisor;
        int32_t width, height;
        MfRect tile12;  // where tile (row 1, column 2) lands
    };
    const Case cases[] = {
        {4, 512, 192, {64, 128, 128, 192}},
        {2, 1024, 384, {128, 256, 256, 384}},
    };
    OpenTrack open(path);
    ASSERT_TRUE(open.track);
    for (const Case& c : cases) {
        SCOPED_TRACE("divisor " + std::to_string(c.divisor));
        MfPort before = currentPort();
        Built built = build(makeRequest(c.divisor, kRaw, false), *open.track, 2048, 768, 8, 3);
        ASSERT_TRUE(built.sample);
        EXPECT_EQ(currentPort(), before);
        EXPECT_EQ(built.width, c.width);
        EXPECT_EQ(built.height, c.height);
        ASSERT_EQ(built.pixels.width, c.width);

        const int tw = c.width / 8, th = c.height / 3;
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 8; ++col) {
                const Rgb want = tileColour(r * 8 + col);
                const int x0 = col * tw, y0 = r * th;
                // The corners of the tile's rectangle carry its colour: nothing bleeds across.
                for (auto [x, y] :
                     {std::pair{x0, y0}, {x0 + tw - 1, y0}, {x0, y0 + th - 1}, {x0 + tw - 1, y0 + th - 1}})
                    EXPECT_TRUE(near(built.pixels.at(x, y), want, 2))
                        << "tile " << r << "," << col << " at " << x << "," << y << ": " << built.pixels.at(x, y)
                        << " want " << want;
            }
        }
        // The example rectangle, checked on the pixels directly.
        const Rgb want = tileColour(1 * 8 + 2);
        EXPECT_TRUE(near(built.pixels.at(c.tile12.left, c.tile12.top), want, 2));
        EXPECT_TRUE(near(built.pixels.at(c.tile12.right - 1, c.tile12.bottom - 1), want, 2));
        EXPECT_FALSE(near(built.pixels.at(c.tile12.left - 1, c.tile12.top), want, 2));
        EXPECT_FALSE(near(built.pixels.at(c.tile12.right, c.tile12.bottom), want, 2));
    }
}

TEST_F(TiledPanorama, SizeThatTheDivisorDoesNotDivideIsTruncated) {
    OpenTrack open(path);
    ASSERT_TRUE(open.track);
    // 1001 x 767 at divisor 4: 250 x 191.
    Built built = build(makeRequest(4, kRaw, false), *open.track, 1001, 767, 8, 3);
    ASSERT_TRUE(built.sample);
    EXPECT_EQ(built.width, 250);
    EXPECT_EQ(built.height, 191);
}

TEST_F(TiledPanorama, AskedCodecDoesNotChangeThePreview) {
    // Only the codec type counts: the compressor is always asked for any codec of it.
    OpenTrack open(path);
    ASSERT_TRUE(open.track);
    PreviewRequest anyCodec = makeRequest(4, kJpeg, true);
    PreviewRequest oneCodec = anyCodec;
    oneCodec.spatial.codec = 0x7A7A0001;
    int32_t w = 0, h = 0;
    std::unique_ptr<SampleObject> a(buildPanoramaPreviewV2(anyCodec, *open.track, 2048, 768, 8, 3, w, h));
    std::unique_ptr<SampleObject> b(buildPanoramaPreviewV2(oneCodec, *open.track, 2048, 768, 8, 3, w, h));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size, b->size);
    EXPECT_TRUE(std::equal(*a->dataHandle, *a->dataHandle + a->size, *b->dataHandle));
}

TEST_F(TiledPanorama, NoPreviewForAZeroDivisorOrTileCount) {
    struct Case {
        int16_t divisor, across, down;
    };
    const Case cases[] = {{0, 8, 3}, {4, 0, 3}, {4, 8, 0}, {0, 0, 0}};
    OpenTrack open(path);
    ASSERT_TRUE(open.track);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.divisor) + " " + std::to_string(c.across) + "x" + std::to_string(c.down));
        MfPort before = currentPort();
        int32_t w = -1, h = -1;
        const std::unique_ptr<SampleObject> sample =
            buildPanoramaPreviewV2(makeRequest(c.divisor, kRaw, false), *open.track, 2048, 768, c.across, c.down, w, h);
        EXPECT_EQ(sample, nullptr);
        EXPECT_EQ(currentPort(), before);
    }
}

TEST(PreviewBuilder, TilesMissingFromTheTrackStayErased) {
    px::TempDir dir;
    // 20 samples for an 8 x 3 layout: the last four tiles of row 2 do not exist.
    OpenTrack open(writeTileMovie(dir.path(), solidTiles(20, 256, 256)));
    ASSERT_TRUE(open.track);
    Built built = build(makeRequest(4, kRaw, false), *open.track, 2048, 768, 8, 3);
    ASSERT_TRUE(built.sample);
    for (int k = 0; k < 24; ++k) {
        const int x = (k % 8) * 64 + 32, y = (k / 8) * 64 + 32;
        const Rgb want = k < 20 ? tileColour(k) : kWhite;
        EXPECT_TRUE(near(built.pixels.at(x, y), want, 2)) << "tile " << k << ": " << built.pixels.at(x, y);
    }
}

// A record may state a size far beyond what its tiles hold: the preview is
// then painted at the tiles' size, never at the stated one (a 6 KB file once
// asked for 4096 x 4096 this way). Honest sizes are unchanged.
TEST(PreviewBuilder, APreviewHoldsNoMorePixelsThanItsTiles) {
    struct Case {
        int32_t statedWidth, statedHeight, width, height;
    };
    const Case cases[] = {{16384, 16384, 64, 64}, {16384, 64, 64, 16}, {64, 64, 16, 16}, {256, 256, 64, 64}};
    px::TempDir dir;
    OpenTrack open(writeTileMovie(dir.path(), solidTiles(4, 32, 32)));
    ASSERT_TRUE(open.track);
    open.track->loadSamples(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.statedWidth) + "x" + std::to_string(c.statedHeight));
        Built built = build(makeRequest(4, kRaw, false), *open.track, c.statedWidth, c.statedHeight, 2, 2);
        ASSERT_TRUE(built.sample);
        EXPECT_EQ(built.width, c.width);
        EXPECT_EQ(built.height, c.height);
        for (int k = 0; k < 4; ++k) {
            const int x = (k % 2) * c.width / 2 + c.width / 4, y = (k / 2) * c.height / 2 + c.height / 4;
            EXPECT_TRUE(near(built.pixels.at(x, y), tileColour(k), 2)) << "tile " << k;
        }
    }
}

// Image descriptions may state far more than the tiles' data hold (a 6 KB
// file's four 32 x 32 JPEG tiles once stated 24438 x 24419): the preview goes
// by the pictures' own headers, also where a header's frame comes after a
// long application segment.
TEST(PreviewBuilder, APreviewHoldsNoMorePixelsThanItsTilesData) {
    struct Case {
        const char* name;
        authoring::TileCodec codec;
        bool longSegment;  // 10 KB before the frame header
    };
    const Case cases[] = {{"jpeg", authoring::TileCodec::Jpeg, false},
                          {"png", authoring::TileCodec::Png, false},
                          {"jpeg with a long segment", authoring::TileCodec::Jpeg, true}};
    const auto overstate = [](Bytes& description) {
        for (size_t at : {size_t(32), size_t(34)}) description[at] = 0x5F, description[at + 1] = 0x00;
    };
    const auto lengthen = [](size_t, Bytes& data) {
        Bytes segment = {0xFF, 0xE9, 0x28, 0x00};  // an application segment of 0x2800 bytes
        segment.resize(0x2802, 0x20);
        data.insert(data.begin() + 2, segment.begin(), segment.end());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        px::TempDir dir;
        OpenTrack open(writeTileMovie(dir.path(), solidTiles(4, 32, 32), c.codec,
                                      c.longSegment ? std::function<void(size_t, Bytes&)>(lengthen) : nullptr,
                                      overstate));
        ASSERT_TRUE(open.track);
        Built built = build(makeRequest(4, kRaw, false), *open.track, 16384, 16384, 2, 2);
        ASSERT_TRUE(built.sample);
        EXPECT_EQ(built.width, 64);
        EXPECT_EQ(built.height, 64);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(near(built.pixels.at((k % 2) * 32 + 16, (k / 2) * 32 + 16), tileColour(k), 3)) << "tile " << k;
    }
}

// A tile whose header is damaged fails when it is fetched; one whose
// compressed data stops short fails when it is drawn, decoded reduced.
TEST(PreviewBuilder, CorruptTileGivesItsCodeAndRestoresThePort) {
    const std::function<void(size_t, Bytes&)> damages[] = {
        [](size_t k, Bytes& data) {
            if (k == 5) std::fill(data.begin() + 2, data.end(), uint8_t(0x5A));
        },
        [](size_t k, Bytes& data) {
            if (k == 5) data.resize(data.size() / 2);
        },
    };
    for (const auto& damage : damages) {
        px::TempDir dir;
        OpenTrack open(writeTileMovie(dir.path(), solidTiles(8, 64, 64), authoring::TileCodec::Jpeg, damage));
        ASSERT_TRUE(open.track);
        MfPort before = currentPort();
        int32_t code = 0;
        try {
            int32_t w = 0, h = 0;
            buildPanoramaPreviewV2(makeRequest(4, kRaw, false), *open.track, 512, 64, 8, 1, w, h);
        } catch (const Status& thrown) {
            code = thrown.code;
        }
        EXPECT_EQ(code, kMfCodecBadData);
        EXPECT_EQ(currentPort(), before);
    }
}

// A 300 x 100 image, black left of column 150 and white from it on.
class ImportedImage : public ::testing::Test {
protected:
    void SetUp() override {
        RgbImage image = solidImage(300, 100, Rgb{0, 0, 0});
        for (int y = 0; y < 100; ++y)
            for (int x = 150; x < 300; ++x)
                for (int c = 0; c < 3; ++c) image.pixels[(size_t(y) * 300 + x) * 3 + c] = 255;
        imagePath = dir.file("edge.png");
        ASSERT_TRUE(writeImageFile(dir, image, imagePath));
        tilesPath = writeTileMovie(dir.path(), solidTiles(8, 64, 64));
    }
    PreviewRequest importRequest(int16_t divisor, bool blur) {
        PreviewRequest request = makeRequest(divisor, kRaw, blur);
        request.importPreview = 1;
        request.importFile = fileSpec(imagePath);
        return request;
    }
    px::TempDir dir;
    std::string imagePath, tilesPath;
};

TEST_F(ImportedImage, HasTheImageSizeWhateverTheDivisorAndIsBlurredWhenAsked) {
    struct Case {
        int16_t divisor;
        bool blur;
        uint8_t left, right;          // columns 149 and 150
        uint8_t lastLeft, lastRight;  // the same in the last row
    };
    // Blurred: (4 x 255) / 14 = 72 and (10 x 255) / 14 = 182. The last row's lower
    // neighbour is the blurred first row: (255 + 510 + 2 x 72 + 182) / 14 = 77 and
    // (765 + 1020 + 72 + 2 x 182 + 255) / 14 = 176.
    const Case cases[] = {{4, false, 0, 255, 0, 255},
                          {2, false, 0, 255, 0, 255},
                          {0, false, 0, 255, 0, 255},
                          {4, true, 72, 182, 77, 176}};
    OpenTrack open(tilesPath);
    ASSERT_TRUE(open.track);
    for (const Case& c : cases) {
        SCOPED_TRACE("divisor " + std::to_string(c.divisor) + (c.blur ? " blurred" : ""));
        Built built = build(importRequest(c.divisor, c.blur), *open.track, 512, 64, 8, 1);
        ASSERT_TRUE(built.sample);
        EXPECT_EQ(built.width, 300);
        EXPECT_EQ(built.height, 100);
        ASSERT_EQ(built.pixels.width, 300);
        for (int y : {0, 50, 99}) {
            EXPECT_EQ(built.pixels.at(149, y).g, y == 99 ? c.lastLeft : c.left) << "row " << y;
            EXPECT_EQ(built.pixels.at(150, y).g, y == 99 ? c.lastRight : c.right) << "row " << y;
            EXPECT_EQ(built.pixels.at(0, y).g, 0);
            EXPECT_EQ(built.pixels.at(299, y).g, 255);
        }
    }
}

TEST_F(ImportedImage, BadImportFilesGiveClearCodes) {
    const std::vector<uint8_t> png = readFile(imagePath);
    ASSERT_GT(png.size(), 100u);
    // A PNG whose header declares 32768 x 32768 pixels, one more than a side may have.
    std::vector<uint8_t> huge = png;
    const uint8_t dims[8] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00};
    std::copy(dims, dims + 8, huge.begin() + 16);
    uint32_t crc = 0xFFFFFFFFu;  // the IHDR chunk's CRC over type and data
    for (size_t i = 12; i < 29; ++i) {
        crc ^= huge[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) huge[29 + i] = uint8_t(crc >> (24 - 8 * i));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    const Case cases[] = {
        {"notes.png", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, kMfNoImporter},
        {"truncated.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2), kMfCodecBadData},
        {"huge.png", huge, kMfImageTooLarge},
    };
    OpenTrack open(tilesPath);
    ASSERT_TRUE(open.track);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file(c.name), c.bytes);
        PreviewRequest request = importRequest(4, true);
        request.importFile = fileSpec(dir.file(c.name));
        MfPort before = currentPort();
        int32_t code = 0;
        try {
            int32_t w = 0, h = 0;
            buildPanoramaPreviewV2(request, *open.track, 512, 64, 8, 1, w, h);
        } catch (const Status& thrown) {
            code = thrown.code;
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(currentPort(), before);
    }
}

// A JPEG preview of an authored panorama, read back by ffmpeg and compared
// with the panorama shrunk by averaging 4 x 4 blocks.
TEST(PreviewBuilder, JpegPreviewResemblesTheShrunkPanorama) {
    ASSERT_TRUE(px::haveFfmpeg());
    px::TempDir dir;
    const int W = 2048, H = 768;
    RgbImage panorama = solidImage(W, H, Rgb{0, 0, 0});
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &panorama.pixels[(size_t(y) * W + x) * 3];
            p[0] = uint8_t(x * 255 / (W - 1));
            p[1] = uint8_t(y * 255 / (H - 1));
            p[2] = uint8_t(((x / 256 + y / 256) % 3) * 110);  // a different block per tile
        }
    }
    const std::string source = dir.file("panorama.png");
    ASSERT_TRUE(writeImageFile(dir, panorama, source));
    authoring::VrMovieOptions options;
    options.panoramaWidth = W;
    options.panoramaHeight = H;
    options.tilesAcross = 8;
    options.tilesDown = 3;
    options.imageFile = source;
    options.quality = 0x300;
    OpenTrack open(px::fixtures::makePanoramaV2(dir.path(), options), 3);  // the image track
    ASSERT_TRUE(open.track);

    int32_t w = 0, h = 0;
    std::unique_ptr<SampleObject> sample(
        buildPanoramaPreviewV2(makeRequest(4, kJpeg, false), *open.track, W, H, 8, 3, w, h));
    ASSERT_TRUE(sample);
    const std::string jpeg = dir.file("preview.jpg");
    writeFile(jpeg, std::vector<uint8_t>(*sample->dataHandle, *sample->dataHandle + sample->size));
    RgbImage decoded;
    ASSERT_TRUE(decodeWithFfmpeg(dir, jpeg, decoded));
    ASSERT_EQ(decoded.width, 512);
    ASSERT_EQ(decoded.height, 192);

    double total = 0, worstTile = 0;
    for (int ty = 0; ty < 3; ++ty) {
        for (int tx = 0; tx < 8; ++tx) {
            double tileError = 0;
            for (int y = ty * 64; y < ty * 64 + 64; ++y) {
                for (int x = tx * 64; x < tx * 64 + 64; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        int sum = 0;
                        for (int dy = 0; dy < 4; ++dy)
                            for (int dx = 0; dx < 4; ++dx)
                                sum += panorama.pixels[(size_t(y * 4 + dy) * W + x * 4 + dx) * 3 + c];
                        tileError += std::abs(sum / 16.0 - decoded.pixels[(size_t(y) * 512 + x) * 3 + c]);
                    }
                }
            }
            tileError /= 64.0 * 64 * 3;
            worstTile = std::max(worstTile, tileError);
            total += tileError / 24;
        }
    }
    EXPECT_LT(total, 4.0);
    EXPECT_LT(worstTile, 8.0);
}

}  // namespace
