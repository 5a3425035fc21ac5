#include "output/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "movara/host/core.h"
#include "output/output_file.h"

namespace pxhost {
namespace {

// Resolves the directory and keeps the last component, so that a target that
// does not exist yet still compares.
std::string resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) != nullptr) return buffer;
    if (realpath(directoryOf(path).c_str(), buffer) != nullptr) return std::string(buffer) + "/" + baseNameOf(path);
    return absolutePath(path);
}

// The permissions of the file replaced, or those the umask gives a new file.
mode_t finalMode(const struct stat* replaced) {
    if (replaced != nullptr) return replaced->st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return path;
    return std::string(buffer) + "/" + path;
}

bool samePath(const std::string& a, const std::string& b) { return resolvedPath(a) == resolvedPath(b); }

void removeTempFilesBeside(const std::string& target, time_t since) {
    std::string base = baseNameOf(target);
    if (base.size() > 200) base.resize(200);
    const std::string prefix = "." + base + ".", suffix = ".part", folder = directoryOf(target);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && st.st_mtime >= since)
            unlink(path.c_str());
    }
    closedir(dir);
}

bool makeTempFileBeside(const std::string& target, std::string& tempPath, std::string& error) {
    // ".NAME.XXXXXX.part": hidden, unique, recognisable as unfinished, and
    // within the 255 bytes of a FileSpec name.
    std::string base = baseNameOf(target);
    if (base.size() > 200) base.resize(200);
    const std::string suffix = ".part";
    std::string pattern = directoryOf(target) + "/." + base + ".XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemps(name.data(), int(suffix.size()));
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // From the start the file has the permissions OUT will have: never more
    // open than OUT while it is being written.
    struct stat existing;
    const bool replaces = stat(target.c_str(), &existing) == 0;
    if (fchmod(fd, finalMode(replaces ? &existing : nullptr)) != 0) {
        error = std::strerror(errno);
        close(fd);
        unlink(name.data());
        return false;
    }
    close(fd);
    tempPath = absolutePath(name.data());
    return true;
}

CreatedNoMoreOpenThan::CreatedNoMoreOpenThan(const std::string& path) {
    struct stat st;
    previous_ = umask(0);
    umask(stat(path.c_str(), &st) == 0 ? (previous_ | (~st.st_mode & 0777)) : previous_);
}

CreatedNoMoreOpenThan::~CreatedNoMoreOpenThan() { umask(previous_); }

bool commitTempFile(const std::string& tempPath, const std::string& target, const struct stat* replaced,
                    std::string& error) {
    const mode_t mode = finalMode(replaced);
    // The rename makes the switch atomic: readers see the old OUT or the whole
    // new one. Like cp, no flush to the disk is forced (it would cost several
    // times the export itself on large movies).
    if (chmod(tempPath.c_str(), mode) != 0 || rename(tempPath.c_str(), target.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool commitTempFileNoReplace(const std::string& tempPath, const std::string& target, std::string& error) {
    mode_t mask = umask(0);
    umask(mask);
    // A hard link never replaces an existing name; the temporary name goes after.
    if (chmod(tempPath.c_str(), 0666 & ~mask) != 0 || link(tempPath.c_str(), target.c_str()) != 0) {
        error = errno == EEXIST ? "it exists, and --no-clobber keeps it" : std::strerror(errno);
        return false;
    }
    unlink(tempPath.c_str());
    return true;
}

bool readWholeFile(const std::string& path, long maxSize, std::vector<uint8_t>& bytes, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (long(bytes.size() + n) > maxSize) {
            std::fclose(file);
            error = "the file is too large";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "read error";
        return false;
    }
    return true;
}

bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string& error) {
    OutputFile output;
    if (!output.begin(path, false, &error)) return false;
    const int fd = open(output.tempPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = fd >= 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (ok && size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
            ok = false;
        else
            bytes += written, size -= size_t(written);
    }
    if (!ok) error = std::strerror(errno);
    if (fd >= 0 && close(fd) != 0 && ok) ok = false, error = std::strerror(errno);
    return ok && output.commit(&error);
}

int32_t fileSpecForPath(const std::string& path, FileSpec* spec) {
    return movara::fileSpecFromPath(absolutePath(path), spec) ? 0 : kMfBadName;
}

}  // namespace pxhost
