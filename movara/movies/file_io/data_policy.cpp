/*
 * Decides whether a path named by a movie may be read, and opens it if so. openDataFile normalizes
 * the path as text, resolves it, handles the movie's own file separately, and otherwise picks the
 * root folder that holds it: one the host allowed or the movie's own folder. It then opens the
 * file from that root twice and compares the results. checkMovieDataReferences runs this ahead of
 * the reads by way of the descriptor cache. The allowed folders are one process-wide list under
 * gFoldersLock, copied by openDataFile so that no file is opened under the lock.
 */
#include "movies/file_io/data_policy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/handle_guard.h"
#include "base/open_beneath.h"
#include "movara/host/movies.h"
#include "movies/atom_io/atom_io.h"
#include "movies/file_io/data_files.h"

namespace movara::movies {
namespace {

std::mutex gFoldersLock;
std::vector<std::string> gAllowedFolders;  // canonical, without a trailing '/'

// The path must exist to resolve. On failure out is untouched and errno tells the caller why.
bool canonical(const std::string& path, std::string& out) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) == nullptr) return false;
    out = buffer;
    return true;
}

// "/a/b.mov" gives "/a", "/b.mov" gives "/", and a bare name gives ".".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An absolute path with "." and empty components dropped and ".." taken
// back textually; links are never followed below a root, so the text is what
// the walk from the root opens.
std::string lexicallyNormal(const std::string& path) {
    // "/a/./b//../c" collects a and b, drops b at the "..", adds c and yields "/a/c". A ".." with
    // nothing left to drop is ignored, so "/../x" becomes "/x".
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The '/' after the prefix must match too, or "/data" would take in "/database/x". A folder is not
// inside itself, and folder must carry no trailing '/' unless it is the root.
bool inside(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Valid only when inside holds for the same pair: "/a/b/c" below "/a" is "b/c". The root's name is
// itself the slash, so only one character is skipped there.
std::string below(const std::string& path, const std::string& folder) {
    return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

// Pseudo file systems whose "regular" files are the machine's state.
bool systemTree(const std::string& path) {
    return inside(path, "/proc") || inside(path, "/sys") || inside(path, "/dev");
}

bool systemFileSystem(int fd) {
    struct statfs fs {};
    // A file system that cannot be identified counts as a system one, so the file is refused. This
    // test looks at the opened file and so also finds pseudo file systems mounted outside the
    // trees systemTree knows by name.
    if (fstatfs(fd, &fs) != 0) return true;
    switch (fs.f_type) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case SECURITYFS_MAGIC:
        case TRACEFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case EFIVARFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

// Returns -1 so that callers can pass it on as their descriptor. Both outputs are optional.
int refuse(MfResult* err, std::string* reason, const std::string& text, MfResult code = kMfInvalidDataRef) {
    if (err) *err = code;
    if (reason) *reason = text;
    return -1;
}

MfResult openFailure(int error) {
    // ENOTDIR means that a component on the way is not a folder, so the named file cannot exist
    // either.
    if (error == ENOENT || error == ENOTDIR) return kMfFileNotFound;
    if (error == EACCES || error == EPERM) return kMfPermission;
    return kMfInvalidDataRef;
}

struct Root {
    std::string folder;
    // False only for the movie's own folder, for which openDataFile applies its strict rules.
    bool allowed;  // named by the host: links and mounts inside it are its business
};

// The movie's own file, reopened after its first descriptor was closed: a
// regular file that is still the one the movie was read from.
int openOwnFile(const Movie& movie, const std::string& path, MfResult* err, std::string* reason) {
    // Opens movie.path; path serves only for the messages. O_NONBLOCK keeps the open from waiting
    // if a FIFO now has that name, until fstat can refuse it.
    base::FileDescriptor fd(::open(movie.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return refuse(err, reason, path + " cannot be opened", openFailure(errno));
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(err, reason, path + " is not a regular file");
    // Device and inode together identify the file, whatever its name. Without a recorded identity
    // there is nothing to compare.
    if (movie.ownFileKnown && (uint64_t(st.st_dev) != movie.ownDevice || uint64_t(st.st_ino) != movie.ownInode))
        return refuse(err, reason, path + " was replaced since the movie was opened");
    return fd.release();
}

}  // namespace

int openDataFile(const Movie& movie, const std::string& path, MfResult* err, std::string* reason) {
    if (path.empty() || path[0] != '/') return refuse(err, reason, path + " is not an absolute path");
    const std::string named = lexicallyNormal(path);
    std::string real;
    const bool resolves = canonical(named, real);
    // Saved at once, before later calls can overwrite errno.
    const int resolveError = resolves ? 0 : errno;
    // Matches the movie's file as written or through a link. It is held to its recorded identity
    // and not to the folder rules below, such as the hard link limit.
    if (!movie.path.empty() && (named == movie.path || (resolves && real == movie.path)))
        return openOwnFile(movie, path, err, reason);
    // Tested before the roots, so that even an allowed "/" does not take in these trees.
    if (systemTree(named) || (resolves && systemTree(real))) return refuse(err, reason, path + " is a system file");

    // The order matters because the first match wins: a file that lies in an allowed folder and in
    // the movie's folder is opened under the looser rules of the allowed one.
    std::vector<Root> roots;
    {
        std::lock_guard<std::mutex> lock(gFoldersLock);
        for (const std::string& folder : gAllowedFolders) roots.push_back({folder, true});
    }
    if (!movie.path.empty()) roots.push_back({folderOf(movie.path), false});
    const std::string ownFolderText =
        movie.path.empty() ? std::string("the allowed folders") : "the movie's folder " + folderOf(movie.path);
    // The path as written, else as resolved (a folder above the root reached
    // through a link): either way what is opened is found from the root down.
    const Root* root = nullptr;
    // With "/link" leading to "/data" and "/data" allowed, "/link/a.dat" matches no root as
    // written, but its resolved form "/data/a.dat" does, and relative becomes "a.dat".
    std::string relative;
    for (const std::string* form : {&named, static_cast<const std::string*>(&real)}) {
        if (form == &real && !resolves) break;
        for (const Root& r : roots)
            if (!root && inside(*form, r.folder)) root = &r, relative = below(*form, r.folder);
        if (root) break;
    }
    if (!root) {
        // A missing file outside the roots is reported as missing, not as out of bounds.
        if (resolveError == ENOENT || resolveError == ENOTDIR)
            return refuse(err, reason, path + " is missing", kMfFileNotFound);
        return refuse(err, reason, path + " lies outside " + ownFolderText);
    }

    // Both opens below start from this one descriptor, so they use the same folder even if its
    // path is renamed in between.
    base::FileDescriptor folder(::open(root->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return refuse(err, reason, path + ": its folder " + root->folder + " cannot be opened", openFailure(errno));
    struct stat top {};
    if (fstat(folder.get(), &top) != 0) return refuse(err, reason, path + " cannot be examined", kMfIOErr);
    const bool strict = !root->allowed;
    const auto failed = [&](int error) {
        if (error == ENOENT || error == ENOTDIR) return refuse(err, reason, path + " is missing", kMfFileNotFound);
        if (error == ELOOP) {
            // Affects only the wording: the link is refused either way, and real tells whether it
            // ends inside the root.
            const bool leadsOut = !resolves || !(inside(real, root->folder));
            return refuse(err, reason,
                          path + (leadsOut ? " lies outside " + ownFolderText + " (through a symbolic link)"
                                           : " is reached through a symbolic link"));
        }
        if (error == EXDEV)
            return refuse(err, reason,
                          path + " lies on another file system than " + root->folder +
                              " (--allow-data-from its folder allows it)");
        return refuse(err, reason, path + " cannot be opened", openFailure(error));
    };
    // First without opening it for reading (a device or FIFO is never opened),
    // then for reading: the same file both times.
    base::FileDescriptor probe(base::openBeneath(folder.get(), relative, O_PATH, strict));
    if (!probe) return failed(errno);
    struct stat first {};
    if (fstat(probe.get(), &first) != 0) return refuse(err, reason, path + " cannot be examined", kMfIOErr);
    if (!S_ISREG(first.st_mode)) return refuse(err, reason, path + " is " + kindOf(first.st_mode));
    // The name may have changed hands since the probe, so the flags again avoid blocking on a FIFO
    // or acquiring a terminal.
    base::FileDescriptor fd(base::openBeneath(folder.get(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, strict));
    if (!fd) return failed(errno);
    struct stat st {};
    // Device and inode must equal those of the probe, or the type check above was made on some
    // other file.
    if (fstat(fd.get(), &st) != 0 || st.st_dev != first.st_dev || st.st_ino != first.st_ino || !S_ISREG(st.st_mode))
        return refuse(err, reason, path + " changed while it was opened");
    if (systemFileSystem(fd.get())) return refuse(err, reason, path + " is a system file");
    // Compares the file actually opened with the root folder, in addition to the EXDEV case of the
    // walk itself.
    if (strict && st.st_dev != top.st_dev)
        return refuse(
            err, reason,
            path + " lies on another file system than " + root->folder + " (--allow-data-from its folder allows it)");
    // A count above 1 means the same file has another name that cannot be located from here. Files
    // in folders the host allowed skip this test.
    if (strict && st.st_nlink > 1)
        return refuse(err, reason,
                      path + " has " + std::to_string(st.st_nlink) + " hard links, and another may lie outside " +
                          ownFolderText + " (--allow-data-from its folder allows it)");
    return fd.release();
}

// Stops at the first failure; descriptors opened up to then stay cached.
MfResult checkMovieDataReferences(Movie& movie, std::string* reason) {
    for (const auto& t : movie.tracks) {
        if (!t->media) continue;
        const Media& m = *t->media;
        for (uint32_t d = 1; d <= m.table.descriptions.size(); ++d) {
            // Only feeds the message; sampleDataPath looks the reference up itself. The value is
            // big-endian, so bytes 0 and 2 give 2.
            const uint16_t ref = m.table.descriptions[d - 1].size() >= 16
                                     ? uint16_t(m.table.descriptions[d - 1][14] << 8 | m.table.descriptions[d - 1][15])
                                     : 0;
            const std::string which = "track " + std::to_string(t->id) + "'s data reference " + std::to_string(ref);
            std::string path;
            if (!sampleDataPath(m, d, path)) {
                // Without samples nothing will be read, so an unnamed file is no failure. A
                // reference that does name a file is still opened below.
                if (m.table.sampleCount == 0) continue;
                if (reason) *reason = which + " names no file this system can read";
                return kMfInvalidDataRef;
            }
            int fd = -1;
            std::string why;
            if (MfResult err = dataFileDescriptor(movie, path, &fd, &why)) {
                if (reason) *reason = which + ": " + why;
                return err;
            }
        }
    }
    return kMfNoErr;
}

// The folder must exist and is stored resolved, because openDataFile compares it as text with
// normalized paths. Allowing it twice lists it twice, which changes nothing as the first match
// wins.
MfResult allowDataFolder(const std::string& folder) {
    std::string resolved;
    if (!canonical(folder, resolved)) return errno == ENOENT ? kMfFileNotFound : kMfIOErr;
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kMfParamErr;
    std::lock_guard<std::mutex> lock(gFoldersLock);
    gAllowedFolders.push_back(resolved);
    return kMfNoErr;
}

// Affects later opens only: descriptors already in a movie's cache go on being used without asking
// the policy.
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
