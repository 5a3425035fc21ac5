// pxflatten [options] IN OUT: flattens one VR movie through the plug-in, the way
// a host application drives an export component: restore settings (0x8D),
// validate (0x8B), set the progress callback (0x84), export (0x81).
// pxflatten [options] IN... DIR: the same for each IN, into DIR.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "flatten_batch.h"
#include "flatten_movie.h"
#include "flatten_settings.h"
#include "plugin_session.h"
#include "progress.h"

using namespace pxhost;

namespace {

struct FlattenOptions {
    SettingsChanges changes;
    std::string loadSettings;
    std::string saveSettings;
    bool quiet = false;
    bool batch = false;  // IN... DIR
    std::vector<std::string> paths;
};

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
            if (size == "quarter")
                options.changes.resolutionDivisor = 4;
            else if (size == "half")
                options.changes.resolutionDivisor = 2;
            else
                return error = "--preview takes quarter or half, not '" + size + "'", false;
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
    options.batch = options.paths.size() >= 2 && isBatchDirectory(options.paths.back());
    if (options.paths.size() > 2 && !options.batch) {
        error = "too many files: give IN and OUT, or several IN and the directory to write them to";
        return false;
    }
    if (options.paths.size() == 1 || (options.paths.empty() && options.saveSettings.empty())) {
        error = "give the movie to flatten and the file to write: pxflatten [options] IN OUT";
        return false;
    }
    return true;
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

    FlattenRun run;
    run.changes = options.changes;
    run.quiet = options.quiet;
    run.batch = options.batch;
    // From here on an interruption ends the run cleanly instead of killing it.
    installInterruptHandlers();
    struct HandlerGuard {
        ~HandlerGuard() { removeInterruptHandlers(); }
    } handlerGuard;
    if (options.batch) {
        std::vector<std::string> inputs(options.paths.begin(), options.paths.end() - 1);
        return flattenBatch(inputs, options.paths.back(), run, session);
    }
    return flattenMovie(options.paths[0], options.paths[1], run, session).status;
}
