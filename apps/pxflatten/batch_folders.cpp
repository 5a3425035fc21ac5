/*
 * Makes the folders movies are written into and takes back those left empty. Destination folders
 * stay listed until the destructor runs, while the folders below are counted per movie, so a
 * successful enter needs one leave with the same base and relative path. Both derive their list
 * from foldersOf, and rmdir's refusal of a non-empty folder is what keeps written movies in place.
 */
#include "batch_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pxhost {
namespace {

// base/a, base/a/b for "a/b/c.mov".
std::vector<std::string> foldersOf(const std::string& base, const std::string& relative) {
    // base is joined as it stands, so it must bring its own final '/'. The file name has no slash
    // after it and is left out.
    std::vector<std::string> folders;
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
        if (slash > 0) folders.push_back(base + relative.substr(0, slash));
    return folders;
}

// Makes one folder; *made tells whether it was not there before.
bool makeFolder(const std::string& folder, bool* made, std::string* error) {
    *made = false;
    if (mkdir(folder.c_str(), 0777) == 0) return *made = true;
    // Saved because stat may overwrite errno. A folder already there is a success with *made
    // false, so it is not removed later.
    const int saved = errno;
    struct stat st;
    if (saved == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *error = "cannot make the folder " + folder + ": " +
             (saved == EEXIST ? std::string("a file of that name is not a folder") : std::strerror(saved));
    return false;
}

}  // namespace

BatchFolders::~BatchFolders() {
    // Children go first, since a parent still holding one cannot be removed.
    for (auto it = madeDestination_.rbegin(); it != madeDestination_.rend(); ++it) rmdir(it->c_str());
}

bool BatchFolders::makeDestination(const std::string& dir, std::string* error) {
    std::string path;
    size_t start = 0;
    while (start <= dir.size()) {
        size_t slash = dir.find('/', start);
        if (slash == std::string::npos) slash = dir.size();
        path = dir.substr(0, slash);
        start = slash + 1;
        if (path.empty() || path == "." || path == "..") continue;
        // "out//x/" gives "out", "out/", "out/x" and "out/x/"; the prefixes ending in '/' repeat a
        // folder already handled.
        if (path.back() == '/') continue;
        bool made = false;
        if (!makeFolder(path, &made, error)) return false;
        if (made) madeDestination_.push_back(path);
    }
    return true;
}

bool BatchFolders::enter(const std::string& base, const std::string& relative, std::string* error) {
    const std::vector<std::string> folders = foldersOf(base, relative);
    size_t entered = 0;
    for (; entered < folders.size(); ++entered) {
        bool made = false;
        if (!makeFolder(folders[entered], &made, error)) break;
        if (made) made_[folders[entered]] = true;
        ++inUse_[folders[entered]];
    }
    if (entered == folders.size()) return true;
    // Undo what this movie took, so that a failure leaves no empty folder behind.
    if (entered > 0) leave(base, folders[entered - 1].substr(base.size()) + "/");
    return false;
}

void BatchFolders::leave(const std::string& base, const std::string& relative) {
    const std::vector<std::string> folders = foldersOf(base, relative);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        auto use = inUse_.find(*it);
        if (use == inUse_.end()) continue;
        // With two movies under base/a, the first to end lowers the count to 1 and the folder
        // stays.
        if (--use->second > 0) continue;
        // When rmdir fails the made_ entry remains, so a later leave can try again.
        inUse_.erase(use);
        // Only an empty folder goes: one with a movie or anything else in it stays.
        if (made_.count(*it) && rmdir(it->c_str()) == 0) made_.erase(*it);
    }
}

}  // namespace pxhost
