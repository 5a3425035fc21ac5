// Pictures: recording a compressed image, the byte layout, drawing back
// scaled and clipped, and pictures that cannot be drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/pixels.h"
#include "movara/host/imaging.h"

using namespace pxt;

namespace {

// a, b, u, c, d, v, x, y, w: 1.0 at a and d (16.16), 1.0 at w (2.30).
const uint8_t kIdentity[36] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 1,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};

// Records one compressed image drawn into `frame` of the port.
MfPicture record(const Offscreen& port, const Compressed& image, const MfRect& frame, const MfRect& destination) {
    UsePort use(port.port);
    MfPicture picture = mf_begin_picture_recording(&frame);
    EXPECT_NE(picture, nullptr);
    EXPECT_EQ(
        mf_decompress_image(image.data.data(), image.description.h, port.map(), nullptr, &destination, 0x40, nullptr),
        0);
    mf_end_picture_recording();
    return picture;
}

// The 16 x 8 JPEG example of 1000 data bytes, byte for byte.
TEST(Picture, RecordedCompressedImageHasTheDocumentedLayout) {
    Offscreen source(16, 8);
    source.fillPattern();
    Compressed image;
    compress(source, mfFourCC("jpeg"), 24, 512, image);
    ASSERT_EQ(image.result, 0);
    ASSERT_LT(image.data.size(), 1000u);
    image.data.resize(1000, 0);  // padding after the end marker is ignored by decoders
    (*image.description.h)[46] = 0x03, (*image.description.h)[47] = char(0xE8);
    (*image.description.h)[44] = 0, (*image.description.h)[45] = 0;

    Offscreen port(16, 8);
    const MfRect frame{0, 0, 8, 16};
    MfPicture picture = record(port, image, frame, frame);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(mf_get_handle_size(picture), 1202);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*picture);
    const uint8_t head[40] = {0x04, 0xB2, 0,    0,    0, 0, 0, 8,    0, 16, 0x00, 0x11, 0x02, 0xFF,
                              0x0C, 0x00, 0xFF, 0xFE, 0, 0, 0, 0x48, 0, 0,  0,    0x48, 0,    0,
                              0,    0,    0,    0,    0, 8, 0, 16,   0, 0,  0,    0};
    EXPECT_EQ(std::memcmp(p, head, 40), 0);
    EXPECT_EQ(be16(p + 40), 0x8200);
    EXPECT_EQ(be32(p + 42), 1154u);
    EXPECT_EQ(be16(p + 46), 0);
    EXPECT_EQ(std::memcmp(p + 48, kIdentity, 36), 0);
    EXPECT_EQ(be32(p + 84), 0u);
    for (int i = 88; i < 96; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(be16(p + 96), 0x0040);
    const uint8_t source_rect[8] = {0, 0, 0, 0, 0, 8, 0, 16};
    EXPECT_EQ(std::memcmp(p + 98, source_rect, 8), 0);
    EXPECT_EQ(be32(p + 106), 0x200u);
    EXPECT_EQ(be32(p + 110), 0u);
    EXPECT_EQ(be32(p + 114), 86u);
    EXPECT_EQ(std::memcmp(p + 118, "jpeg", 4), 0);
    EXPECT_EQ(be16(p + 114 + 14), 0);
    EXPECT_EQ(be16(p + 114 + 32), 16);
    EXPECT_EQ(be16(p + 114 + 34), 8);
    EXPECT_EQ(be32(p + 114 + 44), 1000u);
    EXPECT_EQ(be16(p + 114 + 82), 24);
    EXPECT_EQ(be16(p + 114 + 84), 0xFFFF);
    EXPECT_EQ(std::memcmp(p + 200, image.data.data(), 1000), 0);
    EXPECT_EQ(be16(p + 1200), 0x00FF);

    // And it draws back as the image.
    Offscreen back(16, 8);
    {
        UsePort use(back.port);
        mf_draw_picture(picture, &frame);
    }
    EXPECT_LE(meanDifference(source, back), 20.0);
    mf_dispose_picture(picture);
}

