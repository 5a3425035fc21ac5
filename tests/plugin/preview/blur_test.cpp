// The 3x3 blur: kernel weights, truncation, vertical wrap, untouched edges and alpha.
#include <gtest/gtest.h>

#include <algorithm>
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

// One row filtered against the weighted sum written out, for every width
// from 3 to 40 (the wide steps and the bytes after them) and past the wide
// path's passes of 256 targets, and kernels the 16-bit path takes and ones
// it leaves to the byte loop (sums past 16
// bits, a negative weight that needs the clamp).
TEST(Blur, RowFilterMatchesTheWeightedSumAtEveryWidth) {
    const BlurKernel kernels[] = {
        {1, 2, 1, 2, 2, 2, 1, 2, 1},       {0, 0, 0, 0, 1, 0, 0, 0, 0},
        {3, 5, 7, 11, 13, 17, 19, 23, 29}, {100, 100, 100, 100, 100, 100, 100, 100, 100},
        {-1, 2, -1, 2, 9, 2, -1, 2, -1},
    };
    std::mt19937 random(11);
    for (const BlurKernel& kernel : kernels) {
        int32_t divisor = 0;
        for (int i = 0; i < 9; ++i) divisor += int32_t(kernel[i]);
        std::vector<int32_t> widths;
        for (int32_t width = 3; width <= 40; ++width) widths.push_back(width);
        // Rows the wide path takes in several passes of 256 targets.
        for (int32_t width : {257, 258, 259, 260, 261, 262, 263, 514, 515, 1031}) widths.push_back(width);
        for (int32_t width : widths) {
            SCOPED_TRACE("kernel " + std::to_string(kernel[0]) + "," + std::to_string(kernel[1]) + " width " +
                         std::to_string(width));
            std::vector<uint8_t> rows[3], out(size_t(width) * 4);
            for (auto& row : rows) {
                row.resize(size_t(width) * 4);
                for (uint8_t& b : row) b = uint8_t(random());
            }
            for (uint8_t& b : out) b = uint8_t(random());
            std::vector<uint8_t> expected = out;
            for (int b = 0; b < 4; ++b) {
                expected[size_t(b)] = rows[1][size_t(b)];
                expected[size_t(width - 1) * 4 + size_t(b)] = rows[1][size_t(width - 1) * 4 + size_t(b)];
            }
            for (int32_t x = 1; x <= width - 2; ++x) {
                for (int c = 1; c <= 3; ++c) {
                    int32_t sum = 0;
                    for (int r = 0; r < 3; ++r)
                        for (int k = 0; k < 3; ++k)
                            sum += int32_t(kernel[r * 3 + k]) * rows[r][size_t(x - 1 + k) * 4 + size_t(c)];
                    expected[size_t(x) * 4 + size_t(c)] = uint8_t(std::clamp(sum / divisor, 0, 255));
                }
            }
            filterRow32(width, out.data(), rows[0].data(), rows[1].data(), rows[2].data(), kernel, divisor);
            EXPECT_EQ(out, expected);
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

// A tall image is blurred in bands at once: the pixels must be those of one
// pass down the image, row after row with the wrap (the last row's lower
// neighbour is the first row already blurred), at every band boundary.
TEST(Blur, TallImagesMatchOnePassDownTheImage) {
    for (int16_t depth : {int16_t(32), int16_t(8)}) {
        for (int16_t height : {int16_t(257), int16_t(600), int16_t(1031)}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " height " + std::to_string(height));
            const int16_t width = 37;
            TestImage image(depth, width, height);
            std::mt19937 random{uint32_t(height)};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) image.set(x, y, uint8_t(random()));
            // The reference: one pass over copies of the rows, as the blur is defined.
            const int stride = image.stride();
            std::vector<uint8_t> before(image.pixels->baseAddr, image.pixels->baseAddr + size_t(stride) * height);
            std::vector<uint8_t> expected = before;
            const BlurKernel kernel = {1, 2, 1, 2, 2, 2, 1, 2, 1};
            auto orig = [&](int y) { return before.data() + size_t(y) * stride; };
            for (int y = 0; y < height; ++y) {
                const uint8_t* upper = orig(y == 0 ? height - 1 : y - 1);
                const uint8_t* lower = y == height - 1 ? expected.data() : orig(y + 1);
                std::vector<uint8_t> lowerCopy(lower, lower + stride);
                uint8_t* out = expected.data() + size_t(y) * stride;
                if (depth == 32)
                    filterRow32(width, out, upper, orig(y), lowerCopy.data(), kernel, 14);
                else
                    filterRow8(width, out, upper, orig(y), lowerCopy.data(), kernel, 14);
            }

            blurImage(image.port);

            const std::vector<uint8_t> after(image.pixels->baseAddr, image.pixels->baseAddr + size_t(stride) * height);
            for (int y = 0; y < height; ++y)
                ASSERT_TRUE(std::equal(after.begin() + y * stride,
                                       after.begin() + y * stride + width * image.bytesPerPixel(),
                                       expected.begin() + y * stride))
                    << "row " << y;
        }
    }
}
