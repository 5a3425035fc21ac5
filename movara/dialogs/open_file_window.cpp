// The interactive open-file window: a folder's sub-folders and the files the
// caller's filter lets through. Double-click a folder to enter it; Open or a
// double-click on a file chooses it.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Return_Button.H>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/dialog_record.h"
#include "dialogs/hooks.h"
#include "files/file_table.h"
#include "movara/host/core.h"

namespace movara::dialogs {
namespace {

struct Listing {
    std::vector<std::string> folders;  // without the trailing '/'
    std::vector<std::string> files;
};

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder's entries; a file is listed when it is a regular file whose name
// fits a FileSpec and the filter does not hide it.
Listing listFolder(const std::string& folder, MfFileFilterProc filter) {
    Listing listing;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return listing;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.size() > 255) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (name[0] != '.') listing.folders.push_back(name);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        MfCatalogInfo info{};
        info.name[0] = uint8_t(name.size());
        std::memcpy(info.name + 1, name.data(), name.size());
        files::fileTypeAndCreator(path, &info.fileType, &info.fileCreator);
        if (filter != nullptr && filter(&info)) continue;
        listing.files.push_back(name);
    }
    ::closedir(dir);
    std::sort(listing.folders.begin(), listing.folders.end());
    std::sort(listing.files.begin(), listing.files.end());
    return listing;
}

std::string startFolder() {
    if (!openFileWindowFolder().empty()) return openFileWindowFolder();
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

void record(const Listing& listing) {
    std::vector<std::string> names;
    for (const std::string& f : listing.folders) names.push_back(f + "/");
    names.insert(names.end(), listing.files.begin(), listing.files.end());
    recordOpenFileWindowListing(std::move(names));
}

bool choose(const std::string& path, MfFileReply* reply) {
    FileSpec spec{};
    if (!fileSpecFromPath(path, &spec)) return false;
    reply->good = 1;
    reply->file = spec;
    return true;
}

std::string parentOf(const std::string& folder) {
    if (folder == "/") return folder;
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return "..";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

struct Chooser {
    Fl_Double_Window* window = nullptr;
    Fl_Box* where = nullptr;
    Fl_Hold_Browser* browser = nullptr;
    MfFileFilterProc filter = nullptr;
    std::string folder;
    std::string folderLabel;
    Listing listing;
    std::string chosen;
    bool done = false;

    void fill() {
        listing = listFolder(folder, filter);
        record(listing);
        browser->clear();
        if (folder != "/") browser->add("../");
        for (const std::string& f : listing.folders) browser->add((f + "/").c_str());
        for (const std::string& f : listing.files) browser->add(f.c_str());
        folderLabel = plainLabel(folder);
        where->label(folderLabel.c_str());
    }

    // Enters a folder or chooses a file; false when nothing is selected.
    void activate(int line) {
        if (line <= 0) return;
        std::string text = browser->text(line);
        if (text == "../") {
            folder = parentOf(folder);
            fill();
        } else if (!text.empty() && text.back() == '/') {
            text.pop_back();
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
    if (Fl::event_clicks() > 0) c->activate(c->browser->value());
}

void openPressed(Fl_Widget*, void* data) {
    auto* c = static_cast<Chooser*>(data);
    c->activate(c->browser->value());
}

void cancelPressed(Fl_Widget*, void* data) { static_cast<Chooser*>(data)->done = true; }

}  // namespace

bool runOpenFileWindow(MfFileFilterProc filter, MfFileReply* reply) {
    if (reply == nullptr) return false;
    reply->good = 0;
    const std::string folder = startFolder();
    if (scriptActive()) {
        const Listing listing = listFolder(folder, filter);
        record(listing);
        ScriptedDialogEvent event;
        if (!nextScriptedEvent(event) || event.itemHit != 1) return false;
        if (std::find(listing.files.begin(), listing.files.end(), event.fileName) == listing.files.end()) return false;
        return choose(folder + "/" + event.fileName, reply);
    }
    if (!realDisplayAvailable() || !isDirectory(folder)) return false;

    Chooser chooser;
    chooser.filter = filter;
    chooser.folder = folder;
    Fl_Double_Window window(420, 340, "Open");
    chooser.window = &window;
    window.callback(cancelPressed, &chooser);
    Fl_Box where(10, 8, 400, 20);
    where.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    where.labelsize(12);
    chooser.where = &where;
    Fl_Hold_Browser browser(10, 32, 400, 260);
    browser.textsize(12);
    browser.callback(browserClicked, &chooser);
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
    chooser.fill();
    window.position((Fl::w() - window.w()) / 2, (Fl::h() - window.h()) / 3);
    window.show();
    while (!chooser.done && window.shown()) Fl::wait();
    window.hide();
    Fl::flush();
    return !chooser.chosen.empty() && choose(chooser.chosen, reply);
}

}  // namespace movara::dialogs
