// pxflatten [options] IN OUT: flattens one VR movie through the plug-in, the way
// a host application drives an export component: restore settings (0x8D),
// validate (0x8B), set the progress callback (0x84), export (0x81).
#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "flatten_settings.h"
#include "host_movie.h"
#include "host_paths.h"
#include "messages.h"
#include "movara/host/imaging.h"
#include "movie_reasons.h"
#include "movie_summary.h"
#include "plugin_session.h"
#include "progress.h"

using namespace pxhost;

namespace {

struct FlattenOptions {
    SettingsChanges changes;
    std::string loadSettings;
    std::string saveSettings;
    bool quiet = false;
    std::vector<std::string> paths;
};

void errorMessage(const std::string& text) { std::fprintf(stderr, "pxflatten: %s\n", text.c_str()); }

bool parseOptions(int argc, char** argv, FlattenOptions& options, std::string& error) {
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "--no-preview") {
            options.changes.createPreview = 0;
        } else if (arg == "--preview") {
            std::string size;
            if (!value(size)) return false;
            if (size == "quarter") options.changes.resolutionDivisor = 4;
            else if (size == "half") options.changes.resolutionDivisor = 2;
            else return error = "--preview takes quarter or half, not '" + size + "'", false;
        } else if (arg == "--preview-image") {
            if (!value(options.changes.previewImage)) return false;
            if (options.changes.previewImage.empty()) return error = "--preview-image needs a file", false;
        } else if (arg == "--no-blur") {
            options.changes.blur = 0;
        } else if (arg == "--codec") {
            std::string codec;
            if (!value(codec)) return false;
            MfFourCC type = 0;
            if (!parseCodecType(codec, &type))
                return error = "--codec takes jpeg, png, raw or a four-character code, not '" + codec + "'", false;
            options.changes.codecType = type;
        } else if (arg == "--quality") {
            std::string quality;
            if (!value(quality)) return false;
            uint32_t q = 0;
            if (!parseQuality(quality, &q))
                return error = "--quality takes minimum, low, normal, high, maximum, lossless or 0..1024, not '" +
                               quality + "'",
                       false;
            options.changes.spatialQuality = q;
        } else if (arg == "--load-settings") {
            if (!value(options.loadSettings)) return false;
        } else if (arg == "--save-settings") {
            if (!value(options.saveSettings)) return false;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (!options.changes.previewImage.empty() && options.changes.createPreview == 0) {
        error = "--preview-image and --no-preview contradict each other";
        return false;
    }
    if (!options.changes.previewImage.empty()) {
        options.changes.createPreview = 1;
        options.changes.importPreview = 1;
    }
    if (options.paths.size() > 2) {
        error = "too many files: give IN and OUT";
        return false;
    }
    if (options.paths.size() == 1 || (options.paths.empty() && options.saveSettings.empty())) {
        error = "give the movie to flatten and the file to write: pxflatten [options] IN OUT";
        return false;
    }
    return true;
}

// Everything an export needs removed again, whatever way it ends.
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    void keep() { path.clear(); }
};

