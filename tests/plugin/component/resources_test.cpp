// The plug-in's resource file as the framework serves it to the plug-in.
#include "plugin_fixture.h"

using namespace movara::ops;

namespace {
std::string entry(int16_t list, int16_t index) {
    uint8_t text[256] = {};
    text[0] = 99;
    mf_get_string_list_entry(text, list, index);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}
}  // namespace

TEST_F(PluginTest, ComponentResourceFileAndQualityNames) {
    int16_t saved = mf_current_resource_file();
    EXPECT_EQ(entry(128, 1), "");  // the framework's own file holds no string lists
    int16_t ref = mf_open_component_resource_file(instance);
    ASSERT_GT(ref, 0);
    EXPECT_EQ(mf_resource_error(), 0);
    EXPECT_EQ(mf_current_resource_file(), ref);  // opening makes it current

    const char* names[] = {"Lossless", "Maximum", "High", "Normal", "Low", "Minimum"};
    for (int16_t i = 1; i <= 6; ++i) EXPECT_EQ(entry(128, i), names[i - 1]) << i;
    for (int16_t i : {0, 7, -1}) EXPECT_EQ(entry(128, i), "") << i;
    EXPECT_EQ(entry(129, 1), "");
    EXPECT_EQ(mf_resource_error(), kMfResNotFound);

    // A second open of the same file is independent.
    int16_t second = mf_open_component_resource_file(instance);
    ASSERT_GT(second, 0);
    EXPECT_NE(second, ref);
    EXPECT_EQ(mf_close_component_resource_file(instance, second), 0);
    EXPECT_EQ(mf_current_resource_file(), ref);  // the one before it is current again

    mf_use_resource_file(0x7123);
    EXPECT_EQ(mf_resource_error(), kMfResFileNotOpen);
    EXPECT_EQ(mf_current_resource_file(), ref);
    EXPECT_EQ(mf_close_component_resource_file(instance, ref), 0);
    EXPECT_EQ(mf_close_component_resource_file(instance, ref), kMfResFileNotOpen);
    mf_use_resource_file(saved);
    EXPECT_EQ(mf_current_resource_file(), saved);
}
