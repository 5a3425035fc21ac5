// The part's entry: the WindowToolkit the framework asks for, and the display.
#include <X11/Xlib.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "windows/windows.h"

namespace movara::windows {
namespace {

// Connects the framework to the FLTK windows in both directions. movaraDialogWindows stores the
// framework's DialogCore here and hands back a Toolkit, whose methods forward to the functions of
// this namespace; those reach the framework again through core(). It must therefore run before
// anything that calls core().
dialogs::DialogCore* theCore = nullptr;

class Toolkit final : public dialogs::WindowToolkit {
public:
    // The windows:: prefix is needed: the plain name would find this member and call itself
    // without end. The same holds for the two run methods below.
    bool openDisplay() override { return windows::openDisplay(); }
    void buildWindow(MfDialogRecord& dialog) override { buildDialogWindow(dialog); }
    void showWindow(MfDialogRecord& dialog) override { showDialogWindow(dialog); }
    void destroyWindow(MfDialogRecord& dialog) override { destroyDialogWindow(dialog); }
    void redrawWindow(MfDialogRecord& dialog) override { redrawDialogWindow(dialog); }
    void updateWidget(MfControlRecord& item) override { updateItemWidget(item); }
    void placeWidget(MfControlRecord& item) override { placeItemWidget(item); }
    bool waitForHit(MfDialogRecord& dialog) override { return waitForDialogHit(dialog); }
    bool runCompressionWindow(dialogs::CompressionMenus& menus) override {
        return windows::runCompressionWindow(menus);
    }
    std::string runOpenFileWindow(const std::string& folder, const dialogs::FolderLister& list) override {
        return windows::runOpenFileWindow(folder, list);
    }
};

}  // namespace

dialogs::DialogCore& core() { return *theCore; }

bool openDisplay() {
    // Only success is remembered, so a later call after a failure tries again.
    static bool open = false;
    if (open) return true;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    // FLTK ends the process when it cannot open its display, so try first. A
    // busy server can turn a connection away for a moment: try a few times.
    Display* display = nullptr;
    // Five attempts with a pause before each but the first, so the pauses add up to at most 800
    // ms.
    for (int attempt = 0; attempt < 5 && display == nullptr; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        display = XOpenDisplay(name);
    }
    if (display == nullptr) return false;
    // FLTK takes over the connection just made instead of opening a second one, which could fail.
    fl_open_display(display);
    Fl::scheme("gtk+");
    open = true;
    return true;
}

std::string plainLabel(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Doubling makes FLTK show the character itself: A&B becomes A&&B.
        if (c == '@' || c == '&') out.push_back(c);
        out.push_back(c);
    }
    return out;
}

}  // namespace movara::windows

extern "C" __attribute__((visibility("default"))) movara::dialogs::WindowToolkit* movaraDialogWindows(
    movara::dialogs::DialogCore* core) {
    // One Toolkit serves all calls and is not the caller's to delete. A repeated call returns the
    // same object but replaces the core.
    static movara::windows::Toolkit toolkit;
    movara::windows::theCore = core;
    return &toolkit;
}