int flatten(const FlattenOptions& options, PluginSession& session) {
    const std::string& in = options.paths[0];
    const std::string& out = options.paths[1];
    // From here on an interruption ends the run cleanly instead of killing it.
    installInterruptHandlers();
    struct HandlerGuard {
        ~HandlerGuard() { removeInterruptHandlers(); }
    } handlerGuard;

    struct stat inStat;
    if (stat(in.c_str(), &inStat) != 0) {
        errorMessage("cannot read " + in + ": " + std::strerror(errno));
        return kExitFailure;
    }
    if (!S_ISREG(inStat.st_mode)) {
        errorMessage("cannot flatten " + in + ": it is not a movie file (not a regular file)");
        return kExitRefused;
    }
    struct stat outStat;
    bool outExists = stat(out.c_str(), &outStat) == 0;
    if (samePath(in, out) || (outExists && outStat.st_dev == inStat.st_dev && outStat.st_ino == inStat.st_ino)) {
        errorMessage("cannot write " + out + ": it is the same file as " + in +
                     ", and the movie to flatten is never overwritten; choose another output file");
        return kExitUsage;
    }
    if (outExists && S_ISDIR(outStat.st_mode)) {
        errorMessage("cannot write " + out + ": it is a directory");
        return kExitUsage;
    }

    HostMovie movie;
    std::string detail;
    int32_t openResult = openHostMovie(in, movie, &detail);
    if (openResult != 0) {
        errorMessage("cannot flatten " + in + ": it is not a movie file: " + describeResultWithCode(openResult) +
                     (detail.empty() ? "" : " (" + detail + ")") + "; nothing was written");
        return kExitRefused;
    }

    bool valid = false;
    int32_t validation = session.validate(movie.movie(), &valid);
    std::string reason = refusalReason(movie.movie());
    if (validation != 0) {
        errorMessage("cannot validate " + in + ": " + describeResultWithCode(validation));
        return kExitFailure;
    }
    if (!valid || !reason.empty()) {
        if (reason.empty()) reason = "the plug-in cannot export this movie";
        errorMessage("cannot flatten " + in + ": " + reason + "; nothing was written");
        return kExitRefused;
    }

    if (!options.changes.previewImage.empty()) {
        if (access(options.changes.previewImage.c_str(), R_OK) != 0) {
            errorMessage("cannot read the preview image " + options.changes.previewImage + ": " +
                         std::strerror(errno));
            return kExitUsage;
        }
        // The plug-in asks for the image through the open-file dialog; answer it.
        movara::presetOpenFileAnswer(absolutePath(options.changes.previewImage));
    }

    TempFile temp;
    std::string tempError;
    if (!makeTempFileBeside(out, temp.path, tempError)) {
        errorMessage("cannot write beside " + out + ": " + tempError);
        return kExitFailure;
    }
    FileSpec destination;
    int32_t specResult = fileSpecForPath(temp.path, &destination);
    if (specResult != 0) {
        errorMessage("cannot name the output file " + temp.path + ": " + describeResultWithCode(specResult));
        return kExitFailure;
    }

    beginProgress(!options.quiet && isatty(STDERR_FILENO));
    setInterruptCleanupPath(temp.path.c_str());
    int32_t result = session.setProgressProc(progressCallback, 0);
    if (result == 0 && interruptSignal() == 0) result = session.exportToFile(destination, movie.movie());
    // The handlers stay until the temporary file is gone or has become OUT.
    if (!options.changes.previewImage.empty()) movara::clearOpenFileAnswer();

    if (int signo = interruptSignal()) {
        errorMessage(std::string("interrupted by ") + (signo == SIGINT ? "SIGINT" : "SIGTERM") + "; " + out +
                     (outExists ? " is as it was" : " was not written"));
        return 128 + signo;
    }
    if (result != 0) {
        std::string text = "could not flatten " + in + ": " + describeResultWithCode(result);
        if (result == kMfUserCanceled && !options.changes.previewImage.empty())
            text += "; the preview image " + options.changes.previewImage +
                    " was not accepted (no image importer reads a file of that name)";
        errorMessage(text + "; " + out + (outExists ? " is as it was" : " was not written"));
        return exitStatusForResult(result);
    }
    struct stat tempStat;
    if (stat(temp.path.c_str(), &tempStat) != 0 || tempStat.st_size == 0) {
        errorMessage("could not flatten " + in + ": the plug-in wrote nothing");
        return kExitFailure;
    }
    std::string commitError;
    if (!commitTempFile(temp.path, out, outExists ? &outStat : nullptr, commitError)) {
        errorMessage("cannot replace " + out + ": " + commitError + "; " + out +
                     (outExists ? " is as it was" : " was not written"));
        return kExitFailure;
    }
    temp.keep();
    setInterruptCleanupPath(nullptr);

    if (!options.quiet) printFlattenSummary(out, in, reserveAttempts());
    return kExitOk;
}

}  // namespace

int runFlattenCommand(int argc, char** argv) {
    FlattenOptions options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        errorMessage(error);
        std::fputs("run 'pxflatten --help' for the options\n", stderr);
        return kExitUsage;
    }

    PluginSession session;
    std::string why;
    if (!session.open(&why)) {
        errorMessage("cannot start the plug-in: " + why);
        return kExitFailure;
    }

    std::string settingsError;
    int status = applySettings(session, options.loadSettings, options.changes, &settingsError);
    if (status != kExitOk) {
        errorMessage(settingsError);
        return status;
    }
    if (!options.saveSettings.empty()) {
        status = saveSettings(session, options.saveSettings, &settingsError);
        if (status != kExitOk) {
            errorMessage(settingsError);
            return status;
        }
    }
    if (options.paths.empty()) return kExitOk;
    return flatten(options, session);
}
