// pxflatten make KIND OUT [options]: authors a VR movie of any kind, written
// beside OUT and renamed over it only when complete.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "authoring/authoring.h"
#include "authoring/tours.h"
#include "cmd_make_options.h"
#include "commands.h"
#include "messages.h"
#include "progress.h"

namespace {

int usageError(const std::string& message) {
    std::fprintf(stderr, "pxflatten make: %s\nRun 'pxflatten make --help' for the options.\n", message.c_str());
    return kExitUsage;
}

// Progress on standard error: a line redrawn in place on a terminal, else
// (with --verbose) a line every tenth of the work.
class MakeProgress {
public:
    explicit MakeProgress(bool terminal) : terminal_(terminal) {}
    ~MakeProgress() { end(); }
    // Clears the line drawn on a terminal.
    void end() {
        if (shown_ && terminal_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
    bool update(int64_t done, int64_t total) {
        if (pxhost::interruptSignal() != 0) return false;
        const int percent = total > 0 ? int(done * 100 / total) : 100;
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
    int last_ = -1;
};

}  // namespace

int runMakeCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            pxmake::printMakeHelp(stdout);
            return kExitOk;
        }
        if (std::strcmp(argv[i], "--help-test") == 0) {
            pxmake::printMakeTestHelp(stdout);
            return kExitOk;
        }
    }
    pxmake::MakeRequest request;
    std::string error;
    if (!pxmake::parseMakeArguments(argc, argv, &request, &error)) return usageError(error);

    const std::string temporary = request.out + ".make-" + std::to_string(::getpid());
    const bool terminal = ::isatty(2) != 0;
    MakeProgress progress(terminal);
    if (!request.quiet && (terminal || request.verbose))
        request.options.progress = [&progress](int64_t done, int64_t total) { return progress.update(done, total); };
    pxhost::setInterruptCleanupPath(temporary.c_str());
    pxhost::installInterruptHandlers();
    authoring::Status s;
    if (!request.tourFile.empty()) {
        authoring::Tour tour;
        s = authoring::readTourFile(request.tourFile, &tour);
        if (s.ok()) s = authoring::writeTourMovie(temporary, tour, request.options);
    } else {
        s = authoring::writeVrMovie(temporary, request.options);
    }
    pxhost::removeInterruptHandlers();
    pxhost::setInterruptCleanupPath(nullptr);
    progress.end();
    if (!s.ok()) {
        ::unlink(temporary.c_str());
        if (s.code == kMfUserCanceled) {
            std::fprintf(stderr, "pxflatten make: interrupted; nothing was written\n");
            return kExitCancelled;
        }
        std::fprintf(stderr, "pxflatten make: cannot make %s: %s (%d); nothing was written\n", request.out.c_str(),
                     s.message.c_str(), int(s.code));
        return kExitFailure;
    }
    if (std::rename(temporary.c_str(), request.out.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        std::fprintf(stderr, "pxflatten make: cannot write %s: %s\n", request.out.c_str(), std::strerror(e));
        return kExitFailure;
    }
    if (!request.quiet) std::printf("wrote %s (%s)\n", request.out.c_str(), request.kind.c_str());
    return kExitOk;
}
