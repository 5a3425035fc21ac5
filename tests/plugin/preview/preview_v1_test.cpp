// The VR 1.0 preview: one 'cprl' picture atom at the end of the panorama
// sample data, replacing an earlier one in either byte order.
#include <gtest/gtest.h>

#include <cstring>

#include "preview/preview_builder.h"
#include "preview_support.h"

using namespace preview_test;
using namespace movara::ops;

namespace {

constexpr MfFourCC kJpeg = mfFourCC("jpeg");

void putHost32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void putHost16(Bytes& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void appendBig32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (24 - 8 * i)));
}

// The panorama description in host order, as the exporter holds it.
MfHandle hostOrderDescription(uint32_t width, uint32_t height, uint16_t across, uint16_t down) {
    Bytes d(152, 0);
    putHost32(d, 116, width);
    putHost32(d, 120, height);
    putHost16(d, 130, across);
    putHost16(d, 132, down);
    MfHandle h = mf_new_handle(152);
    std::memcpy(*h, d.data(), 152);
    return h;
}

// The 'pHdr' atom with its sixteen words in host order.
Bytes hostOrderHeader() {
    Bytes b(64, 0);
    putHost32(b, 0, 64);
    putHost32(b, 4, mfFourCC("pHdr"));
    putHost32(b, 8, 1);
    putHost32(b, 12, 180 << 16);
    return b;
}

Bytes atom(MfFourCC type, size_t payload, bool hostOrderSize = false, uint8_t fill = 0xA5) {
    Bytes b;
    appendBig32(b, uint32_t(payload + 8));
    if (hostOrderSize) putHost32(b, 0, uint32_t(payload + 8));
    appendBig32(b, type);
    b.insert(b.end(), payload, fill);
    return b;
}

