// Byte order of the VR records: every field reversed within its own width,
// the fields left alone untouched, and each routine its own inverse.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "authoring/authoring.h"
#include "movie/vr_records.h"

namespace {

using authoring::Bytes;

// The builder returns the record in file order, the swap reverses it in place, and the fields are
// then read at literal byte offsets. A field converted with the wrong width or at the wrong offset
// therefore shows up as a wrong value.
TEST(VrRecords, PanoramaRecordV2ReadsBackTheFieldsItWasBuiltFrom) {
    authoring::PanoramaRecord in;
    in.imageReferenceIndex = 3;
    in.hotSpotReferenceIndex = 2;
    in.minPan = -10.5f;
    in.maxPan = 350.25f;
    in.defaultPan = 123.0f;
    in.imageWidth = 4096;
    in.imageHeight = 1536;
    in.tilesAcross = 16;
    in.tilesDown = 2;
    in.hotSpotTilesAcross = 7;
    in.panoramaType = mfFourCC("vcyl");
    Bytes record = authoring::panoramaRecordBytes(in);
    // Stops the test on a size mismatch, because the swap gets only a raw pointer and would work
    // on a buffer of the wrong length.
    ASSERT_EQ(record.size(), size_t(kPanoramaRecordV2Size));
    swapPanoramaRecordV2(record.data());
    EXPECT_EQ(recordInt16(record.data(), 0), 2);  // major version
    EXPECT_EQ(recordInt32(record.data(), 4), 3);
    EXPECT_EQ(recordInt32(record.data(), 8), 2);
    // Exact float comparison holds here because -10.5, 350.25 and 123 all have exact binary forms.
    EXPECT_EQ(recordFloat(record.data(), 12), -10.5f);
    EXPECT_EQ(recordFloat(record.data(), 16), 350.25f);
    EXPECT_EQ(recordFloat(record.data(), 36), 123.0f);
    EXPECT_EQ(recordInt32(record.data(), 48), 4096);
    EXPECT_EQ(recordInt32(record.data(), 52), 1536);
    EXPECT_EQ(recordInt16(record.data(), 56), 16);
    EXPECT_EQ(recordInt16(record.data(), 58), 2);
    EXPECT_EQ(recordInt16(record.data(), 68), 7);
    EXPECT_EQ(uint32_t(recordInt32(record.data(), 76)), mfFourCC("vcyl"));
}

TEST(VrRecords, ObjectRecordV2ConvertsAllButTheTwoRates) {
    authoring::ObjectRecord in;
    in.viewStateCount = 2;
    in.defaultViewState = 2;
    in.viewDuration = 600;
    in.columns = 36;
    in.rows = 5;
    in.minPan = 10;
    in.maxPan = 300;
    in.defaultPan = 45;
    in.minTilt = -60;
    in.maxTilt = 60;
    in.defaultTilt = 30;
    in.viewRate = 2.5f;
    in.frameRate = -1.0f;
    in.controlSettings = 0x21;
    // Kept in file order, since the swap works in place and the rates are compared with these
    // bytes afterwards.
    const Bytes original = authoring::objectRecordBytes(in);
    ASSERT_EQ(original.size(), size_t(kObjectRecordV2Size));
    Bytes record = original;
    swapObjectRecordV2(record.data());
    EXPECT_EQ(recordInt16(record.data(), 0), 2);  // 00 02 in file order reads 2
    EXPECT_EQ(recordInt16(record.data(), 6), 2);
    EXPECT_EQ(recordInt16(record.data(), 8), 2);
    // 600 is 00 00 02 58 in file order and must become 58 02 00 00. Reversed as two 16-bit halves
    // it would be 00 00 58 02 and read 39321600.
    EXPECT_EQ(recordInt32(record.data(), 12), 600);
    EXPECT_EQ(recordInt32(record.data(), 16), 36);
    EXPECT_EQ(recordInt32(record.data(), 20), 5);
    // Listed in record order, pan minimum, maximum and default, then the same for tilt, filling
    // offsets 28 to 48 in steps of 4.
    const float floats[] = {10, 300, 45, -60, 60, 30};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(recordFloat(record.data(), 28 + 4 * i), floats[i]) << 28 + 4 * i;
    EXPECT_EQ(recordInt32(record.data(), 84), 0x21);
    // The two rates fill bytes 72 to 79 and are compared as raw bytes, because they must still be
    // in file order.
    EXPECT_EQ(0, std::memcmp(record.data() + 72, original.data() + 72, 8));
}

TEST(VrRecords, PanoramaDescriptionV1LeavesTheEntryHeaderAlone) {
    authoring::PanoramaDescriptionV1 in;
    in.sceneTrackId = 7;
    in.hotSpotTrackId = 9;
    in.panStart = 10;
    in.panEnd = 350;
    in.sceneWidth = 512;
    in.sceneTilesDown = 12;
    in.hotSpotDepth = 8;
    const Bytes original = authoring::panoramaDescriptionV1Bytes(in);
    ASSERT_EQ(original.size(), size_t(kPanoramaDescriptionV1Size));
    Bytes record = original;
    swapPanoramaDescriptionV1(record.data());
    EXPECT_EQ(0, std::memcmp(record.data(), original.data(), 8));
    EXPECT_EQ(recordInt32(record.data(), 20), 7);
    EXPECT_EQ(recordInt32(record.data(), 52), 9);
    // The angles are stored as 16.16 fixed point, so 10 degrees reads as 10 << 16 = 655360.
    EXPECT_EQ(recordInt32(record.data(), 92), 10 << 16);
    EXPECT_EQ(recordInt32(record.data(), 96), 350 << 16);
    EXPECT_EQ(recordInt32(record.data(), 116), 512);
    EXPECT_EQ(recordInt16(record.data(), 132), 12);
    EXPECT_EQ(recordInt16(record.data(), 150), 8);
}

TEST(VrRecords, PanoramaSampleV1ReversesSixteenWordsOnly) {
    Bytes record = authoring::panoramaHeaderV1(1, 180.0);
    record.insert(record.end(), {1, 2, 3, 4});  // bytes behind the header stay as they are
    swapPanoramaSampleV1(record.data());
    // The first word holds the header's own size, 16 words of 4 bytes.
    EXPECT_EQ(recordInt32(record.data(), 0), 64);
    EXPECT_EQ(recordInt32(record.data(), 12), 180 << 16);
    // Were a seventeenth word reversed, 4 would stand here and 1 at index 67.
    EXPECT_EQ(record[64], 1);
    EXPECT_EQ(record[67], 4);
}

TEST(VrRecords, EveryRoutineIsItsOwnInverse) {
    struct Case {
        const char* name;
        void (*swap)(void*);
        int32_t size;
        // A half-open range, so 0, 0 is empty and requires every byte of the record to move.
        int32_t unchangedFrom, unchangedTo;  // bytes that must not move
    };
    const Case cases[] = {
        {"panorama sample v1", swapPanoramaSampleV1, kPanoramaSampleV1Size, 0, 0},
        {"panorama description v1", swapPanoramaDescriptionV1, kPanoramaDescriptionV1Size, 0, 8},
        {"object record v2", swapObjectRecordV2, kObjectRecordV2Size, 72, 80},
        {"panorama record v2", swapPanoramaRecordV2, kPanoramaRecordV2Size, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four extra bytes catch a routine that writes past the end of its record.
        std::vector<uint8_t> bytes(size_t(c.size) + 4);
        // 7 is odd, so the values repeat only after 256 bytes. Reversing a field of 2 or 4 bytes
        // leaves no byte in its place, so each one must differ.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
        const std::vector<uint8_t> original = bytes;
        c.swap(bytes.data());
        // The pattern has no two equal bytes, so every converted byte moves.
        for (int32_t i = 0; i < c.size; ++i) {
            if (i >= c.unchangedFrom && i < c.unchangedTo)
                EXPECT_EQ(bytes[i], original[i]) << i;
            else
                EXPECT_NE(bytes[i], original[i]) << i;
        }
        for (size_t i = size_t(c.size); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], original[i]) << i;
        c.swap(bytes.data());
        // Reversing with a wrong but consistent width would also undo itself, so this check does
        // not prove the widths. The field values in the tests above do that.
        EXPECT_EQ(bytes, original);
    }
}

}  // namespace