// Odd data lengths are padded so L stays even and the end opcode is aligned.
TEST(Picture, OddDataIsPaddedAndScaledDestinationsKeepTheirPlace) {
    Offscreen source(3, 1);
    source.set(0, 0, Rgb{10, 20, 30});
    source.set(1, 0, Rgb{40, 50, 60});
    source.set(2, 0, Rgb{70, 80, 90});
    Compressed image;
    compress(source, mfFourCC("png "), 24, 1024, image);
    ASSERT_EQ(image.result, 0);
    if (image.data.size() % 2 == 0) image.data.push_back(0);  // decoders stop at the image's end
    const size_t n = image.data.size();
    (*image.description.h)[46] = char(n >> 8), (*image.description.h)[47] = char(n);

    Offscreen port(40, 20);
    const MfRect frame{0, 0, 20, 40};
    const MfRect destination{4, 6, 14, 36};  // each source pixel becomes 10 x 10
    MfPicture picture = record(port, image, frame, destination);
    ASSERT_NE(picture, nullptr);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*picture);
    const int32_t size = mf_get_handle_size(picture);
    const uint32_t L = be32(p + 42);
    EXPECT_EQ(L % 2, 0u);
    EXPECT_EQ(L, 68u + 86u + n + 1u);
    EXPECT_EQ(size_t(size), 40 + 6 + L + 2);
    EXPECT_EQ(be16(p + size - 2), 0x00FF);

    // Drawn at half size into another image: the destination halves too.
    Offscreen half(20, 10);
    const MfRect halfFrame{0, 0, 10, 20};
    {
        UsePort use(half.port);
        mf_draw_picture(picture, &halfFrame);
    }
    EXPECT_EQ(half.get(2, 2).r, 255);  // outside the image: untouched white
    EXPECT_EQ(half.get(3, 2).r, 10);   // first source pixel covers 3..7
    EXPECT_EQ(half.get(12, 6).g, 50);
    EXPECT_EQ(half.get(17, 6).b, 90);
    EXPECT_EQ(half.get(18, 6).r, 255);
    mf_dispose_picture(picture);
}

// Shrinking averages what each destination pixel covers.
TEST(Picture, ShrinkingAveragesTheCoveredPixels) {
    struct Case {
        int size;
        int target;
    } cases[] = {{2, 1}, {8, 2}, {6, 4}};
    for (const Case& c : cases) {
        Offscreen checker(c.size, c.size);
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x) checker.set(x, y, (x + y) % 2 ? Rgb{255, 0, 100} : Rgb{0, 255, 0});
        Compressed image;
        compress(checker, mfFourCC("png "), 24, 1024, image);
        ASSERT_EQ(image.result, 0);
        Offscreen small(c.target, c.target);
        const MfRect into{0, 0, int16_t(c.target), int16_t(c.target)};
        ASSERT_EQ(
            mf_decompress_image(image.data.data(), image.description.h, small.map(), nullptr, &into, 0x40, nullptr), 0);
        for (int y = 0; y < c.target; ++y)
            for (int x = 0; x < c.target; ++x) {
                const Rgb p = small.get(x, y);
                EXPECT_NEAR(p.r, 128, 43) << c.size << " " << x << "," << y;
                EXPECT_NEAR(p.g, 128, 43);
                EXPECT_NEAR(p.b, 50, 15);
            }
    }
    // An even cover gives the exact mean.
    Offscreen two(2, 2);
    two.set(0, 0, Rgb{0, 0, 0});
    two.set(1, 0, Rgb{200, 100, 40});
    two.set(0, 1, Rgb{200, 100, 40});
    two.set(1, 1, Rgb{0, 0, 0});
    Compressed image;
    compress(two, mfFourCC("raw "), 32, 1024, image);
    Offscreen one(1, 1);
    const MfRect into{0, 0, 1, 1};
    ASSERT_EQ(mf_decompress_image(image.data.data(), image.description.h, one.map(), nullptr, &into, 0x40, nullptr), 0);
    EXPECT_EQ(one.get(0, 0).r, 100);
    EXPECT_EQ(one.get(0, 0).g, 50);
    EXPECT_EQ(one.get(0, 0).b, 20);
}

