// The rules of the "Flatten Settings" dialog, driven through selector 0x86 of
// the real plug-in with scripted clicks; the settings are read back through
// the settings container, the controls from the dialog as it was closed.
#include <array>
#include <map>

#include "plugin_fixture.h"
#include "settings_dialog_movies.h"

namespace dialogtest {
namespace {

// Drives the dialog without a screen: a table of cases gives starting settings, a movie kind and a
// list of scripted clicks, and one loop plays them all through a plug-in. The script is queued
// before showDialog and the snapshot of the closed dialog is fetched after it, so that order has
// to stay. Stored settings and on-screen controls are checked separately, because after Cancel
// they may differ. Item numbers start at 1, so an item is found in a snapshot at index item - 1.
// Further tests cover the description text, a missing display and the pixels of the group frame.
enum Item : int16_t {
    OK = 1,
    Cancel = 2,
    SettingsButton = 3,
    Description = 4,
    Blur = 6,
    Quarter = 8,
    Half = 9,
    Import = 10,
    Create = 11,
    Frame = 12,
    Tours = 14,
};

// A case lists in enabled and values just the items it cares about; an empty map checks no
// control. The expected settings are compared field by field, whatever the result code.
struct Case {
    const char* name;
    MfFourCC movieKind;  // 0: no movie
    Settings initial;
    std::vector<movara::ScriptedDialogEvent> script;
    int32_t result;
    Settings expected;
    std::map<int16_t, bool> enabled;  // controls' state when the dialog closed
    std::map<int16_t, int16_t> values;
};

// Takes the settings by value, so the edit changes a copy and the shared constants stay as they
// are. The lambdas passed in must capture nothing, or they would not convert to a plain function
// pointer.
Settings with(Settings s, void (*edit)(Settings&)) {
    edit(s);
    return s;
}

// The cases rely on these defaults having Create Preview and Blur on, the import and tours off,
// and a divisor that shows as Quarter.
const Settings kDefaults;

std::vector<Case> cases() {
    // The divisor of 3 is deliberate: it is shown as Half and stored as 2 on OK. The object movie
    // case therefore expects a divisor of 2 although every preview control it clicks is disabled.
    const Settings halfNoBlur = with(kDefaults, [](Settings& s) {
        s.divisor = 3;
        s.blur = 0;
    });
    const Settings importing = with(kDefaults, [](Settings& s) { s.importPreview = 1; });
    const Settings off = with(kDefaults, [](Settings& s) { s.createPreview = 0; });
    // The codec and 1023 here match the arguments of chooseCompression in the scripts, so this
    // record is what OK must store after that choice.
    const Settings png = with(kDefaults, [](Settings& s) { s.spatial = {mfFourCC("png "), 0, 24, 1023}; });
    const Settings tours = with(kDefaults, [](Settings& s) { s.tours = 1; });
    // OK gives result 0 and Cancel gives -128. With Cancel, expected equals initial while values
    // still describes the controls at closing: in the second case the click leaves Tours showing
    // 0, yet the stored tours stays 1.
    return {
        {"the tours switch starts off, a click turns it on and OK stores it",
         mfFourCC("vrm2"),
         kDefaults,
         {hitItem(Tours), hitItem(OK)},
         0,
         tours,
         {{Tours, true}},
         {{Tours, 1}}},
        {"stored tours show checked, and a click and Cancel keep them on",
         0,
         tours,
         {hitItem(Tours), hitItem(Cancel)},
         -128,
         tours,
         {{Tours, true}},
         {{Tours, 0}}},
        {"an object movie disables every preview control and OK writes back what they showed",
         mfFourCC("vro2"),
         halfNoBlur,
         {hitItem(Create), hitItem(Blur), hitItem(Quarter), hitItem(SettingsButton), hitItem(Import), hitItem(OK)},
         0,
         with(halfNoBlur, [](Settings& s) { s.divisor = 2; }),
         {{Create, false}, {Blur, false}, {Quarter, false}, {Half, false}, {SettingsButton, false}, {Import, false}},
         {{Create, 1}, {Blur, 0}, {Quarter, 0}, {Half, 1}}},
        {"a panorama leaves the preview controls on",
         mfFourCC("vrp2"),
         kDefaults,
         {hitItem(OK)},
         0,
         kDefaults,
         {{Create, true}, {Blur, true}, {Quarter, true}, {Half, true}, {SettingsButton, true}, {Import, true}},
         {{Quarter, 1}, {Half, 0}}},
        {"without a movie the controls follow createPreview",
         0,
         off,
         {hitItem(OK)},
         0,
         off,
         {{Create, true}, {Blur, false}, {Quarter, false}, {Half, false}, {SettingsButton, false}, {Import, false}},
         {{Create, 0}}},
        {"unchecking Create Preview disables the rest",
         0,
         kDefaults,
         {hitItem(Create), hitItem(OK)},
         0,
         off,
         {{Create, true}, {Blur, false}, {Quarter, false}, {Half, false}, {SettingsButton, false}, {Import, false}},
         {{Create, 0}}},
        {"checking it again enables Quarter and Half only without an import",
         0,
         importing,
         {hitItem(Create), hitItem(Create), hitItem(OK)},
         0,
         importing,
         {{Blur, true}, {SettingsButton, true}, {Import, true}, {Quarter, false}, {Half, false}},
         {{Create, 1}}},
        {"checking it again without an import enables everything",
         0,
         kDefaults,
         {hitItem(Create), hitItem(Create), hitItem(OK)},
         0,
         kDefaults,
         {{Blur, true}, {SettingsButton, true}, {Import, true}, {Quarter, true}, {Half, true}},
         {}},
        {"Import Preview Image disables Quarter and Half but not Blur",
         0,
         kDefaults,
         {hitItem(Import), hitItem(OK)},
         0,
         importing,
         {{Quarter, false}, {Half, false}, {Blur, true}, {SettingsButton, true}},
         {{Import, 1}}},
        {"unchecking the import enables the sizes again",
         0,
         importing,
         {hitItem(Import), hitItem(OK)},
         0,
         kDefaults,
         {{Quarter, true}, {Half, true}},
         {{Import, 0}}},
        {"a divisor of 3 shows Half and OK stores 2",
         0,
         with(kDefaults, [](Settings& s) { s.divisor = 3; }),
         {hitItem(OK)},
         0,
         with(kDefaults, [](Settings& s) { s.divisor = 2; }),
         {},
         {{Quarter, 0}, {Half, 1}}},
        {"the size buttons act as radio buttons",
         0,
         kDefaults,
         {hitItem(Half), hitItem(Quarter), hitItem(Half), hitItem(OK)},
         0,
         with(kDefaults, [](Settings& s) { s.divisor = 2; }),
         {},
         {{Quarter, 0}, {Half, 1}}},
        {"Blur toggles, and the texts and the frame do nothing",
         0,
         kDefaults,
         {hitItem(Blur), hitItem(Description), hitItem(Frame), hitItem(Blur), hitItem(Blur), hitItem(OK)},
         0,
         with(kDefaults, [](Settings& s) { s.blur = 0; }),
         {},
         {{Blur, 0}}},
        {"Settings... then OK stores the compression settings",
         0,
         kDefaults,
         {hitItem(SettingsButton), chooseCompression(mfFourCC("png "), 1023), hitItem(OK)},
         0,
         png,
         {},
         {}},
        {"Settings... then Cancel keeps the compression fields",
         0,
         kDefaults,
         {hitItem(SettingsButton), chooseCompression(mfFourCC("png "), 1023), hitItem(Cancel)},
         -128,
         kDefaults,
         {},
         {}},
        {"cancelling the compression settings keeps the dialog's record",
         0,
         png,
         {hitItem(SettingsButton), hitItem(Cancel), hitItem(OK)},
         0,
         png,
         {},
         {}},
        {"Cancel writes nothing back",
         0,
         kDefaults,
         {hitItem(Blur), hitItem(Import), hitItem(Half), hitItem(Create), hitItem(Cancel)},
         -128,
         kDefaults,
         {},
         {}},
    };
}

TEST(SettingsDialog, ScriptedClicksFollowTheDialogsRules) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new plug-in for every case keeps the settings of one case out of the next.
        Plugin plugin;
        plugin.restore(c.initial);
        // For kind 0 the fixture's movie stays null, and showDialog is then called without a
        // source movie.
        MovieFixture movie(c.movieKind);
        movara::setDialogScript(c.script);
        uint8_t canceled = 0;
        const int32_t result = plugin.showDialog(movie.movie, &canceled);
        // Every scripted event must have been consumed. A dialog that closed too early would leave
        // some behind, and clearing the script afterwards keeps those out of the next case.
        EXPECT_EQ(movara::remainingDialogScriptEvents(), 0u);
        movara::clearDialogScript();
        EXPECT_EQ(result, c.result);
        // The canceled flag has to agree with the result: 1 for -128, otherwise still the 0 it
        // started with.
        EXPECT_EQ(canceled, c.result == -128 ? 1 : 0);

