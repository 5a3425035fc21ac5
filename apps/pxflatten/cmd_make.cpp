// pxflatten make KIND OUT [options]: authors a VR movie of any kind, by the
// rule of every output (output_file.h): OUT or '-' for standard output.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "authoring/authoring.h"
#include "cmd_make_options.h"
#include "commands.h"
#include "messages.h"
#include "output_file.h"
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

    const bool terminal = ::isatty(2) != 0;
    MakeProgress progress(terminal);
    const bool shown = !request.quiet && (terminal || request.verbose);
    // Always asked, so that an interruption stops the work at the next tile or view.
    request.options.progress = [&progress, shown](int64_t done, int64_t total) {
        if (pxhost::interruptSignal() != 0) return false;
        return !shown || progress.update(done, total);
    };
    // The handlers first: the temporary file is theirs to remove from its creation on.
    pxhost::installInterruptHandlers();
    struct Handlers {
        ~Handlers() { pxhost::removeInterruptHandlers(); }
    } handlers;
    pxhost::OutputFile output;
    if (!output.begin(request.out, true, &error)) {
        std::fprintf(stderr, "pxflatten make: cannot write %s: %s; nothing was written\n", request.out.c_str(),
                     error.c_str());
        return output.refusedAsUsage() ? kExitUsage : kExitFailure;
    }
    authoring::Status s = authoring::writeVrMovie(output.tempPath(), request.options);
    progress.end();
    // A signal that came after the last step still wins: nothing is committed.
    if (const int signo = pxhost::interruptSignal()) {
        output.discard();
        std::fprintf(stderr, "pxflatten make: interrupted by %s; nothing was written\n",
                     signo == SIGINT ? "SIGINT" : signo == SIGTERM ? "SIGTERM" : "a signal");
        return 128 + signo;
    }
    if (!s.ok()) {
        std::fprintf(stderr, "pxflatten make: cannot make %s: %s (%d); nothing was written\n", request.out.c_str(),
                     s.message.c_str(), int(s.code));
        return kExitFailure;
    }
    if (!output.commit(&error)) {
        std::fprintf(stderr, "pxflatten make: cannot write %s: %s; nothing was written\n",
                     output.toStdout() ? "standard output" : request.out.c_str(), error.c_str());
        return kExitFailure;
    }
    if (!request.quiet) {
        if (output.toStdout())
            std::fprintf(stderr, "pxflatten make: wrote a %s movie to standard output\n", request.kind.c_str());
        else
            std::printf("wrote %s (%s)\n", request.out.c_str(), request.kind.c_str());
    }
    return kExitOk;
}
