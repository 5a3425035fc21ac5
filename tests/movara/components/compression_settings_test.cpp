// The standard image compression component: its settings record, its atoms
// in a settings container and its description in words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codecs/pixels.h"
#include "movara/host/dialogs.h"

using namespace pxt;

namespace {

// Drives one settings component through its calls: a record goes in, travels through an atom
// container, comes back out, is put into words, and is offered for change in a dialog. Component
// owns one open instance for as long as a test runs, so a failed ASSERT that leaves the test early
// still closes it. A test may use the instance only after checking it for null. The dialog tests
// also change dialog state that lies outside the instance, and put it back right after the
// request, before they check anything.
struct Component {
    Component() : instance(mf_open_default_component(mfFourCC("scdi"), mfFourCC("imag"))) {}
    ~Component() {
        // The open may have given null; the test then stops at its ASSERT_NE, but this destructor
        // still runs.
        if (instance) mf_close_component(instance);
    }
    MfComponentInstance instance;
};

TEST(CompressionSettings, RecordTravelsThroughAContainer) {
    // Two instances are used so that the values read at the end can only have come through the
    // container: reader is never given the record directly.
    Component writer, reader;
    ASSERT_NE(writer.instance, nullptr);
    ASSERT_NE(reader.instance, nullptr);
    // The codec value has four different bytes and the quality fills two, so a field stored in the
    // wrong byte order would show up in the comparison below.
    MfSpatialSettingsRecord settings{mfFourCC("png "), 0x12345678, 40, 0x3FF};
    ASSERT_EQ(mf_compression_dialog_set_info(writer.instance, mfFourCC("sptl"), &settings), 0);
    MfAtomContainer container = nullptr;
    ASSERT_EQ(mf_compression_dialog_settings_to_container(writer.instance, &container), 0);
    ASSERT_NE(container, nullptr);

    // The record is stored big-endian in a leaf atom of its own.
    const MfAtom atom = mf_find_child_atom(container, 0, mfFourCC("sptl"), 1, nullptr);
    ASSERT_NE(atom, 0);
    int32_t size = 0;
    void* data = nullptr;
    ASSERT_EQ(mf_get_atom_data_pointer(container, atom, &size, &data), 0);
    // Four bytes of codec type, four of codec, two of depth and four of quality make 14, with no
    // padding between the fields.
    ASSERT_EQ(size, 14);
    const uint8_t expected[14] = {'p', 'n', 'g', ' ', 0x12, 0x34, 0x56, 0x78, 0, 40, 0, 0, 0x03, 0xFF};
    EXPECT_EQ(std::memcmp(data, expected, 14), 0);

    ASSERT_EQ(mf_compression_dialog_settings_from_container(reader.instance, container), 0);
    MfSpatialSettingsRecord read{};
    ASSERT_EQ(mf_compression_dialog_get_info(reader.instance, mfFourCC("sptl"), &read), 0);
    // The casts make plain integer copies, so the macro compares and prints values and never binds
    // a reference to a field of the record.
    EXPECT_EQ(uint32_t(read.codecType), uint32_t(settings.codecType));
    EXPECT_EQ(uint32_t(read.codec), uint32_t(settings.codec));
    EXPECT_EQ(int(read.depth), int(settings.depth));
    EXPECT_EQ(uint32_t(read.spatialQuality), uint32_t(settings.spatialQuality));
    mf_dispose_atom_container(container);
}

TEST(CompressionSettings, ContainersWithoutItsAtomAndUnknownRequestsAreRefused) {
    Component c;
    ASSERT_NE(c.instance, nullptr);
    // The settings a new instance starts with; both refused containers below must leave them
    // alone.
    MfSpatialSettingsRecord before{};
    ASSERT_EQ(mf_compression_dialog_get_info(c.instance, mfFourCC("sptl"), &before), 0);

    MfAtomContainer empty = nullptr;
    ASSERT_EQ(mf_new_atom_container(&empty), 0);
    EXPECT_EQ(mf_compression_dialog_settings_from_container(c.instance, empty), kMfAtomNotFound);
    const uint8_t wrongSize[4] = {1, 2, 3, 4};
    // The same container now holds an atom of the right type and ID, but with 4 bytes instead of
    // 14. The expected answer therefore changes from "not found" to "invalid".
    ASSERT_EQ(mf_insert_child_atom(empty, 0, mfFourCC("sptl"), 1, 0, 4, wrongSize, nullptr), 0);
    EXPECT_EQ(mf_compression_dialog_settings_from_container(c.instance, empty), kMfInvalidAtom);
    mf_dispose_atom_container(empty);

    MfSpatialSettingsRecord after{};
    ASSERT_EQ(mf_compression_dialog_get_info(c.instance, mfFourCC("sptl"), &after), 0);
    // All bytes of the record are compared, so even one field taken from a refused container would
    // fail here.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);  // left as it was

    // Larger than the 14 bytes of a settings record, so the refusals below are about the request
    // code and not about lack of room.
    uint8_t buffer[64] = {};
    EXPECT_EQ(mf_compression_dialog_get_info(c.instance, mfFourCC("tprl"), buffer), kMfParamErr);
    EXPECT_EQ(mf_compression_dialog_set_info(c.instance, mfFourCC("tprl"), buffer), kMfParamErr);
    EXPECT_EQ(mf_compression_dialog_get_info(nullptr, mfFourCC("sptl"), buffer), kMfBadComponentInstance);
}

TEST(CompressionSettings, TextNamesCodecQualityAndDepth) {
    Component c;
    ASSERT_NE(c.instance, nullptr);
    struct Case {
        MfSpatialSettingsRecord settings;
        const char* text;
    } cases[] = {
        {{mfFourCC("jpeg"), 0, 24, 0x200}, "JPEG, Normal quality, millions of colours"},
        {{mfFourCC("png "), 0, 40, 0x400}, "PNG, Lossless quality, 256 greys"},
        {{mfFourCC("raw "), 0, 0, 0x100}, "None, Low quality, best depth"},
        {{mfFourCC("cvid"), 0, 32, 0x3FF}, "'cvid', Best quality, millions of colours and alpha"},
    };
    for (Case& k : cases) {
        ASSERT_EQ(mf_compression_dialog_set_info(c.instance, mfFourCC("sptl"), &k.settings), 0);
        MfHandle text = nullptr;
        ASSERT_EQ(mf_compression_dialog_settings_text(c.instance, &text), 0);
        // The length comes from the handle's size, not from a terminating zero, so a stray extra
        // byte at the end would fail the comparison.
        EXPECT_EQ(std::string(*text, size_t(mf_get_handle_size(text))), k.text);
        mf_dispose_handle(text);
    }
}

TEST(CompressionSettings, AskingWithoutADisplayFailsAndKeepsTheSettings) {
    Component c;
    ASSERT_NE(c.instance, nullptr);
    MfSpatialSettingsRecord settings{mfFourCC("png "), 0, 24, 0x300};
    ASSERT_EQ(mf_compression_dialog_set_info(c.instance, mfFourCC("sptl"), &settings), 0);
    movara::setDialogDisplayDisabled(true);
    const MfResult result = mf_compression_dialog_request_settings(c.instance);
    // Restored before any check, so that a failing one cannot leave the display switched off for
    // the tests that follow.
    movara::setDialogDisplayDisabled(false);
    // Failure must be negative: a cancelled dialog answers 1, as the next test shows, and callers
    // have to tell the two apart.
    EXPECT_LT(result, 0);
    MfSpatialSettingsRecord after{};
    ASSERT_EQ(mf_compression_dialog_get_info(c.instance, mfFourCC("sptl"), &after), 0);
    EXPECT_EQ(uint32_t(after.codecType), uint32_t(settings.codecType));
    EXPECT_EQ(uint32_t(after.spatialQuality), uint32_t(settings.spatialQuality));
}

}  // namespace

