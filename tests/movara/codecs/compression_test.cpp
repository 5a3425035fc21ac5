// Compression by codec type, image descriptions, decompression, the codec list.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <string>

#include "codecs/pixels.h"

using namespace pxt;

namespace {

// One row of the round-trip table: what to compress and how, then what the description and the
// decoded image must show.
struct RoundTrip {
    const char* type;
    // Requested depth; 0 leaves the choice to the codec, which in these rows gives 24 for JPEG and
    // PNG and 32 for raw.
    int16_t depth;
    uint32_t quality;
    int width, height;
    // Depth the description must state. It can differ from the request: JPEG asked for 32 writes
    // 24.
    int16_t writtenDepth;
    const char* name;
    double tolerance;  // mean absolute difference after the round trip
};

class CompressionRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CompressionRoundTrip, DescriptionIsFilledAndImageComesBack) {
    const RoundTrip& c = GetParam();
    // mfFourCC is given an array of four characters and a terminator, but the table keeps only a
    // pointer, so the cast restores the array type. Each type must therefore have exactly four
    // characters, hence the space in "png ".
    const MfFourCC type = mfFourCC(*reinterpret_cast<const char(*)[5]>(c.type));
    Offscreen source(c.width, c.height);
    ASSERT_EQ(source.result, 0);
    source.fillPattern();
    Compressed packed;
    compress(source, type, c.depth, c.quality, packed);
    ASSERT_EQ(packed.result, 0);

    // Also guards the fixed offsets read below.
    ASSERT_EQ(packed.description.size(), 86);
    const uint8_t* d = packed.description.bytes();
    EXPECT_EQ(be32(d), 86u);
    EXPECT_EQ(be32(d + 4), type);
    EXPECT_EQ(be16(d + 14), 0);  // free-standing: no data reference
    EXPECT_EQ(be32(d + 28), c.quality);
    EXPECT_EQ(be16(d + 32), c.width);
    EXPECT_EQ(be16(d + 34), c.height);
    EXPECT_EQ(be32(d + 36), 0x00480000u);
    EXPECT_EQ(be16(d + 48), 1);
    // The name is a Pascal string: its length is at byte 50 and the text starts at 51, with no
    // terminator to rely on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 51), d[50]), c.name);
    EXPECT_EQ(int16_t(be16(d + 82)), c.writtenDepth);
    // The field holds 0xFFFF; the cast makes it compare as -1, the value for an image that names
    // no colour table.
    EXPECT_EQ(int16_t(be16(d + 84)), -1);
    ASSERT_GT(packed.data.size(), 0u);

    Offscreen back(c.width, c.height);
    const MfRect whole = back.map()->bounds;
    ASSERT_EQ(mf_decompress_image(packed.data.data(), packed.description.h, back.map(), nullptr, &whole, 0x40, nullptr),
              0);
    // PNG and raw rows have a tolerance of 0.0 and must come back exactly; only JPEG may drift,
    // and more at the lower quality.
    EXPECT_LE(meanDifference(source, back), c.tolerance);
}

// 33 x 17 and 7 x 5 are no multiples of JPEG's 8-pixel blocks or of a 4-byte row: seven 24-bit
// pixels take 21 bytes. Edge blocks and row padding are thus covered along with the even 40 x 24.
INSTANTIATE_TEST_SUITE_P(Codecs, CompressionRoundTrip,
                         ::testing::Values(RoundTrip{"jpeg", 0, 1024, 40, 24, 24, "JPEG", 3.0},
                                           RoundTrip{"jpeg", 32, 512, 33, 17, 24, "JPEG", 12.0},
                                           RoundTrip{"png ", 0, 512, 33, 17, 24, "PNG", 0.0},
                                           RoundTrip{"png ", 32, 512, 7, 5, 32, "PNG", 0.0},
                                           RoundTrip{"raw ", 0, 1024, 7, 5, 32, "None", 0.0},
                                           RoundTrip{"raw ", 24, 1024, 7, 5, 24, "None", 0.0}));  // odd rows are padded

// libjpeg's luminance table starts at 16 for its quality 50 and scales with
// 50 / q below it and (100 - q) / 50 above: the first entry of the written
// table shows which library quality a framework quality became.
TEST(JpegQuality, FrameworkQualityMapsLinearlyOntoLibraryQuality) {
    // 1024 stands for library quality 100. So 256 becomes 25 and the entry 16 * 50 / 25 = 32,
    // while 768 becomes 75 and gives 16 * 25 / 50 = 8. The ends are clamped: quality 0 overshoots
    // to 255, the highest entry, 1024 would give 0 but the lowest entry is 1, and 5000 acts like
    // 1024.
    struct Case {
        uint32_t quality;
        int firstEntry;
    } cases[] = {{0, 255}, {256, 32}, {512, 16}, {768, 8}, {1023, 1}, {1024, 1}, {5000, 1}};
    Offscreen source(16, 16);
    source.fillPattern();
    for (const Case& c : cases) {
        Compressed packed;
        compress(source, mfFourCC("jpeg"), 24, c.quality, packed);
        ASSERT_EQ(packed.result, 0);
        // Stays -1 if no quantization table is found, which matches no expected entry.
        int entry = -1;
        // Starts behind the two-byte start marker and stops where i + 5 would leave the data. The
        // first FF DB opens the luminance table.
        for (size_t i = 2; i + 5 < packed.data.size(); ++i)
            if (packed.data[i] == 0xFF && packed.data[i + 1] == 0xDB) {
                entry = packed.data[i + 5];  // marker, length, precision/table byte, first value
                break;
            }
        EXPECT_EQ(entry, c.firstEntry) << "quality " << c.quality;
    }
}

