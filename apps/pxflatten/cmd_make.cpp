// pxflatten make KIND OUT [options]: authors a VR movie of any kind, written
// beside OUT and renamed over it only when complete.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "authoring/authoring.h"
#include "cmd_make_options.h"
#include "commands.h"
#include "host_paths.h"
#include "options.h"
#include "messages.h"
#include "progress.h"

namespace {

// Progress on standard error: a line redrawn in place on a terminal, else
// (with --verbose) a line every tenth of the work.
class MakeProgress {
public:
    // terminal selects between redrawing one line and printing separate lines, and must describe
    // standard error, where update writes.
    explicit MakeProgress(bool terminal) : terminal_(terminal) {}
    ~MakeProgress() { end(); }
    // Clears the line drawn on a terminal.
    void end() {
        // Returns to the start of the line and erases to its end. shown_ is cleared afterwards, so
        // a second call, such as the destructor's, writes nothing until update draws again.
        if (shown_ && terminal_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
    bool update(int64_t done, int64_t total) {
        // False reports the interruption to the code doing the work; runMakeCommand reads the
        // signal again afterwards to choose its message and status.
        if (pxhost::interruptSignal() != 0) return false;
        // A total of 0 or less counts as complete, which also avoids a division by zero.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        // Off a terminal the percentage is rounded down to tens, so 37 becomes 30. Since a
        // repeated step prints nothing, 31 to 39 add no further lines.
        const int step = terminal_ ? percent : percent / 10 * 10;
        if (step == last_) return true;
        last_ = step;
        shown_ = true;
        std::fprintf(stderr,
                     terminal_ ? "\rpxflatten make: %3d%% (%lld of %lld)" : "pxflatten make: %d%% (%lld of %lld)\n",
                     step, (long long)done, (long long)total);
        std::fflush(stderr);
        return true;
    }

private:
    bool terminal_;
    bool shown_ = false;
    // No step equals -1, so the first update prints even at 0%.
    int last_ = -1;
};

}  // namespace

int runMakeCommand(int argc, char** argv) {
    // Help is looked for before parsing, so it works without KIND and OUT; from "--" on, arguments
    // are no longer searched.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            pxmake::printMakeHelp(stdout);
            return kExitOk;
        }
        if (std::strcmp(argv[i], "--help-test") == 0) {
            pxmake::printMakeTestHelp(stdout);
            return kExitOk;
        }
    }
    const pxhost::CommandSpec& command = pxhost::makeCommand();
    pxmake::MakeRequest request;
    std::string error;
    if (!pxmake::parseMakeArguments(argc, argv, &request, &error)) return pxhost::usageError(command, error);
    // Standard output needs the shared output rule for every written file; until
    // make has it, '-' is refused rather than written as a file named '-'.
    if (request.out == "-")
        return pxhost::usageError(command, "OUT '-' (standard output) is not supported by make yet; give the file to write");
    struct stat existing;
    // lstat does not follow links, so even a symbolic link that points nowhere counts as existing.
    // This early test saves the work of making the movie; the commit below checks again, as OUT
    // may appear meanwhile.
    if (request.noClobber && ::lstat(request.out.c_str(), &existing) == 0) {
        pxhost::commandError(command, "cannot write " + request.out + ": it exists, and --no-clobber keeps it (" +
                                          std::to_string(kMfDuplicateFile) + "); nothing was written");
        return kExitRefused;
    }

    // The name is OUT's own with the process id added, such as pano.mov.make-4321. It lies in the
    // same folder, so the final rename stays within one file system.
    const std::string temporary = request.out + ".make-" + std::to_string(::getpid());
    const bool terminal = ::isatty(2) != 0;
    MakeProgress progress(terminal);
    if (!request.quiet && (terminal || request.verbose))
        request.options.progress = [&progress](int64_t done, int64_t total) { return progress.update(done, total); };
    int transparentFiles = 0;
    request.options.note = [&](const std::string& text) {
        // The first note is printed in full and later ones are only counted, for the summary after
        // the writing.
        if (transparentFiles++ > 0) return;
        // Clears the progress line first, so that the message does not run on after it.
        progress.end();
        pxhost::commandError(command, text + " (" + request.backgroundName + "; --background COLOUR for another)");
    };
    // Set before the handlers are installed, so a signal finds the path ready. The pointer belongs
    // to temporary, which must stay unchanged until it is reset to null below.
    pxhost::setInterruptCleanupPath(temporary.c_str());
    pxhost::installInterruptHandlers();
    authoring::Status s = authoring::writeVrMovie(temporary, request.options);
    // The signal is read while the handlers are still installed, and the path is cleared only
    // after they are removed.
    const int signo = pxhost::interruptSignal();
    pxhost::removeInterruptHandlers();
    pxhost::setInterruptCleanupPath(nullptr);
    progress.end();
    if (transparentFiles > 1)
        pxhost::commandError(command, std::to_string(transparentFiles) + " frames had transparent parts, all composited over " +
                                          request.backgroundName);
    // A signal discards the movie even when writing it succeeded, as it may have arrived just at
    // the end.
    if (!s.ok() || signo != 0) {
        ::unlink(temporary.c_str());
        if (signo != 0 || s.code == kMfUserCanceled) {
            pxhost::commandError(command, std::string("interrupted by ") + (signo == SIGTERM ? "SIGTERM" : "SIGINT") +
                                              "; nothing was written");
            // Follows the shell's convention of 128 plus the signal number: 130 for SIGINT and 143
            // for SIGTERM. A cancel without a recorded signal counts as SIGINT.
            return 128 + (signo != 0 ? signo : SIGINT);
        }
        pxhost::commandError(command, "cannot make " + request.out + ": " + s.message + " (" + std::to_string(s.code) +
                                          "); nothing was written");
        return kExitFailure;
    }
    std::string commitError;
    // Without --no-clobber, rename replaces an existing OUT in one step, so a reader sees either
    // the old file or the complete new one.
    const bool committed = request.noClobber ? pxhost::commitTempFileNoReplace(temporary, request.out, commitError)
                                             : std::rename(temporary.c_str(), request.out.c_str()) == 0;
    if (!committed) {
        // errno is turned into text before the unlink below, which could overwrite it.
        if (!request.noClobber) commitError = std::strerror(errno);
        ::unlink(temporary.c_str());
        pxhost::commandError(command, "cannot write " + request.out + ": " + commitError + "; nothing was written");
        return request.noClobber ? kExitRefused : kExitFailure;
    }
    struct stat written;
    // A failing stat only makes the summary show 0 bytes; the movie is already in place and the
    // command still succeeds.
    const long long bytes = ::stat(request.out.c_str(), &written) == 0 ? (long long)written.st_size : 0;
    // The summary stays with --quiet, as flatten's does.
    std::printf("pxflatten make: wrote %s (%s, %lld bytes)\n", request.out.c_str(), pxmake::kindText(request.kind),
                bytes);
    // Several nodes are for viewers and tests; flattening takes one node only.
    if (request.kind == "vrm2" || request.kind == "vrm1")
        pxhost::commandError(command, "note: " + request.out +
                                          " has several nodes, which pxflatten does not flatten (it refuses "
                                          "multi-node movies); it is meant for viewers and tests");
    return kExitOk;
}
