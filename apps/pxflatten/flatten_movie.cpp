#include "flatten_movie.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "host_movie.h"
#include "host_paths.h"
#include "messages.h"
#include "movara/host/imaging.h"
#include "movie_reasons.h"
#include "movie_summary.h"
#include "plugin_session.h"
#include "progress.h"

namespace pxhost {
namespace {

// Everything an export needs removed again, whatever way it ends.
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    void keep() { path.clear(); }
};

MovieOutcome outcome(MovieOutcome::Kind kind, int status, MfFourCC movieKind = 0) {
    MovieOutcome o;
    o.kind = kind;
    o.status = status;
    o.movieKind = movieKind;
    return o;
}

}  // namespace

void errorMessage(const std::string& text) { std::fprintf(stderr, "pxflatten: %s\n", text.c_str()); }

MovieOutcome flattenMovie(const std::string& in, const std::string& out, const FlattenRun& run,
                          PluginSession& session) {
    using K = MovieOutcome;
    struct stat inStat;
    if (stat(in.c_str(), &inStat) != 0) {
        errorMessage("cannot read " + in + ": " + std::strerror(errno));
        return outcome(K::kFailed, kExitFailure);
    }
    if (!S_ISREG(inStat.st_mode)) {
        errorMessage("cannot flatten " + in + ": it is not a movie file (not a regular file)");
        return outcome(K::kRefused, kExitRefused);
    }
    struct stat outStat;
    bool outExists = stat(out.c_str(), &outStat) == 0;
    if (samePath(in, out) || (outExists && outStat.st_dev == inStat.st_dev && outStat.st_ino == inStat.st_ino)) {
        errorMessage("cannot write " + out + ": it is the same file as " + in +
                     ", and the movie to flatten is never overwritten; " +
                     (run.batch ? "nothing was written" : "choose another output file"));
        return outcome(K::kRefused, kExitUsage);
    }
    if (outExists && S_ISDIR(outStat.st_mode)) {
        errorMessage("cannot write " + out + ": it is a directory" + (run.batch ? "; nothing was written" : ""));
        return outcome(K::kRefused, kExitUsage);
    }

    HostMovie movie;
    std::string detail;
    int32_t openResult = openHostMovie(in, movie, &detail);
    if (openResult != 0) {
        errorMessage("cannot flatten " + in + ": it is not a movie file: " + describeResultWithCode(openResult) +
                     (detail.empty() ? "" : " (" + detail + ")") + "; nothing was written");
        return outcome(K::kRefused, kExitRefused);
    }
    const MfFourCC movieKind = hostMovieKind(movie.movie());

    bool valid = false;
    int32_t validation = session.validate(movie.movie(), &valid);
    std::string reason = refusalReason(movie.movie());
    if (validation != 0) {
        errorMessage("cannot validate " + in + ": " + describeResultWithCode(validation));
        return outcome(K::kFailed, kExitFailure, movieKind);
    }
    if (!valid || !reason.empty()) {
        if (reason.empty()) reason = "the plug-in cannot export this movie";
        errorMessage("cannot flatten " + in + ": " + reason + "; nothing was written");
        return outcome(K::kRefused, kExitRefused, movieKind);
    }

    const std::string& previewImage = run.changes.previewImage;
    if (!previewImage.empty()) {
        if (access(previewImage.c_str(), R_OK) != 0) {
            errorMessage("cannot read the preview image " + previewImage + ": " + std::strerror(errno));
            return outcome(K::kFailed, kExitUsage, movieKind);
        }
        // The plug-in asks for the image through the open-file dialog; answer it.
        movara::presetOpenFileAnswer(absolutePath(previewImage));
    }

    TempFile temp;
    std::string tempError;
    if (!makeTempFileBeside(out, temp.path, tempError)) {
        errorMessage("cannot write beside " + out + ": " + tempError);
        return outcome(K::kFailed, kExitFailure, movieKind);
    }
    FileSpec destination;
    int32_t specResult = fileSpecForPath(temp.path, &destination);
    if (specResult != 0) {
        errorMessage("cannot name the output file " + temp.path + ": " + describeResultWithCode(specResult));
        return outcome(K::kFailed, kExitFailure, movieKind);
    }

    beginProgress(!run.quiet && isatty(STDERR_FILENO));
    setInterruptCleanupPath(temp.path.c_str());
    int32_t result = session.setProgressProc(progressCallback, 0);
    if (result == 0 && interruptSignal() == 0) result = session.exportToFile(destination, movie.movie());
    // The handlers stay until the temporary file is gone or has become OUT.
    if (!previewImage.empty()) movara::clearOpenFileAnswer();

    if (int signo = interruptSignal()) {
        errorMessage(std::string("interrupted by ") + (signo == SIGINT ? "SIGINT" : "SIGTERM") + "; " + out +
                     (outExists ? " is as it was" : " was not written"));
        return outcome(K::kInterrupted, 128 + signo, movieKind);
    }
    if (result != 0) {
        std::string text = "could not flatten " + in + ": " + describeResultWithCode(result);
        if (result == kMfUserCanceled && !previewImage.empty())
            text += "; the preview image " + previewImage +
                    " was not accepted (no image importer reads a file of that name)";
        errorMessage(text + "; " + out + (outExists ? " is as it was" : " was not written"));
        int status = exitStatusForResult(result);
        return outcome(status == kExitRefused ? K::kRefused : K::kFailed, status, movieKind);
    }
    struct stat tempStat;
    if (stat(temp.path.c_str(), &tempStat) != 0 || tempStat.st_size == 0) {
        errorMessage("could not flatten " + in + ": the plug-in wrote nothing");
        return outcome(K::kFailed, kExitFailure, movieKind);
    }
    std::string commitError;
    if (!commitTempFile(temp.path, out, outExists ? &outStat : nullptr, commitError)) {
        errorMessage("cannot replace " + out + ": " + commitError + "; " + out +
                     (outExists ? " is as it was" : " was not written"));
        return outcome(K::kFailed, kExitFailure, movieKind);
    }
    temp.keep();
    setInterruptCleanupPath(nullptr);

    if (!run.quiet) {
        if (run.batch)
            std::printf("pxflatten: flattened %s into %s (%s)\n", in.c_str(), out.c_str(), kindName(movieKind).c_str());
        else
            printFlattenSummary(out, in, reserveAttempts());
        std::fflush(stdout);
    }
    return outcome(K::kFlattened, kExitOk, movieKind);
}

}  // namespace pxhost
