/*
 * Flattens one movie file into an output file or onto standard output, and reports the result as
 * an outcome with kind, exit status, code and reason. Checks come first: the input, the target,
 * whether the plug-in can export the movie, its present layout and its data references. The
 * plug-in session then exports into a temporary file, which becomes the output or is copied to
 * standard output after the export has succeeded. Progress, the interrupt cleanup path, the preset
 * file answer and the creation time of new movies are state outside the function, so they are set
 * just before the export and most are reset after it.
 */
#include "flatten_movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch_folders.h"
#include "commands.h"
#include "disk_space.h"
#include "file_kind.h"
#include "host_movie.h"
#include "host_paths.h"
#include "messages.h"
#include "movara/host/imaging.h"
#include "movara/host/movies.h"
#include "movie_answers.h"
#include "movie_reasons.h"
#include "movie_summary.h"
#include "output_file.h"
#include "output_target.h"
#include "panovex/movie_kind.h"
#include "plugin_session.h"
#include "streaming_layout.h"

namespace pxhost {
namespace {

// Everything an export needs removed again, whatever way it ends.
struct TempFile {
    // Empty means there is nothing to remove, so an object whose file was never made is harmless
    // to destroy.
    std::string path;
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    // Call this once the file has been moved to its final place; otherwise the destructor would
    // still unlink the old path.
    void keep() { path.clear(); }
};

// The monotonic clock does not jump when the system time is set, so differences between two calls
// are valid durations. The value itself is not a time of day.
double seconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Works on the text alone, without touching the disk: "a/b.mov" gives "a", "/b.mov" gives "/" and
// "b.mov" gives ".". The root case is separate because cutting at position 0 would give an empty
// string.
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A temporary file in $TMPDIR (or /tmp), for OUT '-'.
bool makeTempFileForStdout(std::string& path, std::string& error) {
    // A TMPDIR that is set but empty counts as unset; otherwise the file would land in the root
    // directory.
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir != nullptr && *dir ? dir : "/tmp";
    return makeTempFileBeside(base + "/pxflatten-stdout.mov", path, error);
}

}  // namespace

void errorMessage(const std::string& text) { std::fprintf(stderr, "pxflatten: %s\n", text.c_str()); }

const char* outcomeName(MovieOutcome::Kind kind) {
    switch (kind) {
        case MovieOutcome::kFlattened:
            return "flattened";
        case MovieOutcome::kAlreadyFlattened:
            return "already-flattened";
        case MovieOutcome::kRefused:
            return "refused";
        case MovieOutcome::kFailed:
            return "failed";
        case MovieOutcome::kInterrupted:
            return "interrupted";
    }
    // Reached when kind holds a value outside the cases above. The switch has no default, so a
    // compiler can warn when a new kind is added without a name.
    return "failed";
}

// Runs the checks from cheap to costly and returns at the first that fails, before a temporary
// file exists. Most exits go through finish, which fills in the outcome and prints the reason.
// From the declaration of temp onward, a plain return also removes the unfinished file.
MovieOutcome flattenMovie(const std::string& in, const std::string& out, const FlattenRun& run,
                          PluginSession& session) {
    using K = MovieOutcome;
    MovieOutcome result;
    // A batch worker's lines are printed by the batch, between redraws of its progress line.
    const bool callerPrints = run.progress.pipeFd >= 0;
    const double start = seconds();
    // Captures result by reference and returns a copy, so fields set earlier, such as inBytes and
    // movieKind, go out with a failure too. The message is printed here unless a batch worker is
    // running, where the reason travels in the outcome instead.
    auto finish = [&](K::Kind kind, int status, int32_t code, const std::string& text) {
        result.kind = kind;
        result.status = status;
        result.code = code;
        result.reason = text;
        result.seconds = seconds() - start;
        if (!text.empty() && !callerPrints) errorMessage(text);
        return result;
    };
    ProgressSetup steps;  // until the export starts: only the steps, when verbose
    steps.verbose = run.verbose;
    beginProgress(steps);
    const bool toStdout = out == "-";
    const std::string shownOut = toStdout ? "standard output" : out;

    struct stat inStat;
    if (stat(in.c_str(), &inStat) != 0) {
        // Saved at once because building the message calls library functions that may change
        // errno.
        const int saved = errno;
        return finish(K::kFailed, kExitFailure, saved == ENOENT ? kMfFileNotFound : kMfIOErr,
                      "cannot read " + in + ": " + std::strerror(saved) + " (" +
                          std::to_string(saved == ENOENT ? kMfFileNotFound : kMfIOErr) + ")");
    }
    result.inBytes = uint64_t(inStat.st_size);
    // stat follows symbolic links, so a link to a regular file passes, while a folder, pipe or
    // device stops here before anything tries to parse it.
    if (!S_ISREG(inStat.st_mode))
        return finish(
            K::kRefused, kExitRefused, kMfBadDataFile,
            "cannot flatten " + in + ": it is not a movie file: it is " + specialFileKind(inStat.st_mode) + " (" +
                std::to_string(kMfBadDataFile) + "); nothing was written" +
                (S_ISDIR(inStat.st_mode) ? "; give -r and a folder to write into to flatten the movies in it" : ""));

    OutputTarget target;
    std::string why;
    if (!resolveOutputTarget(out, target, &why))
        return finish(K::kRefused, kExitUsage, kMfBadName,
                      "cannot write " + out + ": " + why + "; nothing was written");
    if (target.kind == OutputTarget::kSpecial)
        return finish(K::kRefused, kExitUsage, kMfParamErr, specialTargetRefusal(out, target));
    if (!toStdout) {
        // Comparing paths is not enough: a hard link has another name but the same device and
        // inode numbers, and writing to it would replace the movie being read.
        const bool same = samePath(in, target.path) ||
                          (target.kind == OutputTarget::kExisting && target.existing.st_dev == inStat.st_dev &&
                           target.existing.st_ino == inStat.st_ino);
        if (same)
            return finish(K::kRefused, kExitUsage, kMfDuplicateFile,
                          "cannot write " + out + ": it is the same file as " + in +
                              ", and the movie to flatten is never overwritten; " +
                              (run.batch ? "nothing was written" : "choose another output file"));
        // An early answer that spares the export. The file may still appear while the export runs,
        // so noClobber is looked at again when the temporary file is committed.
        if (run.noClobber && target.kind == OutputTarget::kExisting)
            return finish(K::kRefused, kExitRefused, kMfDuplicateFile,
                          "cannot write " + out + ": it exists, and --no-clobber keeps it (" +
                              std::to_string(kMfDuplicateFile) + "); nothing was written");
    }
    const bool outExists = target.kind == OutputTarget::kExisting;
    // The closing words for later failures. They hold up to the commit, since until then the
    // export writes to the temporary file and not to OUT.
    const std::string asItWas =
        toStdout ? "nothing was written" : out + (outExists ? " is as it was" : " was not written");

    verboseStep("reading " + in);
    HostMovie movie;
    std::string detail;
    int32_t openResult = openHostMovie(in, movie, &detail);
    if (openResult != 0) {
        // A movie past a limit is a movie: only other failures call the file something else.
        const bool pastLimit = openResult == kMfLimitExceeded;
        // Left empty for a movie past a limit, which also lets the detail from opening into the
        // message below. When a lookalike is found, that detail is dropped, because the kind of
        // file explains more.
        std::string looks = pastLimit ? "" : lookalikeKind(in);
        std::string text = "cannot flatten " + in + (pastLimit ? "" : ": it is not a movie file");
        if (!looks.empty()) text += ": it looks like " + looks;
        text += ": " + describeResultWithCode(openResult);
        if (looks.empty() && !detail.empty()) text += " (" + detail + ")";
        text += "; nothing was written";
        // A photo is what make turns into a VR movie.
        if (looks == "a JPEG image" || looks == "a PNG image" || looks == "a TIFF image")
            text += "; 'pxflatten make vrp2 OUT --image " + in + "' makes a VR panorama of a photo";
        return finish(K::kRefused, kExitRefused, openResult, text);
    }
    result.movieKind = hostMovieKind(movie.movie());

    bool valid = false;
    // Two separate results: a nonzero code means the validation itself could not be done and is a
    // failure, while valid being false is a verdict on the movie and leads to a refusal.
    int32_t validation = session.validate(movie.movie(), &valid);
    if (validation != 0)
        return finish(K::kFailed, kExitFailure, validation,
                      "cannot validate " + in + ": " + describeResultWithCode(validation));
    MovieAnswer answer = answerMovie(session, movie.movie());
    // A failure the export would meet (not a refusal) is left to the export, which reports it.
    if (!valid || (!answer.exportable && answer.refused)) {
        // The comma joins both assignments into the one statement under the if, so the code is
        // replaced together with the reason and a reason from the plug-in keeps its own code.
        if (answer.reason.empty())
            answer.reason = "the plug-in cannot export this movie", answer.code = kMfInvalidMovie;
        // A movie of another kind, such as an ordinary video: say what it looks like.
        if (answer.kind == 0) answer.reason = notVrReason(answer.reason, in);
        return finish(K::kRefused, kExitRefused, answer.code,
                      "cannot flatten " + in + ": " + answer.reason + " (" + std::to_string(answer.code) +
                          "); nothing was written");
    }
    verboseStep("it is a " + kindName(result.movieKind) + " that the plug-in can flatten");

    if (!run.force) {
        // The preview setting is part of the question, so the same file can count as ready in one
        // run and not in another.
        StreamingLayout layout = streamingLayout(in, movie.movie(), run.wantPreview);
        if (layout.ready) {
            std::string note =
                in + " is already laid out for streaming (movie resource first, VR samples first" +
                std::string(run.wantPreview && panovex::takesPreview(result.movieKind) ? ", preview present" : "") +
                ")";
            if (toStdout) {
                // Whoever reads standard output expects a movie, so the input is passed through
                // unchanged instead of being skipped.
                if (!copyFileToDescriptor(in, STDOUT_FILENO))
                    return finish(K::kFailed, kExitFailure, kMfIOErr,
                                  "cannot write standard output: " + stdoutFailure(errno));
                note += "; copied to standard output as it is";
            } else {
                note += "; nothing was written; give --force to flatten it again";
            }
            // Filled in by hand because finish would print the note as an error. It goes to
            // standard output, except when the movie's bytes went there; then it goes to standard
            // error so as not to end up inside the movie.
            result.kind = K::kAlreadyFlattened;
            result.status = kExitOk;
            result.reason = note;
            result.seconds = seconds() - start;
            if (!callerPrints) std::fprintf(toStdout ? stderr : stdout, "pxflatten: %s\n", note.c_str());
            std::fflush(stdout);
            return result;
        }
        verboseStep("not yet laid out for streaming: " + layout.why);
    }

    // Samples come only from IN and files its references name inside IN's
    // folder tree (or an allowed folder): anything else stops the run here.
    std::string referenceReason;
    if (int32_t refused = movara::checkDataReferences(movie.movie(), &referenceReason)) {
        return finish(K::kRefused, kExitRefused, refused,
                      "cannot flatten " + in + ": " + referenceReason + " (" + describeResultWithCode(refused) +
                          "; --allow-data-from DIR allows another folder); nothing was written");
    }

    const std::string& previewImage = run.changes.previewImage;
    if (!previewImage.empty()) {
        // Checked before the export so that a missing image is reported by name, and before a
        // temporary file or folder is made.
        if (access(previewImage.c_str(), R_OK) != 0)
            return finish(K::kFailed, kExitUsage, kMfFileNotFound,
                          "cannot read the preview image " + previewImage + ": " + std::strerror(errno));
        std::string looks = lookalikeKind(previewImage);
        if (looks != "a JPEG image" && looks != "a PNG image")
            return finish(K::kFailed, kExitFailure, kMfNoImporter,
                          "could not flatten " + in + ": the preview image " + previewImage + " is " +
                              (looks.empty() ? "not an image the importers know"
                                             : "not a JPEG or PNG image: it looks like " + looks) +
                              ": " + describeResultWithCode(kMfNoImporter) + "; " + asItWas);
        // The plug-in asks for the image through the open-file dialog; answer it.
        movara::presetOpenFileAnswer(absolutePath(previewImage));
    }

    // Declared ahead of the code that makes the file, so each return below runs its destructor. A
    // process ended by a signal handler would not, which is why the path is also registered for
    // interrupt cleanup.
    TempFile temp;
    std::string tempError;
    // Left until the checks above have passed, so a refused movie does not cause its output folder
    // to be made.
    if (!toStdout && run.prepareFolder && !run.prepareFolder(&tempError))
        return finish(K::kFailed, kExitFailure, kMfIOErr,
                      "cannot flatten " + in + ": " + tempError + " (" + std::to_string(kMfIOErr) + "); " + asItWas);
    // Fills temp.path or tempError by reference, so it can be run a second time after the folder
    // has been made again.
    const auto makeTemp = [&] {
        return toStdout ? makeTempFileForStdout(temp.path, tempError)
                        : makeTempFileBeside(target.path, temp.path, tempError);
    };
    // The folders a batch made for OUT may be removed by another batch whose
    // movie there failed, just before this one writes there: made again, once.
    if (!(toStdout || !run.prepareFolder ? makeTemp() : createRemakingFolder(directoryOf(target.path), makeTemp, [&] {
            return run.prepareFolder(&tempError);
        })))
        return finish(K::kFailed, kExitFailure, kMfIOErr,
                      "cannot write beside " + (toStdout ? std::string("the temporary folder") : target.path) + ": " +
                          tempError + " (" + std::to_string(kMfIOErr) + ")");
    FileSpec destination;
    int32_t specResult = fileSpecForPath(temp.path, &destination);
    if (specResult != 0)
        return finish(K::kFailed, kExitFailure, specResult,
                      "cannot name the output file " + temp.path + ": " + describeResultWithCode(specResult));

    ProgressSetup progress = run.progress;
    // The progress line is drawn when standard error is a terminal, quiet is off and no pipe is
    // set. With standard error sent to a log, or in a batch worker, nothing is drawn.
    progress.draw = !run.quiet && progress.pipeFd < 0 && isatty(STDERR_FILENO);
    progress.verbose = run.verbose;
    if (progress.label.empty()) progress.label = in;
    progress.totalBytes = result.inBytes;
    beginProgress(progress);
    verboseStep("writing " + temp.path);
    // Registered after temp.path has its final value and before the export starts, so an interrupt
    // during a long export does not leave a partial file behind.
    setInterruptCleanupPath(temp.path.c_str());
    // A failure here is not returned at once: the nonzero code skips the export and then passes
    // through the same resets and error report as a failed export.
    int32_t code = session.setProgressProc(progressCallback, 0);
    // The flattened movie keeps the source's creation time.
    movara::setCreationTimeOfNewMovies(movara::movieCreationTime(movie.movie()));
    // A signal that came in before this point skips the export altogether; code is then still 0,
    // and the interrupt test below settles the outcome.
    if (code == 0 && interruptSignal() == 0) code = session.exportToFile(destination, movie.movie());
    // The setting outlives this call, so it is put back before the result is examined; otherwise
    // movies made later in the process could get this movie's creation time.
    movara::setCreationTimeOfNewMovies(0);
    endProgress();
    // The handlers stay until the temporary file is gone or has become OUT.
    if (!previewImage.empty()) movara::clearOpenFileAnswer();

    // Tested before code, since an interrupt can leave code at zero or at an error. SIGINT is
    // signal 2 and gives status 130; SIGTERM is 15 and gives 143.
    if (int signo = interruptSignal())
        return finish(K::kInterrupted, 128 + signo, kMfUserCanceled,
                      std::string("interrupted by ") + (signo == SIGINT ? "SIGINT" : "SIGTERM") + "; " + asItWas);
    if (code != 0) {
        std::string text = "could not flatten " + in + ": ";
        int status = exitStatusForResult(code);
        FileSystemInfo fs = fileSystemOf(directoryOf(temp.path));
        // A full disk can also show up as a plain I/O error, so both codes lead to a look at the
        // free space of the file system that holds the temporary file.
        if ((code == kMfDiskFull || code == kMfIOErr) && looksFull(fs, 0)) {
            text += "the disk is full: the file system at " + fs.mountPoint + " (" + fs.type + ") that holds " +
                    directoryOf(temp.path) + " has " + std::to_string(fs.available) + " bytes free (" +
                    std::to_string(code) + ")";
            // Changed after the text is built: the message shows the code the export returned,
            // while the outcome carries the disk-full code.
            code = kMfDiskFull;
            status = kExitFailure;
        } else if (code == kMfUserCanceled && !previewImage.empty()) {
            // Nobody cancelled: the plug-in's file chooser did not take the image.
            text += "the preview image " + previewImage +
                    " was not imported: the image importer takes no file of that name (" +
                    std::to_string(kMfNoImporter) + ")";
            code = kMfNoImporter;
            status = kExitFailure;
        } else {
            text += describeResultWithCode(code);
        }
        // The status decides the kind, so a code that maps to the refused status counts as a
        // refusal. The two special cases above set the failure status and so end as failures.
        return finish(status == kExitRefused ? K::kRefused : K::kFailed, status, code, text + "; " + asItWas);
    }
    struct stat tempStat;
    // A success code alone is not trusted: a missing or empty file is a failure, and it must be
    // caught before it could replace an existing OUT.
    if (stat(temp.path.c_str(), &tempStat) != 0 || tempStat.st_size == 0)
        return finish(K::kFailed, kExitFailure, kMfIOErr,
                      "could not flatten " + in + ": the plug-in wrote nothing (" + std::to_string(kMfIOErr) + ")");
    result.outBytes = uint64_t(tempStat.st_size);

    if (toStdout) {
        verboseStep("copying the movie to standard output");
        if (!copyFileToDescriptor(temp.path, STDOUT_FILENO))
            return finish(K::kFailed, kExitFailure, kMfIOErr,
                          "cannot write standard output: " + stdoutFailure(errno) + " (" + std::to_string(kMfIOErr) +
                              "); the temporary file was removed");
    } else {
        verboseStep((outExists ? "replacing " : "creating ") + target.path);
        std::string commitError;
        // For an output that existed at the start, the stat data taken then is handed to the
        // commit; a null pointer tells it that there was no earlier file.
        bool committed =
            run.noClobber ? commitTempFileNoReplace(temp.path, target.path, commitError)
                          : commitTempFile(temp.path, target.path, outExists ? &target.existing : nullptr, commitError);
        if (!committed)
            return finish(
                K::kFailed, kExitFailure, kMfIOErr,
                "cannot replace " + out + ": " + commitError + " (" + std::to_string(kMfIOErr) + "); " + asItWas);
        temp.keep();
    }
    setInterruptCleanupPath(nullptr);

    result.kind = K::kFlattened;
    result.status = kExitOk;
    result.seconds = seconds() - start;
    // The empty branch is deliberate: a batch worker's parent prints the line. With the movie on
    // standard output, the byte count goes to standard error to keep the two apart.
    if (callerPrints)
        ;
    else if (run.batch)
        std::printf("pxflatten: flattened %s into %s (%s)\n", in.c_str(), out.c_str(),
                    kindName(result.movieKind).c_str());
    else if (toStdout)
        std::fprintf(stderr, "pxflatten: wrote %s bytes to standard output\n", std::to_string(result.outBytes).c_str());
    else
        printFlattenSummary(out, in);
    // Standard output is fully buffered when it is not a terminal; flushing here makes the line
    // appear as each movie is done, not at the end of a batch.
    std::fflush(stdout);
    return result;
}

}  // namespace pxhost
