// The interactive open-file window: a folder's sub-folders and the files the
// framework's listing lets through. Double-click a folder to enter it; Open or
// a double-click on a file chooses it.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Return_Button.H>

#include "windows/windows.h"

namespace movara::windows {
namespace {

// Lets the user walk through folders and returns the path of the chosen file, or an empty string
// when the window is cancelled. Chooser holds the current folder and the widgets; the callbacks
// pass the selected line to activate, which either moves to another folder and refills the list or
// stores the path and ends the loop in runOpenFileWindow. A trailing slash is what tells folder
// lines from file lines.
std::string parentOf(const std::string& folder) {
    if (folder == "/") return folder;
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return "..";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

struct Chooser {
    Fl_Box* where = nullptr;
    Fl_Hold_Browser* browser = nullptr;
    const dialogs::FolderLister* list = nullptr;
    std::string folder;
    // FLTK's label() keeps the pointer without copying the text, so the escaped string must live
    // as long as the box shows it.
    std::string folderLabel;
    std::string chosen;
    bool done = false;

    void fill() {
        const std::vector<std::string> names = (*list)(folder);
        browser->clear();
        // The root has no parent to go to, so it gets no such line.
        if (folder != "/") browser->add("../");
        for (const std::string& name : names) browser->add(name.c_str());
        folderLabel = plainLabel(folder);
        where->label(folderLabel.c_str());
    }

    // Enters a folder or chooses a file; nothing when no line is selected.
    void activate(int line) {
        // Browser lines count from 1, and value() gives 0 when nothing is selected.
        if (line <= 0) return;
        // Copied, because fill clears the browser and with it the text this line points to.
        std::string text = browser->text(line);
        if (text == "../") {
            folder = parentOf(folder);
            fill();
        } else if (!text.empty() && text.back() == '/') {
            text.pop_back();
            // The root already ends in a slash: docs/ opened there becomes /docs, while under
            // /home it becomes /home/docs.
            folder = folder == "/" ? "/" + text : folder + "/" + text;
            fill();
        } else {
            chosen = folder + "/" + text;
            done = true;
        }
    }
};

void browserClicked(Fl_Widget*, void* data) {
    auto* c = static_cast<Chooser*>(data);
    // FLTK counts extra clicks, so 0 is a single click, which only selects the line.
    if (Fl::event_clicks() > 0) c->activate(c->browser->value());
}

void openPressed(Fl_Widget*, void* data) {
    auto* c = static_cast<Chooser*>(data);
    c->activate(c->browser->value());
}

void cancelPressed(Fl_Widget*, void* data) { static_cast<Chooser*>(data)->done = true; }

}  // namespace

std::string runOpenFileWindow(const std::string& folder, const dialogs::FolderLister& list) {
    Chooser chooser;
    chooser.list = &list;
    chooser.folder = folder;
    Fl_Double_Window window(420, 340, "Open");
    window.callback(cancelPressed, &chooser);
    Fl_Box where(10, 8, 400, 20);
    where.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    where.labelsize(12);
    chooser.where = &where;
    Fl_Hold_Browser browser(10, 32, 400, 260);
    browser.textsize(12);
    browser.callback(browserClicked, &chooser);
    // Calls back even when the selection did not change; without this the second click of a
    // double-click on a selected line could go unnoticed.
    browser.when(FL_WHEN_RELEASE_ALWAYS);
    chooser.browser = &browser;
    Fl_Button cancel(250, 304, 75, 26, "Cancel");
    cancel.labelsize(12);
    cancel.callback(cancelPressed, &chooser);
    Fl_Return_Button open(335, 304, 75, 26, "Open");
    open.labelsize(12);
    open.callback(openPressed, &chooser);
    window.end();
    window.set_modal();
    // Must follow the setting of where, browser, list and folder, since fill uses all four.
    chooser.fill();
    window.position((Fl::w() - window.w()) / 2, (Fl::h() - window.h()) / 3);
    window.show();
    while (!chooser.done && window.shown()) Fl::wait();
    window.hide();
    Fl::flush();
    return chooser.chosen;
}

}  // namespace movara::windows
