// pxflatten make KIND OUT [options]: authors a VR movie of any kind, by the
// rule of every output (output_file.h): OUT or '-' for standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "authoring/authoring.h"
#include "authoring/tours.h"
#include "common/messages.h"
#include "common/refusal.h"
#include "make/make_command.h"
#include "make/make_options.h"
#include "options/options.h"
#include "output/host_paths.h"
#include "output/output_file.h"
#include "progress/progress.h"

namespace {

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

// --help or --help-test, printed; false when neither is asked.
bool printedHelp(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            pxmake::printMakeHelp(stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--help-test") == 0) {
            pxmake::printMakeTestHelp(stdout);
            return true;
        }
    }
    return false;
}

using pxhost::Refusal;
using pxhost::Refused;

Refusal failed(int status, const std::string& sentence) {
    return pxhost::refusal(Refusal::kFailed, status, 0, sentence);
}

// The request from the command line; an existing OUT with -n is refused here.
Refused readRequest(int argc, char** argv, pxmake::MakeRequest& request) {
    std::string error;
    if (!pxmake::parseMakeArguments(argc, argv, &request, &error))
        return pxhost::refusal(Refusal::kRefused, kExitUsage, 0, error);
    struct stat existing;
    if (request.noClobber && request.out != "-" && ::lstat(request.out.c_str(), &existing) == 0)
        return pxhost::refusal(Refusal::kRefused, kExitRefused, kMfDuplicateFile,
                               "cannot write " + request.out + ": it exists, and --no-clobber keeps it (" +
                                   std::to_string(kMfDuplicateFile) + "); nothing was written");
    return {};
}

// The movie written into the output's temporary file, with progress, and a
// note for the frames whose transparent parts were composited.
Refused author(const pxhost::CommandSpec& command, pxmake::MakeRequest& request, pxhost::OutputFile& output) {
    const bool terminal = ::isatty(2) != 0;
    MakeProgress progress(terminal);
    const bool shown = !request.quiet && (terminal || request.verbose);
    // Always asked, so that an interruption stops the work at the next tile or view.
    request.options.progress = [&progress, shown](int64_t done, int64_t total) {
        if (pxhost::interruptSignal() != 0) return false;
        return !shown || progress.update(done, total);
    };
    int transparentFiles = 0;
    // The callbacks point into this frame: the request forgets them when it ends.
    struct Forget {
        pxmake::MakeRequest& request;
        ~Forget() {
            request.options.progress = nullptr;
            request.options.note = nullptr;
        }
    } forget{request};
    request.options.note = [&](const std::string& text) {
        if (transparentFiles++ > 0) return;
        progress.end();
        pxhost::commandError(command, text + " (" + request.backgroundName + "; --background COLOUR for another)");
    };
    std::string error;
    if (!output.begin(request.out, true, &error))
        return failed(output.refusedAsUsage() ? kExitUsage : kExitFailure,
                      "cannot write " + request.out + ": " + error + "; nothing was written");
    authoring::Status s;
    if (!request.tourFile.empty()) {
        authoring::Tour tour;
        s = authoring::readTourFile(request.tourFile, &tour);
        if (s.ok()) s = authoring::writeTourMovie(output.tempPath(), tour, request.options);
    } else {
        s = authoring::writeVrMovie(output.tempPath(), request.options);
    }
    progress.end();
    if (transparentFiles > 1)
        pxhost::commandError(command, std::to_string(transparentFiles) +
                                          " frames had transparent parts, all composited over " +
                                          request.backgroundName);
    // A signal that came after the last step still wins: nothing is committed.
    if (const int signo = pxhost::interruptSignal()) {
        output.discard();
        return pxhost::refusal(
            Refusal::kInterrupted, 128 + signo, kMfUserCanceled,
            std::string("interrupted by ") + (signo == SIGTERM ? "SIGTERM" : "SIGINT") + "; nothing was written");
    }
    if (!s.ok())
        return failed(kExitFailure, "cannot make " + request.out + ": " + s.message + " (" + std::to_string(s.code) +
                                        "); nothing was written");
    return {};
}

// The temporary file becomes OUT (or goes to standard output), with the summary.
Refused commitMovie(const pxhost::CommandSpec& command, const pxmake::MakeRequest& request,
                    pxhost::OutputFile& output) {
    struct stat written;
    const long long bytes = ::stat(output.tempPath().c_str(), &written) == 0 ? (long long)written.st_size : 0;
    std::string error;
    if (!output.commit(&error, request.noClobber))
        return failed(request.noClobber && !output.toStdout() ? kExitRefused : kExitFailure,
                      "cannot write " + std::string(output.toStdout() ? "standard output" : request.out) + ": " +
                          error + "; nothing was written");
    // The summary stays with --quiet, as flatten's does (on standard error when the movie went to standard output).
    std::fprintf(output.toStdout() ? stderr : stdout, "pxflatten make: wrote %s (%s, %lld bytes)\n",
                 output.toStdout() ? "standard output" : request.out.c_str(), pxmake::kindText(request.kind), bytes);
    // VR 1.0 movies of several nodes are for viewers and tests: flattening refuses them.
    if (request.kind == "vrm1")
        pxhost::commandError(command, "note: " + request.out +
                                          " has several nodes, which pxflatten does not flatten (it refuses "
                                          "VR 1.0 movies of several nodes); it is meant for viewers and tests");
    return {};
}

}  // namespace

int runMakeCommand(int argc, char** argv) {
    if (printedHelp(argc, argv)) return kExitOk;
    const pxhost::CommandSpec& command = pxhost::makeCommand();
    pxmake::MakeRequest request;
    if (Refused r = readRequest(argc, argv, request)) {
        if (r->status == kExitUsage) return pxhost::usageError(command, r->sentence);
        pxhost::commandError(command, r->sentence);
        return r->status;
    }
    // The handlers first: the temporary file is theirs to remove from its creation on.
    pxhost::installInterruptHandlers();
    struct Handlers {
        ~Handlers() { pxhost::removeInterruptHandlers(); }
    } handlers;
    pxhost::OutputFile output;
    Refused r = author(command, request, output);
    if (!r) r = commitMovie(command, request, output);
    if (!r) return kExitOk;
    pxhost::commandError(command, r->sentence);
    return r->status;
}
