// Host API of the dialogs: a scripted event source, a "no display" switch and
// a look at the last dialog, for hosts that run without a user and for tests.
//
// All of it is process-wide state of the host's thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "movara/framework.h"

namespace movara {

// One scripted user action.
struct ScriptedDialogEvent {
    // Dialog made from a resource: the item a modal step returns.
    // Compression settings window: 1 OK, 2 Cancel.
    // Open-file window: 1 chooses fileName, 2 cancels.
    int16_t itemHit = 0;
    // Compression settings window: the settings chosen before OK.
    bool hasSettings = false;
    MfSpatialSettingsRecord settings{};
    // Open-file window: a name in its starting folder. It is chosen only if
    // the window lists it (the file filter lets it through).
    std::string fileName;
};

// While a script is set, dialogs open without windows (no display needed)
// and every user action is the next event of the script (a hit on a disabled
// item is dropped, as a click on it would be). When the script
// runs out, a modal step returns the dialog's cancel item (else its default
// item, else 1) and the other windows report a cancellation.
MOVARA_API void setDialogScript(const std::vector<ScriptedDialogEvent>& events);
MOVARA_API void clearDialogScript();
MOVARA_API size_t remainingDialogScriptEvents();

// Makes the framework behave as if no display could be opened: dialogs are
// not created (mf_new_dialog_from_resource returns null). A script still wins.
MOVARA_API void setDialogDisplayDisabled(bool disabled);
// True when dialogs can show real windows (a display can be opened and the
// switch above is off).
MOVARA_API bool dialogDisplayAvailable();
// kMfNoErr when the framework's window part (MovaraDialogs.mvs, beside the
// framework) loads; else kMfFrameworkPartMissing with the loader's reason.
// Opens the part on the first call.
MOVARA_API MfResult dialogWindowsStatus(std::string* reason);

// The folder the open-file window starts in (default: the working directory).
MOVARA_API void setOpenFileWindowFolder(const std::string& folder);

struct DialogItemState {
    int16_t kind = 0;       // with the disabled bit 128
    int16_t value = 0;      // control value
    int16_t highlight = 0;  // 255 disabled
    MfRect box{};
    std::string text;
};

// The state of a dialog as it was when it was disposed of.
struct DialogSnapshot {
    int16_t dialogId = 0;
    std::string title;
    int width = 0;
    int height = 0;
    std::vector<DialogItemState> items;  // items[0] is item 1
    std::vector<uint8_t> pixels;  // what its user items drew: width x height, 4 bytes a pixel (alpha, red, green, blue)
};

// False when no dialog has been disposed of yet.
MOVARA_API bool lastDialogSnapshot(DialogSnapshot& snapshot);

// The names the open-file window listed the last time it ran (folders end in '/').
MOVARA_API std::vector<std::string> lastOpenFileWindowListing();

}  // namespace movara
