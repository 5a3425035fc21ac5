// Dialogs made from resources, without a window: the plug-in's dialog 130,
// its items, controls, texts and the scripted modal step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movara/framework.h"
#include "movara/host/core.h"
#include "movara/host/dialogs.h"

using namespace movara::ops;

namespace {

// Opens the plug-in's resource file and sets a dialog script, undone at the end.
class DialogFixture : public ::testing::Test {
protected:
    // Registers the plug-in, opens an instance of it and then its resource file, in that order,
    // since each step needs the result of the one before. Only with that file open can the tests
    // find dialog 130.
    void SetUp() override {
        std::string message;
        MfComponent component = nullptr;
        ASSERT_TRUE(
            movara::registerComponentFile(std::string(PX_BIN_DIR) + "/PanovexFlattener.mvx", &component, &message))
            << message;
        instance_ = movara::openComponentInstance(component);
        ASSERT_NE(instance_, nullptr);
        // Read before the plug-in's file is opened, so that TearDown can make the earlier file
        // current again.
        savedFile_ = mf_current_resource_file();
        resourceFile_ = mf_open_component_resource_file(instance_);
        ASSERT_NE(resourceFile_, -1);
        // An empty script is not the same as no script: it lets dialogs be made even where no
        // display is available.
        movara::setDialogScript({});
    }
    // Runs even when an ASSERT in SetUp has failed, so the file and the instance are each tested
    // before they are closed. The resource file goes first because closing it still needs the
    // instance.
    void TearDown() override {
        movara::clearDialogScript();
        movara::setDialogDisplayDisabled(false);
        if (resourceFile_ != -1) mf_close_component_resource_file(instance_, resourceFile_);
        mf_use_resource_file(savedFile_);
        if (instance_ != nullptr) mf_close_component(instance_);
    }
    // Returns the handle of one item, numbered from 1. For buttons, check boxes and radio buttons
    // the callers cast it to MfControl; it stays null for an item that has none.
    void* handle(MfDialog dialog, int16_t item) {
        int16_t kind = 0;
        void* h = nullptr;
        MfRect box{};
        mf_get_dialog_item(dialog, item, &kind, &h, &box);
        return h;
    }
    MfComponentInstance instance_ = nullptr;
    int16_t savedFile_ = 0;
    // The failure value of the open call is also the starting value here, so one test in TearDown
    // covers both a failed open and one never reached.
    int16_t resourceFile_ = -1;
};

// An event that only hits an item; the other fields keep their defaults, so it carries no
// settings.
movara::ScriptedDialogEvent hit(int16_t item) {
    movara::ScriptedDialogEvent e;
    e.itemHit = item;
    return e;
}

TEST_F(DialogFixture, SettingsDialogItemsStandAtTheirRectangles) {
    struct Item {
        int16_t kind;
        MfRect box;
        const char* text;
    };
    // Rectangles are top, left, bottom, right: OK is 20 high and 58 wide. Adding 128 to a kind
    // marks the item disabled. A null text is not checked, while an empty one must really be
    // empty.
    const Item expected[] = {
        {4, {171, 292, 191, 350}, "OK"},
        {4, {171, 221, 191, 279}, "Cancel"},
        {4, {37, 40, 57, 114}, "Settings\xE2\x80\xA6"},
        {8, {37, 122, 83, 342}, nullptr},  // set at run time
        {8 + 128, {172, 106, 188, 198}, ""},
        {5, {93, 250, 111, 315}, "Blur"},
        {8 + 128, {94, 34, 110, 72}, "Size:"},
        {6, {94, 76, 111, 146}, "Quarter"},
        {6, {93, 152, 111, 211}, "Half"},
        {5, {125, 32, 141, 329}, "Import Preview Image"},
        {5, {5, 15, 22, 135}, "Create Preview"},
        {0, {14, 9, 161, 350}, ""},
        {8 + 128, {172, 11, 188, 86}, "ver. 1.0b1"},
        {5, {198, 11, 216, 350}, "Flatten Tours (Movies of Several Nodes)"},
    };
    MfDialog dialog = mf_new_dialog_from_resource(130, nullptr, reinterpret_cast<MfDialog>(-1));
    ASSERT_NE(dialog, nullptr);
    // Dialog items count from 1, but this table and the snapshot's items count from 0, hence the i
    // - 1 here and the i + 1 in the message further down.
    for (int16_t i = 1; i <= 14; ++i) {
        SCOPED_TRACE(i);
        int16_t kind = -1;
        // Starts as a non-null value, so that for the user item the null must have been written by
        // the call.
        void* h = reinterpret_cast<void*>(1);
        MfRect box{};
        mf_get_dialog_item(dialog, i, &kind, &h, &box);
        const Item& e = expected[i - 1];
        EXPECT_EQ(kind, e.kind);
        EXPECT_TRUE(box.top == e.box.top && box.left == e.box.left && box.bottom == e.box.bottom &&
                    box.right == e.box.right);
        EXPECT_EQ(h == nullptr, e.kind == 0);  // a user item has no procedure yet
    }
    int16_t kind = -1;
    void* h = reinterpret_cast<void*>(1);
    // There are 14 items, so 15 is the first number out of range. The outputs must be reset rather
    // than left as they were, and a null box pointer must be accepted.
    mf_get_dialog_item(dialog, 15, &kind, &h, nullptr);  // past the last item
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(h, nullptr);
    mf_dispose_dialog(dialog);

    movara::DialogSnapshot shown;
    // Taken after the dialog was disposed: the snapshot has to outlive the dialog it shows.
    ASSERT_TRUE(movara::lastDialogSnapshot(shown));
    EXPECT_EQ(shown.title, "Flatten Settings");
    EXPECT_EQ(shown.width, 360);
    EXPECT_EQ(shown.height, 224);
    for (size_t i = 0; i < 14; ++i)
        if (expected[i].text) {
            EXPECT_EQ(shown.items[i].text, expected[i].text) << i + 1;
        }
}

TEST_F(DialogFixture, ControlsKeepTheirValuesTextsAndHighlights) {
    MfDialog dialog = mf_new_dialog_from_resource(130, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    // Only its address matters: the window reference is stored and given back as it is.
    int marker = 0;
    EXPECT_EQ(mf_get_window_reference(dialog), nullptr);
    mf_set_window_reference(dialog, &marker);
    EXPECT_EQ(mf_get_window_reference(dialog), &marker);

    MfControl blur = static_cast<MfControl>(handle(dialog, 6));
    mf_set_control_value(blur, 1);
    EXPECT_EQ(mf_get_control_value(blur), 1);
    mf_set_control_highlight(blur, 255);
    // A string with its length in the first byte: 4, then the four letters, with no terminating
    // zero.
    const uint8_t text[] = {4, 'J', 'P', 'E', 'G'};
    mf_set_dialog_item_text(handle(dialog, 4), text);
    // A static text is no control: it has no value.
    mf_set_control_value(static_cast<MfControl>(handle(dialog, 4)), 7);
    EXPECT_EQ(mf_get_control_value(static_cast<MfControl>(handle(dialog, 4))), 0);
    EXPECT_EQ(mf_set_dialog_default_item(dialog, 1), 0);
    EXPECT_EQ(mf_set_dialog_cancel_item(dialog, 2), 0);
    // Item 15 does not exist, so it cannot be made the default item.
    EXPECT_EQ(mf_set_dialog_default_item(dialog, 15), kMfParamErr);
    mf_dispose_dialog(dialog);

    // Handles of a disposed dialog are ignored rather than written through.
    mf_set_control_value(blur, 0);
    // The value was 1 before the dialog went away; a stale handle must read as 0.
    EXPECT_EQ(mf_get_control_value(blur), 0);
    mf_set_dialog_item_text(blur, text);
    EXPECT_EQ(mf_get_window_reference(dialog), nullptr);

    movara::DialogSnapshot shown;
    ASSERT_TRUE(movara::lastDialogSnapshot(shown));
    // Still 1, although 0 was written through the stale handle after disposal. In the same way
    // item 4, at index 3, must still hold its text.
    EXPECT_EQ(shown.items[5].value, 1);
    EXPECT_EQ(shown.items[5].highlight, 255);
    EXPECT_EQ(shown.items[3].text, "JPEG");
}

TEST_F(DialogFixture, ModalStepsTakeScriptedHitsOnEnabledItemsOnly) {
    // The script may be longer than the three steps. In the second case 9 and 7 are passed over
    // and 6 is returned, then 9 is passed over and 1 is returned, then 8: six events give three
    // hits.
    struct Case {
        const char* name;
        std::vector<int16_t> script;
        std::vector<int16_t> hits;  // what three modal steps return
    };
    // Item 9 is disabled below; 7 is a disabled static text; 12 an enabled user item.
    const Case cases[] = {
        {"hits in order", {6, 12, 1}, {6, 12, 1}},
        {"disabled items report nothing", {9, 7, 6, 9, 1, 8}, {6, 1, 8}},
        {"an exhausted script answers with the cancel item", {6}, {6, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<movara::ScriptedDialogEvent> script;
        for (int16_t item : c.script) script.push_back(hit(item));
        movara::setDialogScript(script);
        MfDialog dialog = mf_new_dialog_from_resource(130, nullptr, nullptr);
        ASSERT_NE(dialog, nullptr);
        // Names the item that answers once the script runs out: a script of just 6 gives 6, 2, 2.
        mf_set_dialog_cancel_item(dialog, 2);
        // A highlight of 255 makes the control inactive. Each round builds a new dialog, so it has
        // to be set again each time.
        mf_set_control_highlight(static_cast<MfControl>(handle(dialog, 9)), 255);
        mf_show_window(dialog);
        std::vector<int16_t> got;
        for (int i = 0; i < 3; ++i) {
            // No item has this number, so a step that wrote nothing would be noticed.
            int16_t item = -1;
            mf_run_modal_dialog_step(nullptr, &item);
            got.push_back(item);
        }
        mf_dispose_dialog(dialog);
        EXPECT_EQ(got, c.hits);
    }
}

TEST_F(DialogFixture, WithoutADisplayOrAResourceThereIsNoDialog) {
    // SetUp left an empty script in place, which would still allow dialogs, so it has to go before
    // the disabled display can have an effect.
    movara::clearDialogScript();
    movara::setDialogDisplayDisabled(true);
    EXPECT_FALSE(movara::dialogDisplayAvailable());
    EXPECT_EQ(mf_new_dialog_from_resource(130, nullptr, nullptr), nullptr);
    // The display stays disabled, but with a script the call gets as far as looking up the
    // resource, so the failure below is about the missing dialog 131.
    movara::setDialogScript({});
    EXPECT_EQ(mf_new_dialog_from_resource(131, nullptr, nullptr), nullptr);  // no such dialog
    EXPECT_EQ(mf_resource_error(), kMfResNotFound);
}

}  // namespace
