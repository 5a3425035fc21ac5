// The 3x3 blur: kernel weights, truncation, vertical wrap, untouched edges and alpha.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "movara/framework.h"
#include "preview/blur.h"

using namespace movara::ops;

namespace {

// A small offscreen image whose colour bytes (or 8-bit indices) the test sets.
class TestImage {
public:
    TestImage(int16_t depth, int16_t width, int16_t height) : depth(depth) {
        const MfRect bounds{0, 0, height, width};
        EXPECT_EQ(mf_new_offscreen(&port, depth, &bounds, nullptr, nullptr, 0), 0);
        pixels = mf_get_offscreen_pixels(port);
    }
    ~TestImage() { mf_dispose_offscreen(port); }
    int bytesPerPixel() const { return depth == 32 ? 4 : 1; }
    int stride() const { return mfRowStride(*pixels); }
    uint8_t* at(int x, int y) { return pixels->baseAddr + y * stride() + x * bytesPerPixel(); }
    // Sets the colour bytes to v, v+1, v+2 (capped) and alpha to a marker.
    void set(int x, int y, uint8_t v) {
        uint8_t* p = at(x, y);
        if (depth == 8) {
            p[0] = v;
            return;
        }
        p[0] = uint8_t(0x5A ^ x ^ (y << 4));
        p[1] = p[2] = p[3] = v;
    }
    std::vector<uint8_t> bytes() {
        std::vector<uint8_t> out;
        const int h = pixels->bounds.bottom, w = pixels->bounds.right;
        for (int y = 0; y < h; ++y) out.insert(out.end(), at(0, y), at(0, y) + w * bytesPerPixel());
        return out;
    }

    int16_t depth;
    MfOffscreen port = nullptr;
    MfPixelMap* pixels = nullptr;
};

struct Pixel {
    int x, y;
    uint8_t value;
};

struct BlurCase {
    const char* name;
    int16_t width, height;
    std::vector<std::vector<uint8_t>> rows;  // initial values, row by row
    std::vector<Pixel> expected;             // values after the blur
};

const BlurCase kCases[] = {
    // Interior pixel: (10 + 40 + 30 + 80 + 100 + 120 + 70 + 160 + 90) / 14 = 700 / 14.
    {"weighted", 3, 3, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {{1, 1, 50}}},
    // One lower-left neighbour of 27: 27 / 14 truncates to 1 (rounding would give 2).
    {"truncation", 3, 3, {{0, 0, 0}, {0, 0, 0}, {27, 0, 0}}, {{1, 1, 1}}},
    {"uniform", 4, 3, {{77, 77, 77, 77}, {77, 77, 77, 77}, {77, 77, 77, 77}}, {{1, 0, 77}, {2, 1, 77}, {1, 2, 77}}},
    // A bright first row spreads into row 1 (4 x 140 / 14) and, through the wrap,
    // into the last row, whose lower neighbour is row 0 as already filtered
    // (60 60 inside, 140 at the untouched edge): (140 + 120 + 60) / 14 = 22,
    // (60 + 120 + 60) / 14 = 17. With the unfiltered row it would be 40.
    {"wrap",
     5,
     4,
     {{140, 140, 140, 140, 140}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
     {{0, 0, 140},
      {1, 0, 60},
      {2, 0, 60},
      {4, 0, 140},
      {1, 1, 40},
      {2, 1, 40},
      {3, 1, 40},
      {0, 1, 0},
      {4, 1, 0},
      {1, 2, 0},
      {2, 2, 0},
      {1, 3, 22},
      {2, 3, 17},
      {3, 3, 22},
      {0, 3, 0},
      {4, 3, 0}}},
    // Two rows: each is the other's upper and lower neighbour.
    {"two rows", 3, 2, {{0, 0, 0}, {14, 14, 14}}, {{1, 0, 8}, {0, 0, 0}, {2, 0, 0}, {1, 1, 7}}},
};

TEST(Blur, KnownResultsAtBothDepths) {
    for (int16_t depth : {int16_t(32), int16_t(8)}) {
        for (const BlurCase& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " depth " + std::to_string(depth));
            TestImage image(depth, c.width, c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) image.set(x, y, c.rows[y][x]);
            std::vector<uint8_t> alphaBefore;
            if (depth == 32)
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x) alphaBefore.push_back(image.at(x, y)[0]);

            blurImage(image.port);

            for (const Pixel& p : c.expected) {
                const uint8_t* px = image.at(p.x, p.y);
                if (depth == 8) {
                    EXPECT_EQ(px[0], p.value) << "at " << p.x << "," << p.y;
                } else {
                    for (int b = 1; b <= 3; ++b)
                        EXPECT_EQ(px[b], p.value) << "at " << p.x << "," << p.y << " byte " << b;
                }
            }
            if (depth == 32) {
                size_t i = 0;
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x) EXPECT_EQ(image.at(x, y)[0], alphaBefore[i++]);
            }
        }
    }
}

TEST(Blur, FirstAndLastColumnsAndAlphaStay) {
    std::mt19937 random(7);
    TestImage image(32, 9, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            for (int b = 0; b < 4; ++b) image.at(x, y)[b] = uint8_t(random());
    const std::vector<uint8_t> before = image.bytes();
    blurImage(image.port);
    const std::vector<uint8_t> after = image.bytes();
    ASSERT_NE(before, after);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 9; ++x) {
            const size_t i = size_t(y * 9 + x) * 4;
            EXPECT_EQ(after[i], before[i]) << "alpha at " << x << "," << y;
            if (x == 0 || x == 8) {
                for (int b = 1; b < 4; ++b) EXPECT_EQ(after[i + b], before[i + b]) << "edge at " << x << "," << y;
            }
        }
    }
}

TEST(Blur, LeavesUnsupportedImagesAlone) {
    struct Case {
        const char* name;
        int16_t width, height, pixelSize;
    };
    const Case cases[] = {
        {"pixel size 16", 5, 5, 16},
        {"one row", 6, 1, 32},
        {"two columns", 2, 5, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(32, c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) image.set(x, y, uint8_t((x * 37 + y * 91) & 0xFF));
        const std::vector<uint8_t> before = image.bytes();
        const int16_t realSize = image.pixels->pixelSize;
        image.pixels->pixelSize = c.pixelSize;
        blurImage(image.port);
        image.pixels->pixelSize = realSize;
        EXPECT_EQ(image.bytes(), before);
    }
    blurImage(nullptr);  // nothing to do, no crash
}

}  // namespace