TEST(Compression, RefusesWhatItCannotDo) {
    Offscreen source(8, 8);
    int32_t size = 0;
    const MfRect r = source.map()->bounds;
    EXPECT_EQ(mf_get_max_compression_size(source.map(), &r, 0, 512, mfFourCC("zzzz"), 0, &size), kMfNoCodec);
    // The codec exists but does not take depth 16, so this is a parameter error and not a missing
    // codec.
    EXPECT_EQ(mf_get_max_compression_size(source.map(), &r, 16, 512, mfFourCC("jpeg"), 0, &size), kMfParamErr);
    EXPECT_EQ(mf_get_max_compression_size(source.map(), &r, 24, 512, mfFourCC("raw "), 0, &size), 0);
    // 8 rows of 8 pixels at 3 bytes each: 8 * 24 = 192.
    EXPECT_EQ(size, 8 * 24);

    Handle description;
    // The raw image needs 8 * 8 * 4 = 256 bytes, and the call states a capacity of 64, so it must
    // refuse instead of writing past the end.
    std::vector<uint8_t> data(64);
    // A buffer smaller than the image needs.
    EXPECT_EQ(mf_compress_image(source.map(), &r, 32, 512, mfFourCC("raw "), 0, nullptr, 0, 64, nullptr, nullptr,
                                description.h, data.data()),
              kMfCodecDataTooLarge);
    // Reaches one past the 8 x 8 map on one side. The buffer below is ample for 9 * 8 * 4 = 288
    // bytes, which leaves the rectangle as the thing at fault.
    const MfRect outside{0, 0, 9, 8};
    std::vector<uint8_t> big(1024);
    EXPECT_EQ(mf_compress_image(source.map(), &outside, 32, 512, mfFourCC("raw "), 0, nullptr, 0, 0, nullptr, nullptr,
                                description.h, big.data()),
              kMfParamErr);
}

// A JPEG whose header declares 20000 x 20000 over the data of 16 x 16 is
// refused from its header: its pixels (1.6 GB) are never allocated.
TEST(Decompression, DataTooFewForTheDeclaredSizeAreRefusedBeforeThePixels) {
    Offscreen source(16, 16);
    source.fillPattern();
    Compressed packed;
    compress(source, mfFourCC("jpeg"), 24, 512, packed);
    ASSERT_EQ(packed.result, 0);
    std::vector<uint8_t> data = packed.data;
    bool patched = false;
    // Looks for FF C0, the baseline frame header. After the marker (2), length (2) and precision
    // (1) come height and width as big-endian 16-bit values, at i + 5 to i + 8; 20000 is written
    // as 4E 20.
    for (size_t i = 2; i + 8 < data.size() && !patched; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC0) {
            data[i + 5] = 20000 >> 8, data[i + 6] = 20000 & 0xFF, data[i + 7] = 20000 >> 8, data[i + 8] = 20000 & 0xFF;
            patched = true;
        }
    // Without this check an unpatched image would fail the test later for a misleading reason.
    ASSERT_TRUE(patched);
    Offscreen back(16, 16);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    // Only the JPEG data was patched; the description still says 16 x 16. The decoder has to
    // notice the mismatch from the data's own header.
    EXPECT_EQ(mf_decompress_image(data.data(), packed.description.h, back.map(), nullptr, nullptr, 0x40, nullptr),
              kMfCodecBadData);
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the peak of the whole process, in KB on Linux, so the limit is 64 MB against
    // the 1.6 GB of pixels. It never falls, so growth below an earlier peak would not show.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak memory grew (KB)";
}