// Every scale, exact or not, gives the rounded exact mean of the covered
// area, computed here pixel by pixel from the overlaps.
TEST(Picture, ScaledDrawingMatchesTheExactBoxMean) {
    struct Case {
        int sw, sh;     // source image
        MfRect source;  // part of it drawn
        int dw, dh;     // destination rectangle at (0, 0)
    } cases[] = {
        {16, 12, {0, 0, 12, 16}, 4, 3},   // integer factor 4
        {9, 9, {0, 0, 9, 9}, 3, 3},       // odd factor 3
        {20, 17, {0, 0, 17, 20}, 5, 4},   // uneven rows (17 / 4)
        {37, 23, {0, 0, 23, 37}, 11, 7},  // uneven both ways, width not a multiple of 4 pixels
        {3, 2, {0, 0, 2, 3}, 7, 5},       // enlarged
        {24, 10, {2, 3, 9, 21}, 5, 3},    // part of the source
        {1, 1, {0, 0, 1, 1}, 2, 3},      {14, 8, {0, 0, 8, 14}, 7, 4},  // half size, an odd number of pixels across
        {26, 9, {1, 2, 9, 26}, 12, 3},                                  // half size of a part, uneven rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        Offscreen source(c.sw, c.sh);
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x)
                source.set(x, y,
                           Rgb{uint8_t((x * 37 + y * 11) & 0xFF), uint8_t((x * y * 7 + 3) & 0xFF),
                               uint8_t(((x ^ y) * 29) & 0xFF)});
        Compressed image;
        compress(source, mfFourCC("raw "), 32, 1024, image);
        ASSERT_EQ(image.result, 0);
        Offscreen target(c.dw, c.dh);
        const MfRect into{0, 0, int16_t(c.dh), int16_t(c.dw)};
        ASSERT_EQ(
            mf_decompress_image(image.data.data(), image.description.h, target.map(), &c.source, &into, 0x40, nullptr),
            0);
        const int64_t w = c.source.right - c.source.left, h = c.source.bottom - c.source.top;
        // In units where a source pixel is dw x dh and a destination pixel w x h.
        auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
            return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
        };
        for (int v = 0; v < c.dh; ++v)
            for (int u = 0; u < c.dw; ++u) {
                int64_t sum[3] = {0, 0, 0};
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int64_t weight =
                            overlap(int64_t(u) * w, int64_t(u + 1) * w, int64_t(x) * c.dw, int64_t(x + 1) * c.dw) *
                            overlap(int64_t(v) * h, int64_t(v + 1) * h, int64_t(y) * c.dh, int64_t(y + 1) * c.dh);
                        const Rgb p = source.get(c.source.left + x, c.source.top + y);
                        sum[0] += weight * p.r;
                        sum[1] += weight * p.g;
                        sum[2] += weight * p.b;
                    }
                const int64_t total = w * h;
                const Rgb got = target.get(u, v);
                const int expected[3] = {int((sum[0] * 2 + total) / (2 * total)),
                                         int((sum[1] * 2 + total) / (2 * total)),
                                         int((sum[2] * 2 + total) / (2 * total))};
                ASSERT_EQ(got.r, expected[0]) << u << "," << v;
                ASSERT_EQ(got.g, expected[1]) << u << "," << v;
                ASSERT_EQ(got.b, expected[2]) << u << "," << v;
            }
    }
}

