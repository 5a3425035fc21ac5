// The settings window of the standard compression component: three menus
// (compressor, depth, quality) whose entries the framework chose.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>

#include "windows/windows.h"

namespace movara::windows {
namespace {

// Runs a modal window with three menus and writes the choices back only when OK was pressed. The
// button callbacks just set flags in a WindowState on the stack of runCompressionWindow, whose
// event loop watches them and then hides the window.
struct WindowState {
    bool done = false;
    bool ok = false;
};

void okPressed(Fl_Widget*, void* data) {
    auto* s = static_cast<WindowState*>(data);
    s->ok = true;
    s->done = true;
}

// Leaves ok false, which is how the caller tells cancelling from accepting.
void cancelPressed(Fl_Widget*, void* data) { static_cast<WindowState*>(data)->done = true; }

void fillMenu(Fl_Choice& choice, const dialogs::ChoiceMenu& menu) {
    // Names go through plainLabel so that '@' and '&' in them show as ordinary characters.
    for (const std::string& name : menu.names) choice.add(plainLabel(name).c_str(), 0, nullptr, nullptr, 0);
    choice.value(menu.selected);
    choice.labelsize(12);
    choice.textsize(12);
}

}  // namespace

bool runCompressionWindow(dialogs::CompressionMenus& menus) {
    WindowState state;
    Fl_Double_Window window(320, 170, "Compression Settings");
    window.color(FL_WHITE);
    window.callback(cancelPressed, &state);  // Escape and the close box cancel
    Fl_Choice codec(110, 20, 190, 24, "Compressor:");
    fillMenu(codec, menus.codec);
    Fl_Choice depth(110, 54, 190, 24, "Depth:");
    fillMenu(depth, menus.depth);
    Fl_Choice quality(110, 88, 190, 24, "Quality:");
    fillMenu(quality, menus.quality);
    Fl_Button cancel(150, 132, 70, 24, "Cancel");
    cancel.labelsize(12);
    cancel.callback(cancelPressed, &state);
    Fl_Return_Button ok(230, 132, 70, 24, "OK");
    ok.labelsize(12);
    ok.callback(okPressed, &state);
    // Ends the group that FLTK adds new widgets to. The widgets are locals declared after the
    // window, so they are destroyed before it and it never deletes them itself.
    window.end();
    window.set_modal();
    window.position((Fl::w() - window.w()) / 2, (Fl::h() - window.h()) / 3);
    window.show();
    while (!state.done && window.shown()) Fl::wait();
    window.hide();
    Fl::flush();
    // Returning here leaves the selections in menus as they came in.
    if (!state.ok) return false;
    menus.codec.selected = codec.value();
    menus.depth.selected = depth.value();
    menus.quality.selected = quality.value();
    return true;
}

}  // namespace movara::windows