namespace {

TEST(CompressionSettings, AskingTakesTheWindowsAnswer) {
    Component c;
    ASSERT_NE(c.instance, nullptr);
    MfSpatialSettingsRecord start{mfFourCC("jpeg"), 0, 0, 0x100};
    MfSpatialSettingsRecord chosen{mfFourCC("png "), 0, 32, 0x400};
    // Item 1 accepts: the result is 0 and the codec becomes PNG. Item 2 cancels: the result is 1
    // and the codec stays JPEG.
    struct Case {
        int16_t itemHit;
        MfResult result;
        MfFourCC codecAfter;
    } cases[] = {{1, 0, mfFourCC("png ")}, {2, 1, mfFourCC("jpeg")}};
    for (const Case& k : cases) {
        // Set again in each round, because the first round leaves PNG in the instance and the
        // cancelled round would then find PNG instead of JPEG.
        ASSERT_EQ(mf_compression_dialog_set_info(c.instance, mfFourCC("sptl"), &start), 0);
        movara::ScriptedDialogEvent event;
        event.itemHit = k.itemHit;
        // The event carries new settings in the cancelled round too, so that round shows they are
        // thrown away.
        event.hasSettings = true;
        event.settings = chosen;
        movara::setDialogScript({event});
        EXPECT_EQ(mf_compression_dialog_request_settings(c.instance), k.result);
        movara::clearDialogScript();
        MfSpatialSettingsRecord after{};
        ASSERT_EQ(mf_compression_dialog_get_info(c.instance, mfFourCC("sptl"), &after), 0);
        EXPECT_EQ(uint32_t(after.codecType), k.codecAfter);
    }
}

}  // namespace
