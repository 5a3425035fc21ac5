// The picture queue: pictures drawn by helper threads as they are queued
// give the pixels of drawing them one by one, also where they overlap (a
// picture over one not yet drawn waits for it) and where JPEG images decode
// straight into the port; a picture that does not draw ends the queue with
// its code.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../codecs/pixels.h"

using namespace pxt;

namespace {

MfPicture record(const Compressed& image, const MfRect& frame) {
    Offscreen scratch(frame.right, frame.bottom);
    UsePort use(scratch.port);
    MfPicture picture = mf_begin_picture_recording(&frame);
    EXPECT_NE(picture, nullptr);
    EXPECT_EQ(
        mf_decompress_image(image.data.data(), image.description.h, scratch.map(), nullptr, &frame, 0x40, nullptr), 0);
    mf_end_picture_recording();
    return picture;
}

// Tile t of size x size: a pattern of its own, compressed as type.
MfPicture tilePicture(int t, int size, MfFourCC type) {
    Offscreen tile(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            tile.set(x, y, Rgb{uint8_t(x * 2 + t * 9), uint8_t(128 + 90 * std::sin((x + t) / 3.0)), uint8_t(y * 3)});
    Compressed image;
    compress(tile, type, 24, 800, image);
    EXPECT_EQ(image.result, 0);
    return record(image, MfRect{0, 0, int16_t(size), int16_t(size)});
}

std::vector<uint8_t> pixels(const Offscreen& o) {
    const uint8_t* p = o.map()->baseAddr;
    return std::vector<uint8_t>(p, p + size_t(mfRowStride(*o.map())) * size_t(o.height()));
}

}  // namespace

TEST(PictureQueue, DrawsAsOneByOne) {
    struct Case {
        const char* name;
        int tile;      // pixels a side of each tile picture
        int16_t cell;  // pixels a side of its rectangle
        int16_t step;  // between rectangles: below cell, they overlap
        MfFourCC type;
    };
    const Case cases[] = {
        {"JPEG at a quarter, decoded into the port", 96, 24, 24, mfFourCC("jpeg")},
        {"JPEG at its size", 32, 32, 32, mfFourCC("jpeg")},
        {"JPEG shrunk by 2.6, averaged", 96, 37, 37, mfFourCC("jpeg")},
        {"PNG at a quarter", 96, 24, 24, mfFourCC("png ")},
        {"overlapping JPEG", 96, 24, 17, mfFourCC("jpeg")},
        {"overlapping raw, enlarged", 16, 24, 13, mfFourCC("raw ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kAcross = 5, kDown = 4;
        std::vector<MfRect> rects;
        for (int t = 0; t < kAcross * kDown; ++t) {
            const int16_t left = int16_t((t % kAcross) * c.step), top = int16_t((t / kAcross) * c.step);
            rects.push_back(MfRect{top, left, int16_t(top + c.cell), int16_t(left + c.cell)});
        }
        const int width = (kAcross - 1) * c.step + c.cell, height = (kDown - 1) * c.step + c.cell;
        Offscreen single(width, height), queued(width, height);
        {
            UsePort use(single.port);
            for (int t = 0; t < kAcross * kDown; ++t) {
                MfPicture picture = tilePicture(t, c.tile, c.type);
                mf_draw_picture(picture, &rects[size_t(t)]);
                EXPECT_EQ(mf_picture_error(), 0);
                mf_dispose_picture(picture);
            }
        }
        {
            UsePort use(queued.port);
            MfPictureQueue queue = mf_open_picture_queue();
            ASSERT_NE(queue, nullptr);
            int32_t drawn = -1;
            for (int t = 0; t < kAcross * kDown; ++t) {
                EXPECT_EQ(mf_queue_picture(queue, tilePicture(t, c.tile, c.type), &rects[size_t(t)]), 0);
                EXPECT_EQ(mf_pictures_drawn(queue, 0, &drawn), 0);
                EXPECT_LE(drawn, t + 1);
            }
            EXPECT_EQ(mf_pictures_drawn(queue, kAcross * kDown, &drawn), 0);
            EXPECT_EQ(drawn, kAcross * kDown);
            EXPECT_EQ(mf_close_picture_queue(queue), 0);
        }
        EXPECT_EQ(pixels(queued), pixels(single));
    }
}

TEST(PictureQueue, APictureThatDoesNotDrawEndsItWithItsCode) {
    Offscreen port(96, 24);
    UsePort use(port.port);
    MfPictureQueue queue = mf_open_picture_queue();
    ASSERT_NE(queue, nullptr);
    const MfRect first{0, 0, 24, 24}, second{0, 24, 24, 48}, third{0, 48, 24, 72};
    EXPECT_EQ(mf_queue_picture(queue, tilePicture(0, 96, mfFourCC("jpeg")), &first), 0);
    // A JPEG image whose data end inside its scan.
    MfPicture broken = tilePicture(1, 96, mfFourCC("jpeg"));
    uint8_t* bytes = reinterpret_cast<uint8_t*>(*broken);
    int32_t end = mf_get_handle_size(broken) - 2;
    while (end > 0 && !(bytes[end] == 0xFF && bytes[end + 1] == 0xD9)) --end;
    ASSERT_GT(end, 400);
    bytes[end - 300] = 0xFF;
    bytes[end - 299] = 0xD9;
    const MfResult queuedBroken = mf_queue_picture(queue, broken, &second);
    int32_t drawn = 0;
    const MfResult failure = mf_pictures_drawn(queue, 2, &drawn);
    EXPECT_NE(failure, 0);
    EXPECT_TRUE(queuedBroken == 0 || queuedBroken == failure);
    // Later pictures are taken (and disposed) but the failure stays.
    EXPECT_EQ(mf_queue_picture(queue, tilePicture(2, 96, mfFourCC("jpeg")), &third), failure);
    EXPECT_EQ(mf_close_picture_queue(queue), failure);
    // Neither a missing picture nor a missing queue draws.
    MfPictureQueue other = mf_open_picture_queue();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(mf_queue_picture(other, nullptr, &first), 0);
    EXPECT_NE(mf_close_picture_queue(other), 0);
    EXPECT_NE(mf_queue_picture(nullptr, tilePicture(3, 16, mfFourCC("raw ")), &first), 0);
    EXPECT_NE(mf_pictures_drawn(nullptr, 0, &drawn), 0);
}