MfHandle toHandle(const Bytes& bytes) {
    MfHandle h = mf_new_handle(int32_t(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

Bytes fromHandle(MfHandle h) { return Bytes(*h, *h + mf_get_handle_size(h)); }

// The picture of the last atom when it is a 'cprl' atom (big-endian size) that ends the data.
Bytes trailingPicture(const Bytes& data, size_t from) {
    if (data.size() < from + 8) return {};
    const uint32_t size = bigEndian32(&data[from]);
    if (bigEndian32(&data[from + 4]) != mfFourCC("cprl") || from + size != data.size()) return {};
    return Bytes(data.begin() + from + 8, data.end());
}

// The compressed image of a picture's compressed-image opcode: its description and data.
bool compressedImage(const Bytes& picture, Bytes& description, Bytes& data) {
    // Size word, frame, version 2 and the 24-byte header record, then the opcode.
    if (picture.size() < 40 + 74 + 86 || bigEndian16(&picture[10]) != 0x0011 || bigEndian16(&picture[40]) != 0x8200)
        return false;
    const size_t descAt = 40 + 74 + bigEndian32(&picture[40 + 44]) + bigEndian32(&picture[40 + 70]);
    if (descAt + 86 > picture.size()) return false;
    const uint32_t descSize = bigEndian32(&picture[descAt]);
    const uint32_t dataSize = bigEndian32(&picture[descAt + 44]);
    if (descAt + descSize + dataSize > picture.size()) return false;
    description.assign(picture.begin() + descAt, picture.begin() + descAt + descSize);
    data.assign(picture.begin() + descAt + descSize, picture.begin() + descAt + descSize + dataSize);
    return true;
}

class PanoramaV1 : public ::testing::Test {
protected:
    // A 256 x 512 scene in 1 x 8 tiles of 256 x 64.
    void SetUp() override {
        open = std::make_unique<OpenTrack>(writeTileMovie(dir.path(), solidTiles(8, 256, 64)));
        ASSERT_TRUE(open->track);
        description = hostOrderDescription(256, 512, 1, 8);
    }
    void TearDown() override { mf_dispose_handle(description); }
    px::TempDir dir;
    std::unique_ptr<OpenTrack> open;
    MfHandle description = nullptr;
};

TEST_F(PanoramaV1, EndsWithOneDecodablePreviewAtom) {
    const Bytes header = hostOrderHeader();
    const Bytes strings = atom(mfFourCC("strT"), 13);
    const Bytes badSize{0, 0, 0, 3, 'x', 'x', 'x', 'x'};
    const Bytes pastTheEnd{0, 0, 1, 0, 'c', 'p', 'r', 'l', 1, 2, 3};
    struct Case {
        const char* name;
        std::vector<Bytes> atoms;  // after the header
        std::vector<Bytes> kept;   // what stands between the header and the new 'cprl' atom
    };
    const Case cases[] = {
        {"header only", {}, {}},
        {"header and other atom", {strings}, {strings}},
        {"earlier preview", {atom(mfFourCC("cprl"), 300)}, {}},
        {"earlier preview in host order", {atom(mfFourCC("cprl"), 300, true)}, {}},
        {"earlier preview between atoms", {strings, atom(mfFourCC("cprl"), 41), strings}, {strings, strings}},
        // The walk stops at a size below 8 or past the end: nothing is removed.
        {"size below 8", {badSize}, {badSize}},
        {"size past the end", {pastTheEnd}, {pastTheEnd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes initial = header, expected = header;
        for (const Bytes& a : c.atoms) initial.insert(initial.end(), a.begin(), a.end());
        for (const Bytes& a : c.kept) expected.insert(expected.end(), a.begin(), a.end());
        MfHandle data = toHandle(initial);
        buildPanoramaPreviewV1(makeRequest(4, kJpeg, true), *open->track, description, data);
        const Bytes result = fromHandle(data);
        mf_dispose_handle(data);

        // What stood before the preview is kept byte for byte, the old preview removed.
        ASSERT_GT(result.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), result.begin()));
        const Bytes picture = trailingPicture(result, expected.size());
        ASSERT_FALSE(picture.empty());
        Bytes imageDescription, imageData;
        ASSERT_TRUE(compressedImage(picture, imageDescription, imageData));
        EXPECT_EQ(bigEndian32(&imageDescription[4]), kJpeg);
        EXPECT_EQ(bigEndian16(&imageDescription[32]), 64);   // 256 / 4
        EXPECT_EQ(bigEndian16(&imageDescription[34]), 128);  // 512 / 4

        // The JPEG inside decodes, to the preview's size and tile colours.
        MfHandle d = toHandle(imageData), desc = toHandle(imageDescription);
        const Decoded pixels = decodeImage(d, desc);
        mf_dispose_handle(d);
        mf_dispose_handle(desc);
        ASSERT_EQ(pixels.width, 64);
        ASSERT_EQ(pixels.height, 128);
        for (int k = 0; k < 8; ++k)
            EXPECT_TRUE(near(pixels.at(32, k * 16 + 8), tileColour(k), 12)) << k << " " << pixels.at(32, k * 16 + 8);
    }
}

TEST_F(PanoramaV1, BuildingTwiceReplacesThePreview) {
    MfHandle data = toHandle(hostOrderHeader());
    buildPanoramaPreviewV1(makeRequest(4, kJpeg, false), *open->track, description, data);
    const Bytes once = fromHandle(data);
    buildPanoramaPreviewV1(makeRequest(4, kJpeg, false), *open->track, description, data);
    const Bytes twice = fromHandle(data);
    mf_dispose_handle(data);
    EXPECT_EQ(twice, once);
    EXPECT_FALSE(trailingPicture(twice, 64).empty());
}

TEST_F(PanoramaV1, ZeroDivisorOrTileCountAddsNothing) {
    struct Case {
        int16_t divisor;
        uint16_t across, down;
    };
    const Case cases[] = {{0, 1, 8}, {4, 0, 8}, {4, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.divisor) + " " + std::to_string(c.across) + "x" + std::to_string(c.down));
        MfHandle desc = hostOrderDescription(256, 512, c.across, c.down);
        const Bytes initial = hostOrderHeader();
        MfHandle data = toHandle(initial);
        buildPanoramaPreviewV1(makeRequest(c.divisor, kJpeg, true), *open->track, desc, data);
        EXPECT_EQ(fromHandle(data), initial);
        mf_dispose_handle(data);
        mf_dispose_handle(desc);
    }
}

}  // namespace
