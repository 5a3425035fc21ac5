// The phases of flattening before any byte is written: IN must be a movie
// file, OUT a file that may be replaced (and not IN), the movie one the
// plug-in exports and not laid out already, its media references inside the
// allowed folders, and a preview image one the importers take.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/messages.h"
#include "flatten/flatten_job.h"
#include "inspect/export_answer.h"
#include "inspect/file_kind.h"
#include "inspect/kind_names.h"
#include "inspect/streaming_layout.h"
#include "movara/host/imaging.h"
#include "movara/host/movies.h"
#include "output/host_paths.h"
#include "output/output_file.h"
#include "panovex/movie_kind.h"
#include "progress/progress.h"
#include "session/plugin_session.h"

namespace pxhost {

// Fills job.inStat and job.result.inBytes, which checkOutput and the export's progress rely on. A
// path that cannot be read is a failure, while one that can be read but is no regular file is a
// refusal, with its own exit status. An empty Refused means the phase passed.
Refused checkInput(FlattenJob& job) {
    const std::string& in = job.in;
    if (stat(in.c_str(), &job.inStat) != 0) {
        // Saved at once, because building the message calls library code that may overwrite errno.
        const int saved = errno;
        const int32_t code = saved == ENOENT ? kMfFileNotFound : kMfIOErr;
        return refusal(Refusal::kFailed, kExitFailure, code,
                       "cannot read " + in + ": " + std::strerror(saved) + " (" + std::to_string(code) + ")");
    }
    // Set before the type check, so that a refused outcome carries the size too.
    job.result.inBytes = uint64_t(job.inStat.st_size);
    if (!S_ISREG(job.inStat.st_mode))
        return refusal(
            Refusal::kRefused, kExitRefused, kMfBadDataFile,
            "cannot flatten " + in + ": it is not a movie file: it is " + specialFileKind(job.inStat.st_mode) + " (" +
                std::to_string(kMfBadDataFile) + "); nothing was written" +
                (S_ISDIR(job.inStat.st_mode) ? "; give -r and a folder to write into to flatten the movies in it"
                                             : ""));
    return {};
}

// Needs job.inStat from checkInput for the comparison with IN. Leaves behind the resolved target,
// whether OUT exists, and the ending that later failure messages share.
Refused checkOutput(FlattenJob& job) {
    const std::string& out = job.out;
    OutputTarget& target = job.target;
    std::string why;
    if (!resolveOutputTarget(out, target, &why))
        return refusal(Refusal::kRefused, kExitUsage, kMfBadName,
                       "cannot write " + out + ": " + why + "; nothing was written");
    if (target.kind == OutputTarget::kSpecial)
        return refusal(Refusal::kRefused, kExitUsage, kMfParamErr, specialTargetRefusal(out, target));
    if (!job.toStdout) {
        // Comparing paths alone would miss a second name for the same file, such as a hard link,
        // so an existing OUT is also matched by device and inode.
        const bool same = samePath(job.in, target.path) ||
                          (target.kind == OutputTarget::kExisting && target.existing.st_dev == job.inStat.st_dev &&
                           target.existing.st_ino == job.inStat.st_ino);
        if (same)
            return refusal(Refusal::kRefused, kExitUsage, kMfDuplicateFile,
                           "cannot write " + out + ": it is the same file as " + job.in +
                               ", and the movie to flatten is never overwritten; " +
                               (job.run.batch ? "nothing was written" : "choose another output file"));
        // Tested after the comparison with IN, so naming the movie itself as OUT gets the more
        // exact message even with --no-clobber.
        if (job.run.noClobber && target.kind == OutputTarget::kExisting)
            return refusal(Refusal::kRefused, kExitRefused, kMfDuplicateFile,
                           "cannot write " + out + ": it exists, and --no-clobber keeps it (" +
                               std::to_string(kMfDuplicateFile) + "); nothing was written");
    }
    job.outExists = target.kind == OutputTarget::kExisting;
    // Later phases append this after "; ". With OUT a.mov it reads "a.mov is as it was" if the
    // file exists, else "a.mov was not written". It is not set here for standard output, where no
    // named file is at stake.
    if (!job.toStdout) job.asItWas = out + (job.outExists ? " is as it was" : " was not written");
    return {};
}

// Opens IN into job.movie, which the following phases query, and records its kind for the summary
// and the preview test.
Refused openMovie(FlattenJob& job) {
    const std::string& in = job.in;
    verboseStep("reading " + in);
    std::string detail;
    const int32_t openResult = openHostMovie(in, job.movie, &detail);
    if (openResult != 0) {
        // A movie past a limit is a movie: only other failures call the file something else.
        const bool pastLimit = openResult == kMfLimitExceeded;
        // Left empty for a movie past a limit, which keeps the message from calling it another
        // kind of file. The guess replaces the opener's detail text: that is added only when
        // nothing was recognised.
        std::string looks = pastLimit ? "" : lookalikeKind(in);
        std::string text = "cannot flatten " + in + (pastLimit ? "" : ": it is not a movie file");
        if (!looks.empty()) text += ": it looks like " + looks;
        text += ": " + describeResultWithCode(openResult);
        if (looks.empty() && !detail.empty()) text += " (" + detail + ")";
        text += "; nothing was written";
        // A photo is what make turns into a VR movie.
        if (looks == "a JPEG image" || looks == "a PNG image" || looks == "a TIFF image")
            text += "; 'pxflatten make vrp2 OUT --image " + in + "' makes a VR panorama of a photo";
        return refusal(Refusal::kRefused, kExitRefused, openResult, text);
    }
    job.result.movieKind = hostMovieKind(job.movie.movie());
    return {};
}

// Tells two negative answers apart: a nonzero code means the validation itself did not work and is
// a failure, while a movie found invalid or not exportable is a refusal. Needs the movie that
// openMovie opened.
Refused askThePlugin(FlattenJob& job) {
    const std::string& in = job.in;
    bool valid = false;
    const int32_t validation = job.session.validate(job.movie.movie(), &valid);
    if (validation != 0)
        return refusal(Refusal::kFailed, kExitFailure, validation,
                       "cannot validate " + in + ": " + describeResultWithCode(validation));
    ExportAnswer answer = answerExport(job.session, job.movie.movie());
    // A failure the export would meet (not a refusal) is left to the export, which reports it.
    if (!valid || (!answer.exportable && answer.refused)) {
        // A refusal may come without a reason, for instance when only the validation said no. Text
        // and code are filled in together so that the message and the outcome agree.
        if (answer.reason.empty())
            answer.reason = "the plug-in cannot export this movie", answer.code = kMfInvalidMovie;
        // A movie of another kind, such as an ordinary video: say what it looks like.
        if (answer.kind == 0) answer.reason = notVrReason(answer.reason, in);
        return refusal(Refusal::kRefused, kExitRefused, answer.code,
                       "cannot flatten " + in + ": " + answer.reason + " (" + std::to_string(answer.code) +
                           "); nothing was written");
    }
    verboseStep("it is a " + kindName(job.result.movieKind) + " that the plug-in can flatten");
    return {};
}

// Returns an empty Refused both when the movie must be exported and when it needs no export; the
// caller tells them apart by *note, which is filled only in the second case. With --force the
// layout is not even looked at.
Refused alreadyLaidOut(FlattenJob& job, std::string* note) {
    note->clear();
    if (job.run.force) return {};
    const StreamingLayout layout = streamingLayout(job.in, job.movie.movie(), job.run.wantPreview);
    if (!layout.ready) {
        verboseStep("not yet laid out for streaming: " + layout.why);
        return {};
    }
    // The note mentions a preview only when one was asked for and this kind of movie takes one;
    // otherwise its absence did not count against the layout.
    const bool preview = job.run.wantPreview && panovex::takesPreview(job.result.movieKind);
    std::string text = job.in + " is already laid out for streaming (movie resource first, VR samples first" +
                       std::string(preview ? ", preview present" : "") + ")";
    // Standard output must still receive a movie, so IN is copied unchanged; for a named OUT
    // nothing is written at all.
    if (job.toStdout) {
        if (!copyFileToDescriptor(job.in, STDOUT_FILENO))
            return refusal(Refusal::kFailed, kExitFailure, kMfIOErr,
                           "cannot write standard output: " + stdoutFailure(errno));
        text += "; copied to standard output as it is";
    } else {
        text += "; nothing was written; give --force to flatten it again";
    }
    *note = text;
    return {};
}

// Samples come only from IN and files its references name inside IN's folder
// tree (or an allowed folder): anything else stops the run here.
Refused checkDataReferences(FlattenJob& job) {
    // The checker gives a result code and a sentence; a nonzero code becomes the code of the
    // refusal as it is.
    std::string reason;
    if (int32_t refused = movara::checkDataReferences(job.movie.movie(), &reason))
        return refusal(Refusal::kRefused, kExitRefused, refused,
                       "cannot flatten " + job.in + ": " + reason + " (" + describeResultWithCode(refused) +
                           "; --allow-data-from DIR allows another folder); nothing was written");
    return {};
}

// Runs before the export, because the plug-in asks for the image only while exporting. The answer
// preset here stays in force until exportMovie clears it. Its last message uses job.asItWas, so
// checkOutput must have run.
Refused checkPreviewImage(FlattenJob& job) {
    const std::string& previewImage = job.run.changes.previewImage;
    if (previewImage.empty()) return {};
    // An unreadable path is treated as a mistake on the command line, hence the usage status; a
    // readable file of the wrong kind gets the ordinary failure status below.
    if (access(previewImage.c_str(), R_OK) != 0)
        return refusal(Refusal::kFailed, kExitUsage, kMfFileNotFound,
                       "cannot read the preview image " + previewImage + ": " + std::strerror(errno));
    const std::string looks = lookalikeKind(previewImage);
    // These texts must match lookalikeKind's wording exactly. An empty answer means it recognised
    // nothing, which gets a different sentence from a known but unsuitable kind.
    if (looks != "a JPEG image" && looks != "a PNG image")
        return refusal(Refusal::kFailed, kExitFailure, kMfNoImporter,
                       "could not flatten " + job.in + ": the preview image " + previewImage + " is " +
                           (looks.empty() ? "not an image the importers know"
                                          : "not a JPEG or PNG image: it looks like " + looks) +
                           ": " + describeResultWithCode(kMfNoImporter) + "; " + job.asItWas);
    // The plug-in asks for the image through the open-file dialog; answer it.
    movara::presetOpenFileAnswer(absolutePath(previewImage));
    return {};
}

}  // namespace pxhost
