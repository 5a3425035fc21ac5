// Offscreen images, the current port, erasing and rectangle arithmetic.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "codecs/pixels.h"

using namespace pxt;

namespace {

TEST(Offscreen, PixelMapDescribesItsOwnBuffer) {
    struct Case {
        int16_t depth;
        MfRect bounds;
        int stride;
    } cases[] = {
        {32, {0, 0, 3, 5}, 20},
        {8, {0, 0, 3, 5}, 5},
        {32, {10, 20, 12, 4115}, 4095 * 4},
        {8, {0, 0, 1, 16383}, 16383},
        {32, {0, 0, 2, 32767}, 32767 * 4},  // the widest: a stride past 16 bits
        {8, {-2, -16384, 0, 16383}, 32767},
    };
    for (const Case& c : cases) {
        MfOffscreen port = nullptr;
        ASSERT_EQ(mf_new_offscreen(&port, c.depth, &c.bounds, nullptr, nullptr, 4), 0);
        MfPixelMap* map = mf_get_offscreen_pixels(port);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->rowBytes & kMfPixelMapFlag, kMfPixelMapFlag);
        EXPECT_EQ(mfRowStride(*map), c.stride);
        EXPECT_EQ(map->pixelSize, c.depth);
        EXPECT_EQ(map->bounds.top, c.bounds.top);
        EXPECT_EQ(map->bounds.right, c.bounds.right);
        EXPECT_EQ(mf_lock_offscreen_pixels(map), 1);
        mf_unlock_offscreen_pixels(map);
        mf_dispose_offscreen(port);
    }
}

// Large images are filled in bands on several threads: every byte of
// sizes that split unevenly (and of one made again over freed memory) is the
// background's, white for 32 bits, the white entry (0) for 8.
TEST(Offscreen, ANewImageIsBackgroundToItsLastByte) {
    struct Case {
        int16_t depth;
        MfRect bounds;
        uint8_t byte;
    } cases[] = {
        {32, {0, 0, 2049, 4099}, 0xFF},  // 33.6 MB: four bands
        {32, {0, 0, 2101, 3001}, 0xFF},  // 25.2 MB: three bands and a remainder
        {32, {0, 0, 1031, 3001}, 0xFF},  // 12.4 MB: one band
        {32, {0, 0, 3001, 4099}, 0xFF},  // over the memory of the first
        {8, {0, 0, 4097, 8191}, 0},      // 33.6 MB of indices
    };
    for (const Case& c : cases) {
        MfOffscreen port = nullptr;
        ASSERT_EQ(mf_new_offscreen(&port, c.depth, &c.bounds, nullptr, nullptr, 0), 0);
        const MfPixelMap* map = mf_get_offscreen_pixels(port);
        const size_t size = size_t(mfRowStride(*map)) * size_t(c.bounds.bottom - c.bounds.top);
        size_t wrong = 0;
        for (size_t i = 0; i < size; ++i) wrong += map->baseAddr[i] != c.byte;
        EXPECT_EQ(wrong, 0u) << c.bounds.right << " x " << c.bounds.bottom << " at " << c.depth;
        // Leaves other bytes behind for the next image to cover.
        std::memset(map->baseAddr, 0x5A, size);
        mf_dispose_offscreen(port);
    }
}

TEST(Offscreen, RefusesImpossibleImages) {
    struct Case {
        int16_t depth;
        MfRect bounds;
        MfResult result;
    } cases[] = {
        {16, {0, 0, 4, 4}, kMfParamErr},            // depth other than 32 or 8
        {32, {0, 0, 0, 4}, kMfParamErr},            // empty
        {32, {5, 5, 4, 9}, kMfParamErr},            // upside down
        {32, {0, -1, 1, 32767}, kMfImageTooLarge},  // 32768 across
        {8, {-20000, 0, 20000, 4}, kMfImageTooLarge},
    };
    for (const Case& c : cases) {
        MfOffscreen port = reinterpret_cast<MfOffscreen>(1);
        EXPECT_EQ(mf_new_offscreen(&port, c.depth, &c.bounds, nullptr, nullptr, 0), c.result);
        EXPECT_EQ(port, nullptr);
    }
}

