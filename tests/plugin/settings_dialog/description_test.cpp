// The text that describes compression settings when the compression
// component has none: type name, quality name and percentage.
#include <string>

#include "plugin_fixture.h"
#include "settings/settings_dialog.h"

namespace dialogtest {
namespace {

// The type name the framework's codec list gives a codec type.
std::string listedTypeName(MfFourCC type) {
    // Stays null if the call fails; the loop below then does not run and the result is an empty
    // name.
    MfCodecNameList* list = nullptr;
    EXPECT_EQ(movara::ops::mf_get_codec_name_list(&list, 1), 0);
    std::string name;
    for (int16_t i = 0; list != nullptr && i < list->count && name.empty(); ++i)
        if (list->list[i].cType == type)
            name.assign(reinterpret_cast<const char*>(list->list[i].typeName + 1), list->list[i].typeName[0]);
    // The name has been copied into the string by now, so the list can go.
    movara::ops::mf_dispose_codec_name_list(list);
    return name;
}

TEST(CompressionDescription, FallbackNamesTypeQualityAndPercentage) {
    Plugin plugin;
    // The quality names come from the plug-in's string list 128.
    const int16_t saved = movara::ops::mf_current_resource_file();
    // Opened so that the string list can be found during the test. The file that was current
    // before is remembered above and made current again at the end.
    const int16_t resources = movara::ops::mf_open_component_resource_file(plugin.instance);
    ASSERT_NE(resources, -1);
    const std::string jpeg = listedTypeName(mfFourCC("jpeg"));
    const std::string raw = listedTypeName(mfFourCC("raw "));
    // The table below spells this name out, so it must match the framework's list before the cases
    // mean anything.
    ASSERT_EQ(jpeg, "JPEG");
    ASSERT_FALSE(raw.empty());
    struct Case {
        MfFourCC type;
        uint32_t quality;
        std::string text;
    };
    // The percentage is quality * 100 / 1024 rounded down: 767 gives 74.9 and shows 74, 1023 gives
    // 99.9 and shows 99. The neighbours 767 and 768 pin the step from Normal to High. 'raw ' shows
    // 100 at either quality, and a type that is not listed appears as its code in quotes.
    const Case cases[] = {
        {mfFourCC("jpeg"), 512, "JPEG Normal (50)"},
        {mfFourCC("jpeg"), 256, "JPEG Low (25)"},
        {mfFourCC("jpeg"), 1, "JPEG Low (0)"},
        {mfFourCC("jpeg"), 0, "JPEG Minimum (0)"},
        {mfFourCC("jpeg"), 767, "JPEG Normal (74)"},
        {mfFourCC("jpeg"), 768, "JPEG High (75)"},
        {mfFourCC("jpeg"), 1023, "JPEG Maximum (99)"},
        {mfFourCC("jpeg"), 1024, "JPEG Lossless (100)"},
        {mfFourCC("jpeg"), 0x80000000u, "JPEG Lossless (209715200)"},  // read as unsigned
        {mfFourCC("raw "), 0, raw + " Minimum (100)"},
        {mfFourCC("raw "), 512, raw + " Normal (100)"},
        {mfFourCC("zq9x"), 256, "'zq9x' Low (25)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t text[256];
        // The text starts as a length byte of 0 followed by filler, so a length that counts more
        // than was written would bring filler into the comparison.
        std::memset(text, 0xEE, sizeof text);
        text[0] = 0;
        describeCompressionSettingsFallback(c.type, c.quality, text);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), c.text);
    }
    uint8_t name[256] = {0};
    // An unlisted type is reported by the return value; the quoted code in the table is therefore
    // the caller's substitute.
    EXPECT_FALSE(findCodecTypeName(name, mfFourCC("zq9x")));
    EXPECT_TRUE(findCodecTypeName(name, mfFourCC("jpeg")));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), jpeg);
    movara::ops::mf_close_component_resource_file(plugin.instance, resources);
    movara::ops::mf_use_resource_file(saved);
}

TEST(CompressionDescription, AppendsNeverPassTheLengthLimit) {
    Plugin plugin;
    const int16_t saved = movara::ops::mf_current_resource_file();
    const int16_t resources = movara::ops::mf_open_component_resource_file(plugin.instance);
    ASSERT_NE(resources, -1);
    // Text that already holds 250 bytes takes only five more.
    uint8_t text[256];
    // The length byte can count to 255, which together with itself fills the 256-byte array
    // exactly.
    text[0] = 250;
    std::memset(text + 1, 'x', 250);
    text[251] = text[252] = text[253] = text[254] = text[255] = 0;
    describeCompressionSettingsFallback(mfFourCC("zq9x"), 512, text);
    EXPECT_EQ(text[0], 255);
    // The full description would begin with 'zq9x' in quotes; 250 + 5 reaches 255, so the closing
    // quote and all after it are cut off.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 251), 5), "'zq9x");
    movara::ops::mf_close_component_resource_file(plugin.instance, resources);
    movara::ops::mf_use_resource_file(saved);
}

}  // namespace
}  // namespace dialogtest
