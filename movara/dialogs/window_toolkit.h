// The boundary between the dialogs area and its windows. The windows (FLTK
// and the X11 and font libraries under it) live in a part of the framework
// built as its own shared object, MovaraDialogs.mvs, that the framework opens
// from beside itself the first time a window is wanted. Everything else of the
// dialogs (records, operations, scripts, snapshots) stays in the framework.
//
// Both sides are built together from this header: the part calls back into
// the framework only through DialogCore, and nothing of either side is linked
// by symbol into the other.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/dialog_record.h"
#include "movara/types.h"

namespace movara::dialogs {

// What a dialog window asks of the framework.
class DialogCore {
public:
    // Draws every user item into the dialog's port (white first).
    virtual void renderUserItems(MfDialogRecord& dialog) = 0;
    // Item number (1-based), or null.
    virtual MfControlRecord* item(MfDialogRecord& dialog, int16_t number) = 0;
    virtual bool itemEnabled(const MfControlRecord& item) = 0;
    // Reports a hit on an item to the next modal step.
    virtual void hit(MfDialogRecord& dialog, int16_t number) = 0;
    // A click at (x, y) that no widget took: true when it hit an enabled
    // static text or user item (then reported).
    virtual bool clickAt(MfDialogRecord& dialog, int x, int y) = 0;

protected:
    ~DialogCore() = default;
};

// One menu of the compression settings window.
struct ChoiceMenu {
    std::vector<std::string> names;
    int selected = 0;
};

struct CompressionMenus {
    ChoiceMenu codec;
    ChoiceMenu depth;
    ChoiceMenu quality;
};

// A folder's listing for the open-file window: sub-folders with a trailing
// '/', then the files the caller's filter lets through.
using FolderLister = std::function<std::vector<std::string>(const std::string& folder)>;

// The windows, implemented by the part.
class WindowToolkit {
public:
    // Opens the display when there is one; false otherwise.
    virtual bool openDisplay() = 0;
    // Makes the dialog's window and its items' widgets (dialog.window, item.widget).
    virtual void buildWindow(MfDialogRecord& dialog) = 0;
    virtual void showWindow(MfDialogRecord& dialog) = 0;
    // Hides and frees the window and its widgets.
    virtual void destroyWindow(MfDialogRecord& dialog) = 0;
    virtual void redrawWindow(MfDialogRecord& dialog) = 0;
    // The widget takes the item's value, highlight and text.
    virtual void updateWidget(MfControlRecord& item) = 0;
    // The widget moves to the item's box.
    virtual void placeWidget(MfControlRecord& item) = 0;
    // Handles events until the dialog has a pending hit (true) or its window
    // was closed (false).
    virtual bool waitForHit(MfDialogRecord& dialog) = 0;
    // The compression settings window: true after OK, with the selections.
    virtual bool runCompressionWindow(CompressionMenus& menus) = 0;
    // The open-file window from folder: the chosen file's path, empty when cancelled.
    virtual std::string runOpenFileWindow(const std::string& folder, const FolderLister& list) = 0;

protected:
    ~WindowToolkit() = default;
};

// The part's one exported function; the part keeps core for its lifetime.
using WindowToolkitEntry = WindowToolkit* (*)(DialogCore* core);
inline constexpr const char* kWindowToolkitEntry = "movaraDialogWindows";
inline constexpr const char* kWindowToolkitFile = "MovaraDialogs.mvs";

// The part, opened on the first call; null when it is missing or does not
// load (the loader's reason in *why).
WindowToolkit* windowToolkit(std::string* why = nullptr);

}  // namespace movara::dialogs
