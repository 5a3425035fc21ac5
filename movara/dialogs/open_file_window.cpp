// The open-file window: a folder's sub-folders and the files the caller's
// filter lets through, listed here and shown by the window part (or answered
// by the dialog script).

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
#include "dialogs/window_toolkit.h"
#include "files/file_table.h"
#include "movara/host/core.h"

namespace movara::dialogs {
namespace {

// Lists one folder at a time and turns a chosen name into a FileSpec. With a script active,
// runOpenFileWindow lists the start folder once and looks the scripted name up in that listing.
// Otherwise it hands the toolkit a callback that lists whichever folder the window asks for. Both
// routes record what they list in the session and finish in choose, which is where reply->good
// becomes 1.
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
        // The length must fit the single length byte of info.name, so 255 is the longest name
        // kept.
        if (name == "." || name == ".." || name.size() > 255) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // stat follows links: a link to a file is listed like the file, and a dangling link is
        // skipped.
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (name[0] != '.') listing.folders.push_back(name);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        // Zeroed first, so the filter sees type and creator 0 for a file that has none stored.
        MfCatalogInfo info{};
        info.name[0] = uint8_t(name.size());
        std::memcpy(info.name + 1, name.data(), name.size());
        files::fileTypeAndCreator(path, &info.fileType, &info.fileCreator);
        if (filter != nullptr && filter(&info)) continue;
        listing.files.push_back(name);
    }
    ::closedir(dir);
    // readdir returns entries in no particular order, so sorting keeps listings repeatable.
    std::sort(listing.folders.begin(), listing.folders.end());
    std::sort(listing.files.begin(), listing.files.end());
    return listing;
}

std::string startFolder() {
    if (!openFileWindowFolder().empty()) return openFileWindowFolder();
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

std::vector<std::string> lines(const Listing& listing) {
    std::vector<std::string> names;
    for (const std::string& f : listing.folders) names.push_back(f + "/");
    names.insert(names.end(), listing.files.begin(), listing.files.end());
    return names;
}

void record(const Listing& listing) { recordOpenFileWindowListing(lines(listing)); }

bool choose(const std::string& path, MfFileReply* reply) {
    FileSpec spec{};
    // Also enters the folder in the directory table, which is what makes the resulting parID
    // resolvable later.
    if (!fileSpecFromPath(path, &spec)) return false;
    reply->good = 1;
    reply->file = spec;
    return true;
}

}  // namespace

bool runOpenFileWindow(MfFileFilterProc filter, MfFileReply* reply) {
    if (reply == nullptr) return false;
    reply->good = 0;
    const std::string folder = startFolder();
    if (scriptActive()) {
        const Listing listing = listFolder(folder, filter);
        record(listing);
        ScriptedDialogEvent event;
        // The event is taken off the script even when its itemHit is not 1 and so counts as a
        // cancel.
        if (!nextScriptedEvent(event) || event.itemHit != 1) return false;
        // The match is against files alone, so naming a sub-folder or a file the filter hid acts
        // as a cancel.
        if (std::find(listing.files.begin(), listing.files.end(), event.fileName) == listing.files.end()) return false;
        return choose(folder + "/" + event.fileName, reply);
    }
    // A true realDisplayAvailable also means the toolkit was loaded, which the unchecked
    // windowToolkit() call below relies on.
    if (!realDisplayAvailable() || !isDirectory(folder)) return false;

    const FolderLister list = [filter](const std::string& shown) {
        const Listing listing = listFolder(shown, filter);
        record(listing);
        return lines(listing);
    };
    const std::string chosen = windowToolkit()->runOpenFileWindow(folder, list);
    return !chosen.empty() && choose(chosen, reply);
}

}  // namespace movara::dialogs