// JPEG images drawn shrunk are decoded reduced by the library and the rest
// averaged: within a stated tolerance of the exact box mean of the full-size
// decode (mean and largest difference of a colour byte), also for shrinks that
// are not a power of two, sizes the factor does not divide (a last block cut
// short) and parts of the image. Full colour resolution (quality 1000) shows
// the reduction alone; a decoded block stands for all its pixels, so a
// destination pixel that cuts blocks across a sharp edge is off by more.
// Half colour resolution (quality 512) adds the difference between
// interpolating the colour planes at full size and averaging them reduced.
TEST(Picture, ShrunkJpegIsNearTheExactBoxMeanOfTheFullDecode) {
    struct Case {
        int sw, sh;
        MfRect source;
        int dw, dh;
        uint32_t quality;
        double mean;
        int worst;
    } cases[] = {
        {256, 128, {0, 0, 128, 256}, 128, 64, 1000, 1.0, 6},   // 2: decoded at half size
        {256, 128, {0, 0, 128, 256}, 64, 32, 1000, 1.0, 6},    // 4
        {256, 128, {0, 0, 128, 256}, 32, 16, 1000, 1.0, 6},    // 8
        {256, 128, {0, 0, 128, 256}, 16, 8, 1000, 1.0, 6},     // 16: an eighth, then averaged by 2
        {240, 120, {0, 0, 120, 240}, 80, 40, 1000, 1.0, 8},    // 3: half size, then averaged by 1.5
        {546, 512, {0, 0, 512, 546}, 137, 128, 1000, 1.0, 6},  // a tile at quarter size: 546 is no multiple of 4
        {256, 128, {16, 40, 112, 232}, 48, 24, 1000, 1.0, 6},  // a part, shrunk by 4
        {203, 77, {0, 0, 77, 203}, 25, 9, 1000, 5.0, 40},      // 8.1 and 8.6: blocks cut across the sharp edges
        {546, 512, {0, 0, 512, 546}, 137, 128, 512, 2.0, 32},  // the tile at half colour resolution
        {256, 128, {0, 0, 128, 256}, 128, 64, 512, 2.0, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " quality " << c.quality);
        Offscreen source(c.sw, c.sh);
        // Photograph-like: gradients, waves a few pixels long and a sharp-edged block.
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) {
                Rgb p{uint8_t(x * 255 / c.sw), uint8_t(128 + 60 * std::sin(x / 3.0) * std::cos(y / 4.0)),
                      uint8_t(y * 255 / c.sh)};
                if (x >= c.sw / 3 && x < c.sw / 2 && y >= c.sh / 3 && y < c.sh / 2) p = Rgb{250, 20, 30};
                source.set(x, y, p);
            }
        Compressed image;
        compress(source, mfFourCC("jpeg"), 24, c.quality, image);
        ASSERT_EQ(image.result, 0);
        Offscreen full(c.sw, c.sh);
        const MfRect whole{0, 0, int16_t(c.sh), int16_t(c.sw)};
        ASSERT_EQ(
            mf_decompress_image(image.data.data(), image.description.h, full.map(), nullptr, &whole, 0x40, nullptr), 0);
        Offscreen target(c.dw, c.dh);
        const MfRect into{0, 0, int16_t(c.dh), int16_t(c.dw)};
        ASSERT_EQ(
            mf_decompress_image(image.data.data(), image.description.h, target.map(), &c.source, &into, 0x40, nullptr),
            0);
        const int64_t w = c.source.right - c.source.left, h = c.source.bottom - c.source.top;
        auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
            return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
        };
        // The source pixels that overlap destination pixel i of n across a length of `size`.
        auto first = [](int64_t i, int64_t size, int64_t n) { return i * size / n; };
        auto end = [](int64_t i, int64_t size, int64_t n) { return std::min(size, ((i + 1) * size + n - 1) / n); };
        double total = 0;
        int worst = 0;
        for (int v = 0; v < c.dh; ++v)
            for (int u = 0; u < c.dw; ++u) {
                double sum[3] = {0, 0, 0};
                for (int64_t y = first(v, h, c.dh); y < end(v, h, c.dh); ++y)
                    for (int64_t x = first(u, w, c.dw); x < end(u, w, c.dw); ++x) {
                        const int64_t weight =
                            overlap(int64_t(u) * w, int64_t(u + 1) * w, int64_t(x) * c.dw, int64_t(x + 1) * c.dw) *
                            overlap(int64_t(v) * h, int64_t(v + 1) * h, int64_t(y) * c.dh, int64_t(y + 1) * c.dh);
                        if (!weight) continue;
                        const Rgb p = full.get(int(c.source.left + x), int(c.source.top + y));
                        sum[0] += double(weight) * p.r;
                        sum[1] += double(weight) * p.g;
                        sum[2] += double(weight) * p.b;
                    }
                const Rgb got = target.get(u, v);
                const int values[3] = {got.r, got.g, got.b};
                for (int k = 0; k < 3; ++k) {
                    const int difference = std::abs(values[k] - int(sum[k] / double(w * h) + 0.5));
                    total += difference;
                    worst = std::max(worst, difference);
                }
            }
        const double mean = total / (3.0 * c.dw * c.dh);
        EXPECT_LE(mean, c.mean);
        EXPECT_LE(worst, c.worst);
    }
}