        const Settings now = plugin.current();
        EXPECT_TRUE(sameSpatial(now.spatial, c.expected.spatial)) << std::hex << now.spatial.codecType;
        EXPECT_EQ(now.divisor, c.expected.divisor);
        EXPECT_EQ(now.createPreview, c.expected.createPreview);
        EXPECT_EQ(now.importPreview, c.expected.importPreview);
        EXPECT_EQ(now.blur, c.expected.blur);
        EXPECT_EQ(now.tours, c.expected.tours);

        movara::DialogSnapshot shown;
        ASSERT_TRUE(movara::lastDialogSnapshot(shown));
        EXPECT_EQ(shown.dialogId, 130);
        // This has to be fatal, since the loops below index the items directly; Tours, number 14,
        // reads index 13.
        ASSERT_EQ(shown.items.size(), 14u);
        // A highlight of 255 marks a disabled control and 0 an enabled one.
        for (auto [item, enabled] : c.enabled)
            EXPECT_EQ(shown.items[size_t(item - 1)].highlight, enabled ? 0 : 255) << "item " << item;
        for (auto [item, value] : c.values) EXPECT_EQ(shown.items[size_t(item - 1)].value, value) << "item " << item;
    }
}

TEST(SettingsDialog, DescriptionFollowsTheCompressionRecord) {
    Plugin plugin;
    plugin.restore(kDefaults);
    movara::setDialogScript({hitItem(OK)});
    uint8_t canceled = 0;
    // The first run records the description for the default compression, as the baseline for the
    // second.
    ASSERT_EQ(plugin.showDialog(nullptr, &canceled), 0);
    movara::DialogSnapshot before;
    ASSERT_TRUE(movara::lastDialogSnapshot(before));

    // The script ends with Cancel, so a changed text shows that the description follows the choice
    // at once and does not wait for OK. The value is 1024 here, not the table's 1023, and the text
    // must then contain "Lossless".
    movara::setDialogScript({hitItem(SettingsButton), chooseCompression(mfFourCC("png "), 1024), hitItem(Cancel)});
    ASSERT_EQ(plugin.showDialog(nullptr, &canceled), -128);
    movara::DialogSnapshot after;
    ASSERT_TRUE(movara::lastDialogSnapshot(after));
    ASSERT_EQ(after.items.size(), 14u);
    EXPECT_FALSE(before.items[Description - 1].text.empty());
    EXPECT_NE(after.items[Description - 1].text, before.items[Description - 1].text);
    EXPECT_NE(after.items[Description - 1].text.find("Lossless"), std::string::npos)
        << after.items[Description - 1].text;
}

