/*
 * Opens a path below a directory in one of two ways. openBeneath hands the whole path to openat2
 * and, only when that ends with ENOSYS, walks the components itself; a caller can also ask for the
 * walk directly. The walk checks all names before it opens any, then opens each one relative to
 * the folder reached so far. Failures travel as -1 with the reason in errno.
 */
#include "base/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/handle_guard.h"

namespace movara::base {
namespace {

// Empty parts are kept so that the walk can refuse them: "a//b" gives "a", "", "b", and "a/" gives
// "a", "". There is at least one part, which parts.back() relies on.
std::vector<std::string> componentsOf(const std::string& relative) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= relative.size()) {
        const size_t slash = relative.find('/', at);
        const size_t end = slash == std::string::npos ? relative.size() : slash;
        parts.push_back(relative.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

bool isLink(int dirfd, const std::string& name) {
    struct stat st {};
    return fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// -1 with errno ENOSYS when the kernel (or a filter in front of it) does not take openat2.
int openWithResolve(int dirfd, const std::string& relative, int flags, bool sameDevice) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = uint64_t(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (sameDevice ? RESOLVE_NO_XDEV : 0);
    const long fd = syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
    // Turned into ENOSYS so that openBeneath falls back to the walk, whose own errno then reaches
    // the caller.
    if (fd < 0 && (errno == EPERM || errno == EINVAL || errno == E2BIG)) errno = ENOSYS;
    if (fd >= 0 && (flags & O_PATH) != 0) {
        // O_PATH | O_NOFOLLOW opens a link at the end as itself.
        struct stat st {};
        if (fstat(int(fd), &st) == 0 && S_ISLNK(st.st_mode)) {
            ::close(int(fd));
            errno = ELOOP;
            return -1;
        }
    }
    return int(fd);
#else
    (void)dirfd, (void)relative, (void)flags, (void)sameDevice;
    errno = ENOSYS;
    return -1;
#endif
}

int walkComponents(int dirfd, const std::string& relative, int flags, bool sameDevice) {
    const std::vector<std::string> parts = componentsOf(relative);
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == "..") return errno = EINVAL, -1;
    struct stat root {};
    if (fstat(dirfd, &root) != 0) return -1;
    FileDescriptor held;  // the folder reached so far (dirfd itself at first)
    int at = dirfd;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        FileDescriptor next(openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // Saved because isLink makes a call that can change errno. With O_DIRECTORY a link
            // fails as ENOTDIR, hence the second look to answer ELOOP.
            const int error = errno;
            errno = isLink(at, parts[i]) ? ELOOP : error;
            return -1;
        }
        struct stat st {};
        if (fstat(next.get(), &st) != 0) return -1;
        if (sameDevice && st.st_dev != root.st_dev) return errno = EXDEV, -1;
        // Closes the previous folder, no longer needed once the next is open. dirfd is never put
        // in held, so it stays open for the caller.
        held = std::move(next);
        at = held.get();
    }
    const int fd = openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // The link test matters for O_PATH, where O_NOFOLLOW opens a link at the end instead of
    // failing.
    if (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode) || (sameDevice && st.st_dev != root.st_dev)) {
        const int error = S_ISLNK(st.st_mode) ? ELOOP : EXDEV;
        ::close(fd);
        return errno = error, -1;
    }
    return fd;
}

}  // namespace

int openBeneath(int dirfd, const std::string& relative, int flags, bool sameDevice, BeneathMethod method) {
    if (relative.empty() || relative[0] == '/') return errno = EINVAL, -1;
    if (method == BeneathMethod::Best) {
        const int fd = openWithResolve(dirfd, relative, flags, sameDevice);
        if (fd >= 0 || errno != ENOSYS) return fd;
    }
    return walkComponents(dirfd, relative, flags, sameDevice);
}

}  // namespace movara::base
