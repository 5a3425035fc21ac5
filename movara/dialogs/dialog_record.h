// The records behind MfDialog and MfControl, shared by the files of the
// dialogs area.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/port.h"
#include "movara/host/dialogs.h"
#include "movara/types.h"

class Fl_Widget;

namespace movara::dialogs {
class DialogWindow;
class DialogCore;
}  // namespace movara::dialogs

// One item of a dialog. Every item's handle (mf_get_dialog_item) is its
// record, so controls and static texts are reached the same way; only a user
// item hands out its drawing procedure instead.
struct MfControlRecord {
    MfDialogRecord* dialog = nullptr;
    int16_t number = 0;  // 1-based
    uint8_t kind = 0;    // with the disabled bit 128
    MfRect box{};
    std::string text;
    int16_t value = 0;
    int16_t highlight = 0;  // 255 disabled
    int16_t selectionStart = 0;
    int16_t selectionEnd = 0;
    MfUserItemProc proc = nullptr;
    Fl_Widget* widget = nullptr;  // null for user items and without a window
};

struct MfDialogRecord {
    int16_t id = 0;
    std::string title;
    int width = 0;
    int height = 0;
    int16_t position = 0;
    std::vector<std::unique_ptr<MfControlRecord>> items;
    int16_t defaultItem = 0;
    int16_t cancelItem = 0;
    void* reference = nullptr;
    bool shown = false;
    bool scripted = false;                            // no window: events come from the script
    MfPortRecord port;                                // what user items draw into; shown in the window
    movara::dialogs::DialogWindow* window = nullptr;  // owned by the window part
    std::vector<int16_t> pendingHits;
    bool renderingUserItems = false;
};

namespace movara::dialogs {

uint8_t baseKind(uint8_t kind);
bool isControlKind(uint8_t kind);

// Draws every user item into the dialog's port (white first).
void renderUserItems(MfDialogRecord& dialog);

// The dialog modal steps go to: the most recently created one still alive.
MfDialogRecord* frontDialog();

// Opens the display through the window part when the part loads and a
// display is there; false otherwise. Does not look at the script or at the
// "no display" switch.
bool openDisplay();
// A display can be opened and the host has not switched it off.
bool realDisplayAvailable();
// True while a dialog script is set.
bool scriptActive();
// Takes the next scripted event; false when the script has run out.
bool nextScriptedEvent(ScriptedDialogEvent& out);

// Folder the open-file window starts in; empty for the working directory.
const std::string& openFileWindowFolder();
void recordOpenFileWindowListing(std::vector<std::string> names);
void recordSnapshot(DialogSnapshot snapshot);
// The dialogs' side of the window part, handed to it when it is opened.
DialogCore& dialogCore();

}  // namespace movara::dialogs
