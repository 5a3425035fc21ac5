// The picture queue: pictures drawn by helper threads as they are queued
// give the pixels of drawing them one by one, also where they overlap (a
// picture over one not yet drawn waits for it) and where JPEG images decode
// straight into the port, whose rows are told drawn as they decode; a
// picture that does not draw ends the queue with its code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

TEST(PictureQueue, RowsSaidDrawnHoldTheirPixels) {
    struct Case {
        const char* name;
        int tile;      // pixels a side of the picture
        int16_t cell;  // pixels a side of its rectangle
        MfFourCC type;
        bool byRows;  // its rows are told as they are decoded, else all at once
    };
    const Case cases[] = {
        {"JPEG at a quarter, decoded into the port", 480, 120, mfFourCC("jpeg"), true},
        {"JPEG at its size", 200, 200, mfFourCC("jpeg"), true},
        {"JPEG shrunk by 2.6, averaged", 260, 100, mfFourCC("jpeg"), false},
        {"PNG at a quarter", 256, 64, mfFourCC("png "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MfRect rect{9, 5, int16_t(9 + c.cell), int16_t(5 + c.cell)};
        const int width = c.cell + 12, height = c.cell + 20;
        Offscreen single(width, height), queued(width, height);
        {
            UsePort use(single.port);
            MfPicture picture = tilePicture(4, c.tile, c.type);
            mf_draw_picture(picture, &rect);
            EXPECT_EQ(mf_picture_error(), 0);
            mf_dispose_picture(picture);
        }
        UsePort use(queued.port);
        MfPictureQueue queue = mf_open_picture_queue();
        ASSERT_NE(queue, nullptr);
        ASSERT_EQ(mf_queue_picture(queue, tilePicture(4, c.tile, c.type), &rect), 0);
        int32_t rows = 0;
        for (int32_t wait = 1; rows < c.cell; wait = rows + 1) {
            ASSERT_EQ(mf_picture_rows_drawn(queue, 0, wait, &rows), 0);
            ASSERT_GE(rows, wait);
            ASSERT_LE(rows, int32_t(c.cell));
            if (!c.byRows) {
                EXPECT_EQ(rows, int32_t(c.cell));
            }
            // The rows said drawn are those of drawing the picture alone.
            for (int y = rect.top; y < rect.top + rows; ++y) {
                ASSERT_EQ(std::memcmp(queued.at(rect.left, y), single.at(rect.left, y), size_t(c.cell) * 4), 0)
                    << "row " << y - rect.top << " of " << rows;
            }
        }
        EXPECT_EQ(mf_picture_rows_drawn(queue, 0, c.cell + 1, &rows), 0);  // drawn: all its rows
        EXPECT_EQ(rows, int32_t(c.cell));
        EXPECT_EQ(mf_picture_rows_drawn(queue, 1, 1, &rows), kMfParamErr);  // none queued there
        EXPECT_EQ(mf_picture_rows_drawn(queue, -1, 1, &rows), kMfParamErr);
        EXPECT_EQ(mf_close_picture_queue(queue), 0);
    }
    int32_t rows = 0;
    EXPECT_EQ(mf_picture_rows_drawn(nullptr, 0, 1, &rows), kMfParamErr);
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
    int32_t rows = 0;
    EXPECT_EQ(mf_picture_rows_drawn(queue, 1, 96, &rows), failure);  // no wait for rows that never come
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
