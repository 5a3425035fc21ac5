/*
 * Stages output in a temporary file, so that the target changes only at commit. begin resolves the
 * target, creates the temporary file and registers it for removal on an interrupting signal; the
 * caller then fills the file at tempPath(). commit renames it over the target or copies it to
 * standard output, and discard unlinks it. A non-empty temp_ means a temporary file is still
 * owned.
 */
#include "output/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "output/host_paths.h"
#include "progress/progress.h"

namespace pxhost {

bool OutputFile::begin(const std::string& out, bool allowStdout, std::string* error) {
    // An object can be begun again: the temporary file of an earlier begin goes before target_ is
    // overwritten.
    discard();
    refusedAsUsage_ = false;
    if (out == "-" && !allowStdout) return *error = "standard output is not a file this command writes", false;
    std::string why;
    if (!resolveOutputTarget(out, target_, &why)) return *error = why, false;
    if (target_.kind == OutputTarget::kSpecial) {
        refusedAsUsage_ = true;
        *error = "it is " + target_.special + ", not a regular file, and only regular files are replaced";
        return false;
    }
    std::string temp;
    if (toStdout()) {
        if (::isatty(STDOUT_FILENO)) {
            refusedAsUsage_ = true;
            *error = "standard output is a terminal; give a file name or redirect it";
            return false;
        }
        const char* dir = std::getenv("TMPDIR");
        const std::string base = dir != nullptr && *dir ? dir : "/tmp";
        if (!makeTempFileBeside(base + "/pxflatten-stdout", temp, why))
            return *error = "cannot make a temporary file in " + base + ": " + why, false;
    } else if (!makeTempFileBeside(target_.path, temp, why)) {
        return *error = "cannot write beside " + target_.path + ": " + why, false;
    }
    temp_ = temp;
    // The path is copied there, so changing temp_ later does not withdraw it; commit and discard
    // have to clear it themselves.
    setInterruptCleanupPath(temp_.c_str());
    return true;
}

bool OutputFile::commit(std::string* error, bool noClobber) {
    if (temp_.empty()) return *error = "nothing was written", false;
    bool ok = false;
    std::string why;
    if (toStdout()) {
        ok = copyFileToDescriptor(temp_, STDOUT_FILENO);
        if (!ok) why = stdoutFailure(errno);
        if (ok) discard();
    } else {
        // Without noClobber, permissions come from the stat taken in begin; a new file passes null
        // and gets what the umask allows.
        const bool replaces = target_.kind == OutputTarget::kExisting;
        ok = noClobber ? commitTempFileNoReplace(temp_, target_.path, why)
                       : commitTempFile(temp_, target_.path, replaces ? &target_.existing : nullptr, why);
        if (ok) {
            // The temporary name is used up, so both records of it are dropped and the
            // destructor's discard does nothing.
            setInterruptCleanupPath(nullptr);
            temp_.clear();
        }
    }
    if (!ok) {
        *error = why;
        discard();
    }
    return ok;
}

void OutputFile::discard() {
    if (temp_.empty()) return;
    setInterruptCleanupPath(nullptr);
    ::unlink(temp_.c_str());
    temp_.clear();
}

bool copyFileToDescriptor(const std::string& path, int out) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // SIGPIPE held off: a closed reader shows as EPIPE, and the signal it
    // leaves pending is taken here, so that it does not end the program later.
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    char buffer[1 << 16];
    bool ok = true;
    int error = 0;
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            error = errno;
            break;
        }
        // A pipe may take less than it is offered: if 4096 of 65536 bytes go out, the next write
        // starts at offset 4096 with 61440 left.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                error = w < 0 ? errno : EIO;
            } else {
                done += w;
            }
        }
    }
    if (error == EPIPE) {
        const struct timespec none = {0, 0};
        // Has to run before the old mask is restored, or the pending SIGPIPE would be delivered
        // then. The zero timeout makes it return at once when none is left.
        while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(in);
    // Set last, because the calls above may change errno and commit builds its message from it.
    errno = error;
    return ok;
}

std::string stdoutFailure(int error) {
    if (error == EPIPE) return "standard output was closed before the whole movie was read (a broken pipe)";
    return std::string(std::strerror(error));
}

}  // namespace pxhost