TEST(Decompression, CorruptDataAndDescriptionsGiveClearCodes) {
    Offscreen source(16, 16);
    source.fillPattern();
    Compressed packed;
    compress(source, mfFourCC("jpeg"), 24, 512, packed);
    ASSERT_EQ(packed.result, 0);
    Offscreen back(16, 16);

    // Same length as the real data, so the size in the description still holds and only the
    // content is wrong.
    std::vector<uint8_t> garbage(packed.data.size(), 0x5A);
    EXPECT_EQ(mf_decompress_image(garbage.data(), packed.description.h, back.map(), nullptr, nullptr, 0x40, nullptr),
              kMfCodecBadData);

    std::vector<uint8_t> truncated(packed.data.begin(), packed.data.begin() + packed.data.size() / 2);
    // The decompressor gets a bare pointer, so the description has to carry the length. Bytes 44
    // to 47 are set to the halved size, big-endian, to keep reads within the truncated vector;
    // zeroing the upper two presumes a size below 65536.
    Handle cut(86);
    std::memcpy(*cut.h, packed.description.bytes(), 86);
    (*cut.h)[44] = 0, (*cut.h)[45] = 0, (*cut.h)[46] = char(truncated.size() >> 8),
    (*cut.h)[47] = char(truncated.size());
    EXPECT_EQ(mf_decompress_image(truncated.data(), cut.h, back.map(), nullptr, nullptr, 0x40, nullptr),
              kMfCodecBadData);

    // Shorter than the 86-byte description, so it must be refused before the fields beyond byte 40
    // are read.
    Handle shortDescription(40);
    std::memset(*shortDescription.h, 0, 40);
    EXPECT_EQ(mf_decompress_image(packed.data.data(), shortDescription.h, back.map(), nullptr, nullptr, 0x40, nullptr),
              kMfCodecBadData);

    Handle unknown(86);
    std::memcpy(*unknown.h, packed.description.bytes(), 86);
    // The type is at offset 4. An unknown one gives the same code as on compression, although the
    // rest of the description is intact.
    std::memcpy(*unknown.h + 4, "zzzz", 4);
    EXPECT_EQ(mf_decompress_image(packed.data.data(), unknown.h, back.map(), nullptr, nullptr, 0x40, nullptr),
              kMfNoCodec);
}

// Eight-bit images name no colour table: the default palette runs from white
// at index 0 through a colour cube and ramps to black at 255.
TEST(Decompression, IndexedImagesUseTheDefaultPalette) {
    Handle description(86);
    std::memset(*description.h, 0, 86);
    uint8_t* d = reinterpret_cast<uint8_t*>(*description.h);
    // Fields are big-endian, so each small value goes into the last byte of its field: the size at
    // 0 to 3 ends at d[3].
    d[3] = 86;
    std::memcpy(d + 4, "raw ", 4);
    d[33] = 4;  // width 4
    d[35] = 1;  // height 1
    // Byte 47 ends the data size: 4 pixels of one byte each.
    d[45 + 2] = 4;
    d[83] = 8;  // depth 8
    d[84] = d[85] = 0xFF;
    const uint8_t indices[4] = {0, 215, 254, 255};
    Offscreen back(4, 1);
    ASSERT_EQ(mf_decompress_image(indices, description.h, back.map(), nullptr, nullptr, 0, nullptr), 0);
    // The 216 colours of a 6 x 6 x 6 cube, less black, fill indexes 0 to 214. Index 215 is thus
    // the first ramp entry, a red of 0xEE, and 254 is the last grey before black.
    const Rgb expected[4] = {{255, 255, 255}, {0xEE, 0, 0}, {0x11, 0x11, 0x11}, {0, 0, 0}};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(back.get(x, 0).r, expected[x].r) << x;
        EXPECT_EQ(back.get(x, 0).g, expected[x].g) << x;
        EXPECT_EQ(back.get(x, 0).b, expected[x].b) << x;
    }
}

TEST(CodecNameList, NamesWhatCanBeCompressed) {
    MfCodecNameList* list = nullptr;
    ASSERT_EQ(mf_get_codec_name_list(&list, 1), 0);
    ASSERT_NE(list, nullptr);
    // Copies names and types out, because the list is disposed of before the comparison.
    std::vector<std::pair<MfFourCC, std::string>> entries;
    const MfCodecNameSpec* specs = list->list;
    for (int i = 0; i < list->count; ++i)
        entries.emplace_back(specs[i].cType,
                             std::string(reinterpret_cast<const char*>(specs[i].typeName + 1), specs[i].typeName[0]));
    EXPECT_EQ(mf_dispose_codec_name_list(list), 0);
    const std::vector<std::pair<MfFourCC, std::string>> expected = {
        {mfFourCC("jpeg"), "JPEG"}, {mfFourCC("png "), "PNG"}, {mfFourCC("raw "), "None"}};
    // Vector equality checks the order as well as the content, so a new codec has to be added at
    // its place in the expected list.
    EXPECT_EQ(entries, expected);
    // Every listed type really compresses.
    Offscreen source(4, 4);
    for (const auto& entry : entries) {
        Compressed packed;
        // Depth 0 lets each codec use its own depth, so one call suits all of them.
        compress(source, entry.first, 0, 512, packed);
        EXPECT_EQ(packed.result, 0) << entry.second;
    }
}

}  // namespace