// Many pictures drawn in one call give the pixels of drawing them one by
// one; a picture that does not decode ends the list with its code, after
// the ones before it and before any after it.
TEST(Picture, ListDrawsAsOneByOneAndStopsAtTheFirstFailure) {
    constexpr int kTiles = 12, kTile = 96, kShrunk = 37;  // shrunk by about 2.6: decoded reduced, then averaged
    std::vector<MfPicture> pictures;
    std::vector<MfRect> rects;
    const MfRect frame{0, 0, kTile, kTile};
    for (int t = 0; t < kTiles; ++t) {
        Offscreen tile(kTile, kTile);
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x)
                tile.set(x, y,
                         Rgb{uint8_t(x * 2 + t * 9), uint8_t(128 + 90 * std::sin((x + t) / 3.0)), uint8_t(y * 2)});
        Compressed image;
        compress(tile, mfFourCC(t % 4 == 3 ? "png " : "jpeg"), 24, 800, image);  // a few tiles are not JPEG
        ASSERT_EQ(image.result, 0);
        Offscreen scratch(kTile, kTile);
        pictures.push_back(record(scratch, image, frame, frame));
        const int16_t left = int16_t((t % 4) * kShrunk), top = int16_t((t / 4) * kShrunk);
        rects.push_back(MfRect{top, left, int16_t(top + kShrunk), int16_t(left + kShrunk)});
    }
    auto pixels = [](const Offscreen& o) {
        std::vector<uint8_t> out;
        for (int y = 0; y < 3 * kShrunk; ++y)
            for (int x = 0; x < 4 * kShrunk; ++x) {
                const Rgb p = o.get(x, y);
                out.insert(out.end(), {p.r, p.g, p.b});
            }
        return out;
    };
    auto drawOneByOne = [&](const Offscreen& into, int upTo) {
        UsePort use(into.port);
        for (int t = 0; t < upTo; ++t) mf_draw_picture(pictures[size_t(t)], &rects[size_t(t)]);
    };

    Offscreen single(4 * kShrunk, 3 * kShrunk), listed(4 * kShrunk, 3 * kShrunk);
    drawOneByOne(single, kTiles);
    {
        UsePort use(listed.port);
        EXPECT_EQ(mf_draw_pictures(pictures.data(), rects.data(), kTiles), 0);
        EXPECT_EQ(mf_picture_error(), 0);
    }
    EXPECT_EQ(pixels(listed), pixels(single));

    // Tile 6's JPEG data end early: an end-of-image marker inside its scan.
    const int32_t size = mf_get_handle_size(pictures[6]);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(*pictures[6]);
    int32_t end = size - 2;
    while (end > 0 && !(bytes[end] == 0xFF && bytes[end + 1] == 0xD9)) --end;
    ASSERT_GT(end, 200);
    bytes[end - 150] = 0xFF;
    bytes[end - 149] = 0xD9;
    Offscreen before(4 * kShrunk, 3 * kShrunk), stopped(4 * kShrunk, 3 * kShrunk);
    drawOneByOne(before, 6);
    MfResult alone;
    {
        UsePort use(before.port);
        mf_draw_picture(pictures[6], &rects[6]);
        alone = mf_picture_error();
    }
    ASSERT_NE(alone, 0);
    {
        UsePort use(stopped.port);
        EXPECT_EQ(mf_draw_pictures(pictures.data(), rects.data(), kTiles), alone);
        EXPECT_EQ(mf_picture_error(), alone);
    }
    EXPECT_EQ(pixels(stopped), pixels(before));
    for (MfPicture p : pictures) mf_dispose_picture(p);
}