TEST(SettingsDialog, WithoutADisplayTheDialogCannotBeCreated) {
    Plugin plugin;
    // Blur is set to 0 because that differs from the default, so the last check can tell kept
    // settings from reset ones.
    plugin.restore(with(kDefaults, [](Settings& s) { s.blur = 0; }));
    movara::setDialogDisplayDisabled(true);
    uint8_t canceled = 0;
    // A dialog that cannot be created is an error and not a cancel: the result is -192 and the
    // canceled flag stays 0.
    EXPECT_EQ(plugin.showDialog(nullptr, &canceled), -192);
    EXPECT_EQ(canceled, 0);
    EXPECT_EQ(plugin.current().blur, 0);
}

// The group frame: gray, one pixel wide, open where "Create Preview" stands on it.
TEST(SettingsDialog, GroupFrameIsGrayAndInterruptedByItsTitle) {
    Plugin plugin;
    movara::setDialogScript({hitItem(OK)});
    uint8_t canceled = 0;
    ASSERT_EQ(plugin.showDialog(nullptr, &canceled), 0);
    movara::DialogSnapshot shown;
    ASSERT_TRUE(movara::lastDialogSnapshot(shown));
    // The size must be settled first, because the pixel lookup below uses a fixed row width of
    // 360.
    ASSERT_EQ(shown.width, 360);
    ASSERT_EQ(shown.height, 224);
    auto pixel = [&](int h, int v) {
        // Four bytes per pixel, rows of 360, and the colour in bytes 1 to 3. For h = 9, v = 14 the
        // offset is (14 * 360 + 9) * 4 = 20196, so bytes 20197 to 20199 are read.
        const uint8_t* p = &shown.pixels[(size_t(v) * 360 + size_t(h)) * 4];
        return std::array<uint8_t, 3>{p[1], p[2], p[3]};
    };
    auto isWhite = [&](int h, int v) { return pixel(h, v) == std::array<uint8_t, 3>{255, 255, 255}; };
    auto isFrame = [&](int h, int v) {
        // A gray, or the black dots of a 50% pattern.
        const auto c = pixel(h, v);
        // Equal components mean gray, and black passes too; white is excluded because its
        // components are equal as well.
        return !isWhite(h, v) && c[0] == c[1] && c[1] == c[2];
    };
    // Item 12 is (14, 9, 161, 350); item 11 (5, 15, 22, 135) covers part of its top edge.
    int frameOnTop = 0;
    // A dotted line may colour just every other pixel, so a column counts when it or its right
    // neighbour is frame. The edge spans 341 columns and the title hides 120 of them, which leaves
    // about 221, above the 200 asked for.
    for (int h = 9; h < 350; ++h) frameOnTop += isFrame(h, 14) || isFrame(h + 1 < 350 ? h + 1 : h, 14);
    EXPECT_GT(frameOnTop, 200);
    for (int h = 15; h < 135; ++h) EXPECT_TRUE(isWhite(h, 14)) << h;
    // Steps of two rows accept either pixel of a pair, again for a dotted line. The right and
    // bottom of the rectangle are exclusive, so the last column is 349 and the last row 160.
    for (int v = 20; v < 160; v += 2) {
        EXPECT_TRUE(isFrame(9, v) || isFrame(9, v + 1)) << v;
        EXPECT_TRUE(isFrame(349, v) || isFrame(349, v + 1)) << v;
        EXPECT_TRUE(isWhite(10, v) && isWhite(348, v)) << v;  // one pixel wide
    }
    EXPECT_TRUE(isWhite(180, 100));  // nothing inside
    EXPECT_TRUE(isFrame(200, 160) || isFrame(201, 160));
}

}  // namespace
}  // namespace dialogtest