TEST(Offscreen, RefusesAnImageBeyondTheMemoryLimitBeforeAllocating) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs address space of its own beyond a lowered data limit";
#endif
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
    struct rlimit lowered = saved;
    lowered.rlim_cur = 256u << 20;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < lowered.rlim_cur) GTEST_SKIP() << "hard limit too low";
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &lowered), 0);
    const MfRect big{0, 0, 4000, 32767};  // 500 MiB at 32 bits
    MfOffscreen port = reinterpret_cast<MfOffscreen>(1);
    const MfResult result = mf_new_offscreen(&port, 32, &big, nullptr, nullptr, 0);
    setrlimit(RLIMIT_DATA, &saved);
    EXPECT_EQ(result, kMfMemFull);
    EXPECT_EQ(port, nullptr);
}

TEST(Ports, CurrentPortAndEraseWithinTheClip) {
    Offscreen image(6, 4);
    ASSERT_EQ(image.result, 0);
    EXPECT_EQ(image.get(5, 3).r, 255);  // a new image is white
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) image.set(x, y, Rgb{1, 2, 3});
    {
        UsePort use(image.port);
        MfPort port = nullptr;
        MfDevice device = nullptr;
        mf_get_current_port(&port, &device);
        EXPECT_EQ(port, image.port);
        EXPECT_NE(device, nullptr);
        const MfRect clip{0, 0, 4, 3};
        mf_clip_to_rect(&clip);
        const MfRect erase{1, 1, 10, 10};
        mf_erase_rect(&erase);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool erased = y >= 1 && x >= 1 && x < 3;
            EXPECT_EQ(image.get(x, y).r, erased ? 255 : 1) << x << "," << y;
        }
}

TEST(Rects, MapAndOffset) {
    struct Case {
        MfRect rect, from, to, expected;
    } cases[] = {
        // Tile (1, 2) of a 2048 x 768 panorama in 8 x 3 tiles, shrunk by 4.
        {{256, 512, 512, 768}, {0, 0, 768, 2048}, {0, 0, 192, 512}, {64, 128, 128, 192}},
        {{256, 512, 512, 768}, {0, 0, 768, 2048}, {0, 0, 384, 1024}, {128, 256, 256, 384}},
        {{0, 0, 10, 10}, {0, 0, 10, 10}, {5, 5, 25, 15}, {5, 5, 25, 15}},
        {{1, 1, 2, 2}, {0, 0, 3, 3}, {0, 0, 1, 1}, {0, 0, 0, 0}},  // truncated proportionally
    };
    for (const Case& c : cases) {
        MfRect r = c.rect;
        mf_map_rect(&r, &c.from, &c.to);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        EXPECT_EQ(r.right, c.expected.right);
    }
    MfRect r{0, 0, 64, 256};
    mf_offset_rect(&r, 256, -64);
    EXPECT_EQ(r.top, -64);
    EXPECT_EQ(r.left, 256);
    EXPECT_EQ(r.bottom, 0);
    EXPECT_EQ(r.right, 512);
}

}  // namespace

namespace {

// Eight-bit images hold indices into the default palette: drawing picks the
// nearest entry and compressing looks the indices up again.
TEST(Offscreen, EightBitImagesDrawAndCompressThroughTheirPalette) {
    Offscreen colours(2, 1);
    colours.set(0, 0, Rgb{255, 0, 0});
    colours.set(1, 0, Rgb{0, 0, 250});
    Compressed packed;
    compress(colours, mfFourCC("raw "), 32, 1024, packed);
    ASSERT_EQ(packed.result, 0);

    Offscreen indexed(2, 1, 8);
    ASSERT_EQ(indexed.result, 0);
    const uint8_t* pixels = indexed.map()->baseAddr;
    EXPECT_EQ(pixels[0], 0);  // erased to white, the first entry
    ASSERT_EQ(
        mf_decompress_image(packed.data.data(), packed.description.h, indexed.map(), nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(pixels[0], 35);   // FF0000 in the colour cube
    EXPECT_EQ(pixels[1], 210);  // 0000FF

    Compressed again;
    compress(indexed, mfFourCC("png "), 24, 1024, again);
    ASSERT_EQ(again.result, 0);
    Offscreen back(2, 1);
    ASSERT_EQ(mf_decompress_image(again.data.data(), again.description.h, back.map(), nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(back.get(0, 0).r, 255);
    EXPECT_EQ(back.get(0, 0).b, 0);
    EXPECT_EQ(back.get(1, 0).r, 0);
    EXPECT_EQ(back.get(1, 0).b, 255);
}

}  // namespace
