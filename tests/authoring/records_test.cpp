// The VR records of the authoring builder, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "authoring/authoring.h"

using namespace authoring;

namespace {

// Turns digit pairs into bytes and skips every other character, so the expected text can be
// grouped with spaces at will. Only 0-9 and capital A-F count as digits; a lowercase letter would
// vanish without an error.
Bytes hex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        const int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            // A pair may span skipped characters. For "7C", high is 7 and v is 12, which gives 7 *
            // 16 + 12 = 124; an unpaired last digit would be dropped.
            out.push_back(uint8_t(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// Each size covers an atom's own 20-byte header and all it holds: 0x2C is 20 + 24 bytes of data,
// 0x40 = 20 + 44, 0x54 = 20 + 64, and the root's 0x94 = 20 + 44 + 84. The 12 leading zero bytes
// are outside the root's size.
TEST(Records, WorldContainerOfAPanoramaNode) {
    const Bytes expected =
        hex("00000000 00000000 0000 0000"
            "00000094 7365616E 00000001 0000 0002 00000000"
            "0000002C 76727363 00000001 0000 0000 00000000"
            "0002 0000 00000000 00000001 00000000 00000000 00000000"
            "00000054 76726E70 00000001 0000 0001 00000000"
            "00000040 76726E69 00000001 0000 0001 00000000"
            "0000002C 6E6C6F63 00000001 0000 0000 00000000"
            "0002 0000 70616E6F 00000000 00000000 00000000 00000000");
    EXPECT_EQ(worldContainer(mfFourCC("pano")), expected);
    // As a 'pnvx' description entry: 16-byte header, then the container.
    const Bytes entry = sampleDescription(mfFourCC("pnvx"), expected);
    // 16 bytes of entry header plus the 160-byte container; the first word, 0xB0 = 176, counts
    // both.
    ASSERT_EQ(entry.size(), 176u);
    EXPECT_EQ(Bytes(entry.begin(), entry.begin() + 16), hex("000000B0 706E7678 000000000000 0001"));
}

// The record is one leaf under the root: 20 + 84 bytes of data make 0x68, and 20 more for the root
// make 0x7C.
TEST(Records, PanoramaNodeSampleWithItsRecord) {
    const Bytes expected =
        hex("00000000 00000000 0000 0000"
            "0000007C 7365616E 00000001 0000 0001 00000000"
            "00000068 70646174 00000001 0000 0000 00000000"
            "0002 0000 00000001 00000000"
            "00000000 43B40000 C2340000 42340000"
            "40A00000 42B40000 43340000 00000000 42700000"
            "00000800 00000300 0008 0001"
            "00000000 00000000 0000 0000 00000001 6863796C 00000000");
    EXPECT_EQ(panoramaNodeContainer(PanoramaRecord{}), expected);
    // A 'tref' array after the record: one 30-byte leaf more, sizes of the root updated.
    const Bytes withTref = panoramaNodeContainer(PanoramaRecord{}, {trackReferenceEntry(mfFourCC("imgt"), 0x8000, 2)});
    // The leaf is a 20-byte header plus one 10-byte entry: type (4), flags value 0x8000 (2) and
    // the number 2 (4).
    ASSERT_EQ(withTref.size(), 136u + 30);
    EXPECT_EQ(Bytes(withTref.end() - 30, withTref.end()),
              hex("0000001E 74726566 00000001 0000 0000 00000000 696D6774 8000 00000002"));
    // Byte 15 is the low byte of the root's size. 0x7C + 30 = 154 still fits in it, so one byte is
    // enough to check.
    EXPECT_EQ(withTref[15], 0x7C + 30);
}

TEST(Records, SizesOfTheOtherRecords) {
    struct Case {
        const char* name;
        Bytes bytes;
        size_t size;
        bool sizeInFirstWord;  // records that start with their own size
    };
    // Related rows differ by whole atoms: each track reference adds 30 bytes (140 to 200), and
    // each node past the first adds one 64-byte atom.
    const Case cases[] = {
        {"node information", nodeInformationContainer(mfFourCC("obje")), 80, false},
        {"object node", objectNodeContainer(ObjectRecord{}), 140, false},
        {"object node with imtr and hstr",
         objectNodeContainer(ObjectRecord{}, trackReferenceEntry(mfFourCC("imgt"), 0, 1),
                             trackReferenceEntry(mfFourCC("hott"), 0, 1)),
         200, false},
        {"world of three nodes", worldContainer(mfFourCC("pano"), 3), 160 + 2 * 64, false},
        {"NAVG", navigationRecordBytes(NavigationRecord{}), 48, false},
        {"VR 1.0 description", panoramaDescriptionV1Bytes(PanoramaDescriptionV1{}), 152, true},
        {"pHdr", panoramaHeaderV1(), 64, true},
        {"image description", imageDescription(mfFourCC("jpeg"), 256, 768, 24, 0), 86, true},
        {"sound description", soundDescription(1, 16, 22050), 36, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must stay an ASSERT ahead of the size checks, which index into the bytes. A mismatch
        // ends the whole test, so later cases do not run.
        ASSERT_EQ(c.bytes.size(), c.size);
        // The 48-byte row has neither a leading size nor a root, so its length exempts it below.
        // The container check reads two bytes since three nodes need them: 288 - 12 = 276 =
        // 0x0114.
        if (c.sizeInFirstWord)
            EXPECT_EQ(size_t(c.bytes[0]) << 24 | size_t(c.bytes[1]) << 16 | size_t(c.bytes[2]) << 8 | c.bytes[3],
                      c.size);
        else  // containers: the root's size is the length less the 12-byte header
            EXPECT_TRUE(c.bytes.size() == 48 || (size_t(c.bytes[14]) << 8 | c.bytes[15]) == c.size - 12);
    }
}

TEST(Records, FieldsAtTheirOffsets) {
    ObjectRecord obji;
    obji.columns = 12;
    obji.rows = 3;
    obji.viewDuration = 60;
    obji.defaultTilt = 45;
    const Bytes o = objectRecordBytes(obji);
    EXPECT_EQ(Bytes(o.begin() + 12, o.begin() + 24), hex("0000003C 0000000C 00000003"));
    // The object record stores the tilt of 45 as a big-endian float, 0x42340000.
    EXPECT_EQ(Bytes(o.begin() + 48, o.begin() + 52), hex("42340000"));
    // Comparing up to the end also fixes the record's length: 84 + 4 = 88 bytes.
    EXPECT_EQ(Bytes(o.begin() + 84, o.end()), hex("00000001"));

    NavigationRecord navg;
    navg.initialPan = 180;
    const Bytes n = navigationRecordBytes(navg);
    EXPECT_EQ(Bytes(n.begin(), n.begin() + 12), hex("0001 000C 0003 0000 0001 003C"));
    // Angles here are 16.16 fixed point, unlike the object record's floats: 180 becomes 180 *
    // 65536 = 0x00B40000, and -45 has 0xFFD3 in its upper half.
    EXPECT_EQ(Bytes(n.begin() + 16, n.begin() + 40), hex("00B40000 00000000 01680000 002D0000 FFD30000 00B40000"));

    PanoramaDescriptionV1 d;
    d.hotSpotTrackId = 3;
    const Bytes v1 = panoramaDescriptionV1Bytes(d);
    // 0x98 = 152, the same length the size table expects for this record.
    EXPECT_EQ(Bytes(v1.begin(), v1.begin() + 24), hex("00000098 70616E6F 000000000000 0001 0000 0000 00000002"));
    EXPECT_EQ(Bytes(v1.begin() + 52, v1.begin() + 56), hex("00000003"));
    EXPECT_EQ(Bytes(v1.begin() + 92, v1.begin() + 108), hex("00000000 01680000 002D0000 FFD30000"));
    EXPECT_EQ(Bytes(v1.begin() + 116, v1.begin() + 136), hex("00000100 00000400 00000008 0000 0001 0008 0018"));

    const Bytes p = panoramaHeaderV1(1, 180, 0);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 16), hex("00000040 70486472 00000001 00B40000"));
}

}  // namespace
