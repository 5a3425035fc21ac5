// The phases of flattening that write: a temporary file beside OUT (or in
// $TMPDIR for standard output), the plug-in's export into it with progress,
// and the switch to OUT, which happens only when the export succeeded.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "common/messages.h"
#include "flatten/flatten_job.h"
#include "movara/host/imaging.h"
#include "movara/host/movies.h"
#include "output/disk_space.h"
#include "output/host_paths.h"
#include "output/output_file.h"
#include "output/output_folders.h"
#include "progress/progress.h"
#include "session/plugin_session.h"

namespace pxhost {
namespace {

// A temporary file in $TMPDIR (or /tmp), for OUT '-'.
bool makeTempFileForStdout(std::string& path, std::string& error) {
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir != nullptr && *dir ? dir : "/tmp";
    return makeTempFileBeside(base + "/pxflatten-stdout.mov", path, error);
}

// The export's failure as a sentence: a full disk named with its file
// system, a preview image the importer did not take, else the code's meaning.
Refusal exportFailure(const FlattenJob& job, int32_t code) {
    const std::string& previewImage = job.run.changes.previewImage;
    std::string text = "could not flatten " + job.in + ": ";
    int status = exitStatusForResult(code);
    const std::string folder = directoryOf(job.temp.path);
    const FileSystemInfo fs = fileSystemOf(folder);
    if ((code == kMfDiskFull || code == kMfIOErr) && looksFull(fs, 0)) {
        text += "the disk is full: the file system at " + fs.mountPoint + " (" + fs.type + ") that holds " + folder +
                " has " + std::to_string(fs.available) + " bytes free (" + std::to_string(code) + ")";
        code = kMfDiskFull;
        status = kExitFailure;
    } else if (code == kMfUserCanceled && !previewImage.empty()) {
        // Nobody cancelled: the plug-in's file chooser did not take the image.
        text += "the preview image " + previewImage +
                " was not imported: the image importer takes no file of that name (" + std::to_string(kMfNoImporter) +
                ")";
        code = kMfNoImporter;
        status = kExitFailure;
    } else {
        text += describeResultWithCode(code);
    }
    return refusal(status == kExitRefused ? Refusal::kRefused : Refusal::kFailed, status, code,
                   text + "; " + job.asItWas);
}

}  // namespace

Refused makeTempFile(FlattenJob& job) {
    std::string error;
    if (!job.toStdout && job.run.prepareFolder && !job.run.prepareFolder(&error))
        return refusal(
            Refusal::kFailed, kExitFailure, kMfIOErr,
            "cannot flatten " + job.in + ": " + error + " (" + std::to_string(kMfIOErr) + "); " + job.asItWas);
    const auto makeTemp = [&] {
        return job.toStdout ? makeTempFileForStdout(job.temp.path, error)
                            : makeTempFileBeside(job.target.path, job.temp.path, error);
    };
    // The folders a batch made for OUT may be removed by another batch whose
    // movie there failed, just before this one writes there: made again, once.
    const bool made = job.toStdout || !job.run.prepareFolder
                          ? makeTemp()
                          : createRemakingFolder(directoryOf(job.target.path), makeTemp,
                                                 [&] { return job.run.prepareFolder(&error); });
    if (!made)
        return refusal(Refusal::kFailed, kExitFailure, kMfIOErr,
                       "cannot write beside " + (job.toStdout ? std::string("the temporary folder") : job.target.path) +
                           ": " + error + " (" + std::to_string(kMfIOErr) + ")");
    const int32_t specResult = fileSpecForPath(job.temp.path, &job.destination);
    if (specResult != 0)
        return refusal(Refusal::kFailed, kExitFailure, specResult,
                       "cannot name the output file " + job.temp.path + ": " + describeResultWithCode(specResult));
    return {};
}

Refused exportMovie(FlattenJob& job) {
    ProgressSetup progress = job.run.progress;
    progress.draw = !job.run.quiet && progress.pipeFd < 0 && isatty(STDERR_FILENO);
    progress.verbose = job.run.verbose;
    if (progress.label.empty()) progress.label = job.in;
    progress.totalBytes = job.result.inBytes;
    beginProgress(progress);
    verboseStep("writing " + job.temp.path);
    setInterruptCleanupPath(job.temp.path.c_str());
    int32_t code = job.session.setProgressProc(progressCallback, 0);
    // The flattened movie keeps the source's creation time.
    movara::setCreationTimeOfNewMovies(movara::movieCreationTime(job.movie.movie()));
    if (code == 0 && interruptSignal() == 0) {
        const CreatedNoMoreOpenThan restricted(job.temp.path);
        code = job.session.exportToFile(job.destination, job.movie.movie());
    }
    movara::setCreationTimeOfNewMovies(0);
    endProgress();
    // The handlers stay until the temporary file is gone or has become OUT.
    if (!job.run.changes.previewImage.empty()) movara::clearOpenFileAnswer();

    if (int signo = interruptSignal())
        return refusal(Refusal::kInterrupted, 128 + signo, kMfUserCanceled,
                       std::string("interrupted by ") + (signo == SIGINT ? "SIGINT" : "SIGTERM") + "; " + job.asItWas);
    if (code != 0) return exportFailure(job, code);
    struct stat tempStat;
    if (stat(job.temp.path.c_str(), &tempStat) != 0 || tempStat.st_size == 0)
        return refusal(
            Refusal::kFailed, kExitFailure, kMfIOErr,
            "could not flatten " + job.in + ": the plug-in wrote nothing (" + std::to_string(kMfIOErr) + ")");
    job.result.outBytes = uint64_t(tempStat.st_size);
    return {};
}

Refused deliverOutput(FlattenJob& job) {
    if (job.toStdout) {
        verboseStep("copying the movie to standard output");
        if (!copyFileToDescriptor(job.temp.path, STDOUT_FILENO))
            return refusal(Refusal::kFailed, kExitFailure, kMfIOErr,
                           "cannot write standard output: " + stdoutFailure(errno) + " (" + std::to_string(kMfIOErr) +
                               "); the temporary file was removed");
    } else {
        verboseStep((job.outExists ? "replacing " : "creating ") + job.target.path);
        std::string error;
        const bool committed =
            job.run.noClobber
                ? commitTempFileNoReplace(job.temp.path, job.target.path, error)
                : commitTempFile(job.temp.path, job.target.path, job.outExists ? &job.target.existing : nullptr, error);
        if (!committed)
            return refusal(
                Refusal::kFailed, kExitFailure, kMfIOErr,
                "cannot replace " + job.out + ": " + error + " (" + std::to_string(kMfIOErr) + "); " + job.asItWas);
        job.temp.keep();
    }
    setInterruptCleanupPath(nullptr);
    return {};
}

}  // namespace pxhost
