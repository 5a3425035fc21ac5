// pxflatten [options] IN OUT: flattens one VR movie through the plug-in, the way
// a host application drives an export component: restore settings (SetSettings),
// validate (Validate), set the progress callback (SetProgressProc), export (ExportToFile).
// pxflatten [options] IN... DIR: the same for each IN, into DIR.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "batch/flatten_batch.h"
#include "cli/flatten_command.h"
#include "common/messages.h"
#include "common/refusal.h"
#include "flatten/flatten_movie.h"
#include "movara/host/imaging.h"
#include "movara/host/movies.h"
#include "options/options.h"
#include "output/output_target.h"
#include "panovex/settings_container.h"
#include "progress/progress.h"
#include "session/flatten_settings.h"
#include "session/plugin_session.h"

using namespace pxhost;

namespace {

struct FlattenOptions {
    SettingsChanges changes;
    std::string loadSettings, saveSettings;
    FlattenRun run;
    BatchOptions batchOptions;
    bool batch = false;  // IN... DIR
    std::vector<std::string> paths;
    std::vector<std::string> dataFolders;  // --allow-data-from, besides each IN's own folder
};

bool parseCount(const std::string& text, long max, long* out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = std::atol(text.c_str());
    return *out >= 1 && *out <= max;
}

// An option that changes the plug-in's settings; nothing for another option.
std::optional<bool> settingsOption(Opt id, const std::string& value, SettingsChanges& changes, std::string& error) {
    switch (id) {
        case Opt::NoPreview:
            changes.createPreview = 0;
            return true;
        case Opt::Preview:
            if (value == "quarter")
                changes.resolutionDivisor = 4;
            else if (value == "half")
                changes.resolutionDivisor = 2;
            else
                return error = "--preview takes quarter or half, not '" + value + "'", false;
            changes.createPreview = 1;
            return true;
        case Opt::PreviewImage:
            changes.previewImage = value;
            changes.createPreview = 1;
            changes.importPreview = 1;
            return true;
        case Opt::NoBlur:
            changes.blur = 0;
            return true;
        case Opt::NoTours:
            changes.tours = 0;
            return true;
        case Opt::Codec: {
            MfFourCC type = 0;
            if (!parseCodecType(value, &type))
                return error = "--codec takes jpeg, png, raw or a four-character code, not '" + value + "'", false;
            changes.codecType = type;
            return true;
        }
        case Opt::Quality: {
            uint32_t q = 0;
            if (!parseQuality(value, &q))
                return error = "--quality takes minimum, low, normal, high, maximum, lossless or 0..1024, not '" +
                               value + "'",
                       false;
            changes.spatialQuality = q;
            return true;
        }
        case Opt::Order:
            if (value == "tiles")
                changes.tileOrder = panovex::kHotSpotTilesFirst;
            else if (value == "view")
                changes.tileOrder = panovex::kHotSpotTilesInView;
            else
                return error = "--order takes tiles or view, not '" + value + "'", false;
            return true;
        default:
            return std::nullopt;
    }
}

// An option of the run or the batch (files, clobbering, jobs, report,
// shards, messages); nothing for another option.
std::optional<bool> runOption(Opt id, const std::string& value, FlattenOptions& options, std::string& error) {
    switch (id) {
        case Opt::LoadSettings:
            options.loadSettings = value;
            return true;
        case Opt::SaveSettings:
            options.saveSettings = value;
            return true;
        case Opt::AllowDataFrom:
            if (value.empty()) return error = "--allow-data-from needs a folder", false;
            options.dataFolders.push_back(value);
            return true;
        case Opt::NoClobber:
            options.run.noClobber = true;
            return true;
        case Opt::Force:
            options.run.force = true;
            return true;
        case Opt::Recursive:
            options.batchOptions.recursive = true;
            return true;
        case Opt::Jobs: {
            long n = 0;
            if (!parseCount(value, 1024, &n))
                return error = "--jobs takes a number from 1 to 1024, not '" + value + "'", false;
            options.batchOptions.jobs = int(n);
            return true;
        }
        case Opt::Report:
            options.batchOptions.reportPath = value;
            return true;
        case Opt::Resume:
            options.batchOptions.resumePath = value;
            return true;
        case Opt::Shard: {
            size_t slash = value.find('/');
            long k = 0, n = 0;
            if (slash == std::string::npos || !parseCount(value.substr(slash + 1), 1000000, &n) ||
                !parseCount(value.substr(0, slash), n, &k))
                return error = "--shard takes K/N with 1 <= K <= N, not '" + value + "'", false;
            options.batchOptions.shardIndex = int(k);
            options.batchOptions.shardCount = int(n);
            return true;
        }
        case Opt::Quiet:
            options.run.quiet = true;
            return true;
        case Opt::Verbose:
            options.run.verbose = true;
            return true;
        default:  // --help, and the other commands' options, which flatten's table does not declare
            return std::nullopt;
    }
}

// The operands: IN OUT, or IN... DIR for the batch form, and the options
// that only the batch form takes.
bool checkOperands(const ParsedOptions& parsed, FlattenOptions& options, std::string& error) {
    options.paths = parsed.operands;
    const bool batchOnly = options.batchOptions.recursive || parsed.has(Opt::Jobs) || parsed.has(Opt::Report) ||
                           parsed.has(Opt::Resume) || parsed.has(Opt::Shard);
    // The batch form's folder (named with a final '/', or last after -r) is made
    // when it is not there yet, as `mkdir -p` would.
    options.batch =
        options.paths.size() >= 2 && (isBatchDirectory(options.paths.back()) || options.batchOptions.recursive);
    if (batchOnly && !options.batch && !options.paths.empty()) {
        error = "-r, --jobs, --report, --resume and --shard go with the batch form: give the folder to write into last";
        return false;
    }
    if (options.paths.size() > 2 && !options.batch) {
        error =
            "too many files: give IN and OUT, or several IN and the directory to write them to (ending it with / makes "
            "it when it is not there)";
        return false;
    }
    if (options.paths.size() == 1 || (options.paths.empty() && options.saveSettings.empty())) {
        error = "give the movie to flatten and the file to write: pxflatten [options] IN OUT";
        return false;
    }
    if (!options.batch && options.paths.size() == 2 && options.paths[1] == "-" && isatty(STDOUT_FILENO)) {
        error =
            "OUT '-' writes the movie to standard output, which is a terminal here; redirect it to a file or a pipe";
        return false;
    }
    return true;
}

bool parse(int argc, char** argv, FlattenOptions& options, std::string& error) {
    ParsedOptions parsed;
    if (!parseOptions(flattenCommand(), argc, argv, 1, parsed, &error)) return false;
    options.changes.tours = 1;  // pxflatten flattens tours unless told not to (--no-tours)
    for (const auto& [id, value] : parsed.given) {
        std::optional<bool> taken = settingsOption(id, value, options.changes, error);
        if (!taken) taken = runOption(id, value, options, error);
        if (taken && !*taken) return false;
    }
    return checkOperands(parsed, options, error);
}

// The checks that need no plug-in: an OUT that must not be replaced, and the
// folders --allow-data-from adds.
Refused checkBeforeThePlugin(const FlattenOptions& options) {
    if (!options.batch && options.paths.size() == 2) {
        OutputTarget target;
        std::string why;
        if (resolveOutputTarget(options.paths[1], target, &why) && target.kind == OutputTarget::kSpecial)
            return refusal(Refusal::kRefused, kExitUsage, kMfParamErr, specialTargetRefusal(options.paths[1], target));
    }
    for (const std::string& folder : options.dataFolders)
        if (int32_t err = movara::allowDataFrom(folder))
            return refusal(Refusal::kRefused, kExitUsage, err,
                           "--allow-data-from " + folder + ": " +
                               (err == kMfParamErr ? std::string("it is not a folder") : describeResultWithCode(err)));
    return {};
}

// The plug-in opened with the settings asked for (and saved, with --save-settings).
Refused startThePlugin(PluginSession& session, const FlattenOptions& options) {
    std::string why;
    if (!session.open(&why)) return refusal(Refusal::kFailed, kExitFailure, 0, "cannot start the plug-in: " + why);
    int status = applySettings(session, options.loadSettings, options.changes, &why);
    if (status == kExitOk && !options.saveSettings.empty()) status = saveSettings(session, options.saveSettings, &why);
    if (status != kExitOk) return refusal(Refusal::kFailed, status, 0, why);
    return {};
}

// Progress between the plug-in's steps too, asked after --save-settings so
// that a saved file keeps what other hosts count on.
Refused askForProgressBetweenSteps(PluginSession& session) {
    std::string why;
    const int status = askForFineProgress(session, &why);
    if (status != kExitOk) return refusal(Refusal::kFailed, status, 0, why);
    return {};
}

// Settings are data: a run nobody watches never opens a window, and a preview
// to import must name its image.
Refused findImportedPreview(PluginSession& session, FlattenOptions& options) {
    movara::allowOpenFileWindow(false);
    std::string importFile;
    if (!options.changes.previewImage.empty() || !settingsImportPreview(session, &importFile)) return {};
    const std::string from = options.loadSettings.empty() ? "the settings" : "the settings in " + options.loadSettings;
    if (importFile.empty() || access(importFile.c_str(), R_OK) != 0)
        return refusal(Refusal::kRefused, kExitUsage, kMfFileNotFound,
                       from + " ask for a preview imported from an image file, but " +
                           (importFile.empty() ? "name no file that can be found"
                                               : "name " + importFile + ", which cannot be read") +
                           "; give the image with --preview-image FILE, or use --no-preview");
    options.changes.previewImage = importFile;
    return {};
}

int flatten(FlattenOptions& options, PluginSession& session) {
    FlattenRun& run = options.run;
    run.changes = options.changes;
    run.batch = options.batch;
    run.wantPreview = settingsAskForPreview(session);
    run.tours = settingsAskForTours(session);
    // From here on an interruption ends the run cleanly instead of killing it.
    installInterruptHandlers();
    struct HandlerGuard {
        ~HandlerGuard() { removeInterruptHandlers(); }
    } handlerGuard;
    if (options.batch) {
        std::vector<std::string> inputs(options.paths.begin(), options.paths.end() - 1);
        return flattenBatch(inputs, options.paths.back(), run, options.batchOptions, session);
    }
    return flattenMovie(options.paths[0], options.paths[1], run, session).status;
}

bool helpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

}  // namespace

int runFlattenCommand(int argc, char** argv) {
    if (helpAsked(argc, argv)) {
        printUsage(stdout);
        return kExitOk;
    }
    FlattenOptions options;
    std::string error;
    if (!parse(argc, argv, options, error)) {
        errorMessage(error);
        std::fputs("run 'pxflatten --help' for the options\n", stderr);
        return kExitUsage;
    }
    PluginSession session;
    Refused r = checkBeforeThePlugin(options);
    if (!r) r = startThePlugin(session, options);
    if (!r && options.paths.empty()) return kExitOk;  // only --save-settings
    if (!r) r = askForProgressBetweenSteps(session);
    if (!r) r = findImportedPreview(session, options);
    if (r) {
        errorMessage(r->sentence);
        return r->status;
    }
    return flatten(options, session);
}
