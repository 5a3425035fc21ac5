/*
 * Creates the folders on an output's path one level at a time, and can report which ones it made.
 * That list holds only folders whose mkdir succeeded here, parents first, so removeEmptyFolders
 * walks it backwards and leaves folders that were already there alone.
 */
#include "output/output_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pxhost {
namespace {

bool makeFolder(const std::string& folder, std::string* error, std::vector<std::string>* made) {
    if (mkdir(folder.c_str(), 0777) == 0) {
        if (made != nullptr) made->push_back(folder);
        return true;
    }
    // Kept because the stat below overwrites errno.
    const int saved = errno;
    struct stat st;
    if (saved == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *error = "cannot make the folder " + folder + ": " +
             (saved == EEXIST ? std::string("a file of that name is not a folder") : std::strerror(saved));
    return false;
}

}  // namespace

bool makeFolders(const std::string& dir, std::string* error, std::vector<std::string>* made) {
    // "a/b/c" tries "a", "a/b", then "a/b/c", where slash is npos and substr takes the whole path.
    // Starting at 1 skips the root slash.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        // Skips prefixes that name no new folder, such as "a/" out of "a//b", or "a/..".
        if (!part.empty() && part.back() != '/' && part != "." && part != ".." &&
            part.compare(part.size() >= 3 ? part.size() - 3 : 0, 3, "/..") != 0 && !makeFolder(part, error, made))
            return false;
        if (slash == std::string::npos) return true;
    }
}

bool makeParentFolders(const std::string& base, const std::string& relative, std::string* error,
                       std::vector<std::string>* made) {
    const size_t last = relative.rfind('/');
    return last == std::string::npos || makeFolders(base + relative.substr(0, last), error, made);
}

void removeEmptyFolders(const std::vector<std::string>& made) {
    // rmdir removes a folder only while it is empty.
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}

bool createRemakingFolder(const std::string& folder, const std::function<bool()>& create,
                          const std::function<bool()>& remake) {
    if (create()) return true;
    struct stat st;
    // errno is that of the failed stat here; if the folder exists, create failed for another
    // reason and is not retried.
    if (stat(folder.c_str(), &st) == 0 || errno != ENOENT || !remake()) return false;
    return create();
}

}  // namespace pxhost
