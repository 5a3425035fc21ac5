#include "movies/file_io/data_policy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "movara/host/movies.h"
#include "movies/atom_io/atom_io.h"
#include "movies/file_io/data_files.h"

namespace movara::movies {
namespace {

std::mutex gFoldersLock;
std::vector<std::string> gAllowedFolders;  // canonical, without a trailing '/'

bool canonical(const std::string& path, std::string& out) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) == nullptr) return false;
    out = buffer;
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool inside(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Pseudo file systems whose "regular" files are the machine's state.
bool systemTree(const std::string& path) {
    return inside(path, "/proc") || inside(path, "/sys") || inside(path, "/dev");
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

MfResult refuse(std::string* reason, const std::string& text, MfResult code = kMfInvalidDataRef) {
    if (reason) *reason = text;
    return code;
}

}  // namespace

MfResult checkDataPath(const Movie& movie, const std::string& path, std::string& resolved, std::string* reason) {
    std::string own;
    const bool haveOwn = !movie.path.empty() && canonical(movie.path, own);
    if (!canonical(path, resolved)) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return refuse(reason, path + " is missing", kMfFileNotFound);
        return refuse(reason, path + " cannot be resolved", e == EACCES ? kMfPermission : kMfIOErr);
    }
    // The movie's own file is read wherever it lies (also in a memory file
    // system under /dev); anything else in the system trees never is.
    const bool itself = haveOwn && resolved == own;
    if (!itself && systemTree(resolved)) return refuse(reason, path + " is a system file");
    bool allowed = itself || (haveOwn && inside(resolved, folderOf(own)));
    if (!allowed) {
        std::lock_guard<std::mutex> lock(gFoldersLock);
        for (const std::string& folder : gAllowedFolders)
            if (inside(resolved, folder)) allowed = true;
    }
    if (!allowed)
        return refuse(reason,
                      path + " lies outside " +
                          (haveOwn ? "the movie's folder " + folderOf(own) : std::string("the allowed folders")));
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0) return refuse(reason, path + " is missing", kMfFileNotFound);
    if (!S_ISREG(st.st_mode)) return refuse(reason, path + " is " + kindOf(st.st_mode));
    return kMfNoErr;
}

int openDataFile(const std::string& resolved, MfResult* err) {
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = errno == ENOENT ? kMfFileNotFound : errno == EACCES ? kMfPermission : kMfInvalidDataRef;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (err) *err = kMfInvalidDataRef;
        return -1;
    }
    return fd;
}

MfResult checkMovieDataReferences(const Movie& movie, std::string* reason) {
    for (const auto& t : movie.tracks) {
        if (!t->media) continue;
        const Media& m = *t->media;
        for (uint32_t d = 1; d <= m.table.descriptions.size(); ++d) {
            const uint16_t ref = m.table.descriptions[d - 1].size() >= 16
                                     ? uint16_t(m.table.descriptions[d - 1][14] << 8 | m.table.descriptions[d - 1][15])
                                     : 0;
            const std::string which = "track " + std::to_string(t->id) + "'s data reference " + std::to_string(ref);
            std::string path;
            if (!sampleDataPath(m, d, path)) {
                if (m.table.sampleCount == 0) continue;
                return refuse(reason, which + " names no file this system can read");
            }
            std::string resolved, why;
            if (MfResult err = checkDataPath(movie, path, resolved, &why))
                return refuse(reason, which + ": " + why, err);
        }
    }
    return kMfNoErr;
}

MfResult allowDataFolder(const std::string& folder) {
    std::string resolved;
    if (!canonical(folder, resolved)) return errno == ENOENT ? kMfFileNotFound : kMfIOErr;
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kMfParamErr;
    std::lock_guard<std::mutex> lock(gFoldersLock);
    gAllowedFolders.push_back(resolved);
    return kMfNoErr;
}

void clearAllowedDataFolders() {
    std::lock_guard<std::mutex> lock(gFoldersLock);
    gAllowedFolders.clear();
}

}  // namespace movara::movies

namespace movara {

MfResult allowDataFrom(const std::string& folder) { return movies::allowDataFolder(folder); }

MfResult checkDataReferences(MfMovie movie, std::string* reason) {
    if (!movie) return kMfInvalidMovie;
    return movies::checkMovieDataReferences(*movie, reason);
}

}  // namespace movara
