// Compressing rows as they are finished gives the bytes of compressing the
// whole image at once, whatever the pieces, for every codec and depth; rows
// past the end, finishing early and an unknown codec are refused.
#include <gtest/gtest.h>

#include <vector>

#include "pixels.h"

using namespace pxt;

TEST(RowCompression, PiecesGiveTheBytesOfTheWholeImage) {
    struct Case {
        const char* name;
        MfFourCC type;
        int16_t depth;
        uint32_t quality;
        int16_t sourceDepth;
    };
    const Case cases[] = {
        {"JPEG, normal", mfFourCC("jpeg"), 24, 512, 32}, {"JPEG, high (full colour)", mfFourCC("jpeg"), 24, 1000, 32},
        {"JPEG, grey", mfFourCC("jpeg"), 40, 512, 32},   {"JPEG from 8 bits", mfFourCC("jpeg"), 24, 512, 8},
        {"PNG", mfFourCC("png "), 24, 512, 32},          {"PNG with alpha", mfFourCC("png "), 32, 512, 32},
        {"raw", mfFourCC("raw "), 32, 1024, 32},         {"raw from 8 bits", mfFourCC("raw "), 24, 1024, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Offscreen image(67, 45, c.sourceDepth);
        ASSERT_EQ(image.result, 0);
        if (c.sourceDepth == 32) {
            image.fillPattern();
        } else {
            for (int y = 0; y < 45; ++y)
                for (int x = 0; x < 67; ++x)
                    image.map()->baseAddr[y * mfRowStride(*image.map()) + x] = uint8_t(x * 3 + y);
        }
        Compressed whole;
        compress(image, c.type, c.depth, c.quality, whole);
        ASSERT_EQ(whole.result, 0);

        MfRowCompressor rows = nullptr;
        ASSERT_EQ(
            mf_begin_row_compression(image.map(), &image.map()->bounds, c.depth, c.quality, c.type, nullptr, &rows), 0);
        for (int32_t piece : {1, 7, 16, 0, 20}) ASSERT_EQ(mf_compress_rows(rows, piece), 0);
        Handle description, data;
        EXPECT_EQ(mf_finish_row_compression(rows, description.h, data.h), kMfParamErr);  // a row is missing
        ASSERT_EQ(mf_compress_rows(rows, 1), 0);
        EXPECT_EQ(mf_compress_rows(rows, 1), kMfParamErr);  // past the last row
        ASSERT_EQ(mf_finish_row_compression(rows, description.h, data.h), 0);
        mf_dispose_row_compressor(rows);

        EXPECT_EQ(std::vector<uint8_t>(data.bytes(), data.bytes() + data.size()), whole.data);
        EXPECT_EQ(
            std::vector<uint8_t>(description.bytes(), description.bytes() + description.size()),
            std::vector<uint8_t>(whole.description.bytes(), whole.description.bytes() + whole.description.size()));
    }
}

// A noisy image's JPEG outgrows the encoder's first output buffer many times:
// whole, its bytes are those of compressing it at once; abandoned half way
// (a preview whose next tile is broken), nothing is freed twice or left over
// (the sanitizer build checks).
TEST(RowCompression, ALargeOutputGrowsAndAnAbandonedOneIsFreedOnce) {
    Offscreen image(512, 512);
    ASSERT_EQ(image.result, 0);
    uint32_t noise = 12345;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            noise = noise * 1103515245u + 12345u;
            image.set(x, y, Rgb{uint8_t(noise >> 24), uint8_t(noise >> 16), uint8_t(noise >> 8)});
        }
    Compressed whole;
    compress(image, mfFourCC("jpeg"), 24, 1000, whole);
    ASSERT_EQ(whole.result, 0);
    ASSERT_GT(whole.data.size(), size_t(256) << 10);
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "finished" : "abandoned");
        MfRowCompressor rows = nullptr;
        ASSERT_EQ(
            mf_begin_row_compression(image.map(), &image.map()->bounds, 24, 1000, mfFourCC("jpeg"), nullptr, &rows), 0);
        ASSERT_EQ(mf_compress_rows(rows, 256), 0);
        if (finished) {
            ASSERT_EQ(mf_compress_rows(rows, 256), 0);
            Handle description, data;
            ASSERT_EQ(mf_finish_row_compression(rows, description.h, data.h), 0);
            EXPECT_EQ(std::vector<uint8_t>(data.bytes(), data.bytes() + data.size()), whole.data);
        }
        mf_dispose_row_compressor(rows);
    }
}

TEST(RowCompression, RefusesWhatCannotBeCompressed) {
    Offscreen image(16, 8);
    MfRowCompressor rows = reinterpret_cast<MfRowCompressor>(1);
    EXPECT_EQ(mf_begin_row_compression(image.map(), nullptr, 24, 512, mfFourCC("zzzz"), nullptr, &rows), kMfNoCodec);
    EXPECT_EQ(rows, nullptr);
    const MfRect outside{0, 0, 9, 16};  // a row below the image
    EXPECT_EQ(mf_begin_row_compression(image.map(), &outside, 24, 512, mfFourCC("jpeg"), nullptr, &rows), kMfParamErr);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(mf_begin_row_compression(nullptr, nullptr, 24, 512, mfFourCC("jpeg"), nullptr, &rows), kMfParamErr);
    EXPECT_EQ(mf_compress_rows(nullptr, 1), kMfParamErr);
    mf_dispose_row_compressor(nullptr);  // nothing to do
}