TEST(Picture, DrawingStaysInsideTheClip) {
    Offscreen source(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) source.set(x, y, Rgb{0, 0, 0});
    Compressed image;
    compress(source, mfFourCC("raw "), 32, 1024, image);
    Offscreen port(8, 8);
    const MfRect frame{0, 0, 8, 8};
    MfPicture picture = record(port, image, frame, frame);
    Offscreen target(8, 8);
    {
        UsePort use(target.port);
        const MfRect clip{2, 2, 5, 6};
        mf_clip_to_rect(&clip);
        mf_draw_picture(picture, &frame);
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(target.get(x, y).r, (y >= 2 && y < 5 && x >= 2 && x < 6) ? 0 : 255) << x << "," << y;
    mf_dispose_picture(picture);
}

// Builds a picture from a header, opcodes and the end opcode.
std::vector<uint8_t> pictureBytes(const std::vector<uint8_t>& opcodes) {
    std::vector<uint8_t> out = {0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00};
    out.resize(40, 0);
    out.insert(out.end(), opcodes.begin(), opcodes.end());
    out.push_back(0);
    out.push_back(0xFF);
    return out;
}

MfResult decode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* rgba) {
    MfHandle h = mf_new_handle(int32_t(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    int32_t width = 0, height = 0;
    const MfResult result = movara::decodePictureToRgba(h, &width, &height, rgba);
    mf_dispose_handle(h);
    return result;
}

TEST(Picture, ReaderSkipsHarmlessOpcodesAndRefusesOthers) {
    // A 2 x 2 red image as opcode 8200, taken from a recorded picture.
    Offscreen red(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) red.set(x, y, Rgb{255, 0, 0});
    Compressed image;
    compress(red, mfFourCC("raw "), 32, 1024, image);
    Offscreen port(2, 2);
    const MfRect frame{0, 0, 2, 2};
    MfPicture recorded = record(port, image, frame, frame);
    const uint8_t* r = reinterpret_cast<const uint8_t*>(*recorded);
    const std::vector<uint8_t> imageOp(r + 40, r + mf_get_handle_size(recorded) - 2);
    mf_dispose_picture(recorded);

    const std::vector<uint8_t> harmless = {
        0x00, 0x00,                                               // no-op
        0x00, 0x1E,                                               // default highlight
        0x00, 0xA0, 0x00, 0x05,                                   // short comment
        0x00, 0xA1, 0x00, 0x64, 0x00, 0x03, 1, 2, 3,              // long comment of odd length, padded
        0x00, 0x00, 0x01, 0x00, 0x0A, 0,    0, 0, 0, 0, 2, 0, 2,  // clip region
        0x02, 0x00, 1,    2,    3,    4,                          // reserved, (op >> 8) x 2 bytes
        0x80, 0x10,                                               // reserved, no data
        0x81, 0x00, 0,    0,    0,    2,    9, 9,                 // reserved long opcode
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> opcodes;
        MfResult result;
    } cases[] = {
        {"skipped opcodes",
         [&] {
             auto v = harmless;
             v.insert(v.end(), imageOp.begin(), imageOp.end());
             return v;
         }(),
         0},
        {"a drawing opcode",
         [&] {
             std::vector<uint8_t> v = {0x00, 0x30, 0, 0, 0, 0, 0, 1, 0, 1};
             v.insert(v.end(), imageOp.begin(), imageOp.end());
             return v;
         }(),
         kMfCodecUnimplemented},
        {"a long opcode past the end", {0x81, 0x00, 0x7F, 0, 0, 0}, kMfCodecBadData},
        {"compressed image cut short", std::vector<uint8_t>(imageOp.begin(), imageOp.begin() + 100), kMfCodecBadData},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba;
        EXPECT_EQ(decode(pictureBytes(c.opcodes), &rgba), c.result) << c.what;
        if (c.result == 0) {
            ASSERT_EQ(rgba.size(), 16u);
            EXPECT_EQ(rgba[0], 255);
            EXPECT_EQ(rgba[1], 0);
        }
    }
    // No end opcode.
    std::vector<uint8_t> endless = pictureBytes(harmless);
    endless.resize(endless.size() - 2);
    std::vector<uint8_t> rgba;
    EXPECT_EQ(decode(endless, &rgba), kMfCodecBadData);
}

}  // namespace
