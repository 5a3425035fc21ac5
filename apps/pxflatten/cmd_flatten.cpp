// pxflatten [options] IN OUT: flattens one VR movie through the plug-in, the way
// a host application drives an export component: restore settings (0x8D),
// validate (0x8B), set the progress callback (0x84), export (0x81).
// pxflatten [options] IN... DIR: the same for each IN, into DIR.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "flatten_batch.h"
#include "flatten_movie.h"
#include "flatten_settings.h"
#include "messages.h"
#include "movara/host/imaging.h"
#include "movara/host/movies.h"
#include "options.h"
#include "output_target.h"
#include "panovex/settings_container.h"
#include "plugin_session.h"
#include "progress.h"

using namespace pxhost;

namespace {

// Turns the command line into settings changes and run options, then takes one plug-in session
// through the work. parse fills FlattenOptions; runFlattenCommand refuses a special OUT and
// registers the data folders before it opens the session. It then applies the settings, saves them
// if asked, and stops there when no files were given. Otherwise it settles which preview image to
// import, completes the FlattenRun from the session's settings, and passes both to flattenBatch or
// flattenMovie.
struct FlattenOptions {
    // Holds only what the command line asks for, apart from previewImage, which runFlattenCommand
    // may also fill from the loaded settings.
    SettingsChanges changes;
    std::string loadSettings, saveSettings;
    // parse sets just the flags here (noClobber, force, quiet, verbose); runFlattenCommand adds
    // the changes and the preview and tour answers once the session has its settings.
    FlattenRun run;
    BatchOptions batchOptions;
    bool batch = false;  // IN... DIR
    std::vector<std::string> paths;
    std::vector<std::string> dataFolders;  // --allow-data-from, besides each IN's own folder
};

// Accepts plain decimal digits from 1 to max: signs, spaces and empty text are refused, while
// leading zeros pass ("007" gives 7). The limit of nine digits keeps the value at 999999999 or
// less, which fits even a 32-bit long. *out may already be written when the range check returns
// false.
bool parseCount(const std::string& text, long max, long* out) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = std::atol(text.c_str());
    return *out >= 1 && *out <= max;
}

// Applies the given options one after another, so a later one overwrites what an earlier one set:
// --no-preview stores createPreview 0, and a --preview half handled after it stores 1. The "return
// error = ..., false" lines use the comma operator to set the message and return false in one
// statement. Checks that depend on several options come after the loop.
bool parse(int argc, char** argv, FlattenOptions& options, std::string& error) {
    ParsedOptions parsed;
    if (!parseOptions(flattenCommand(), argc, argv, 1, parsed, &error)) return false;
    SettingsChanges& changes = options.changes;
    changes.tours = 1;  // pxflatten flattens tours unless told not to (--no-tours)
    for (const auto& [id, value] : parsed.given) {
        switch (id) {
            case Opt::NoPreview:
                changes.createPreview = 0;
                break;
            case Opt::Preview:
                // The value becomes a divisor of the resolution: quarter gives 4 and half gives 2.
                // Asking for a size also turns the preview on.
                if (value == "quarter")
                    changes.resolutionDivisor = 4;
                else if (value == "half")
                    changes.resolutionDivisor = 2;
                else
                    return error = "--preview takes quarter or half, not '" + value + "'", false;
                changes.createPreview = 1;
                break;
            case Opt::PreviewImage:
                // Naming an image implies both making a preview and importing it, so the two
                // switches are set along with the path.
                changes.previewImage = value;
                changes.createPreview = 1;
                changes.importPreview = 1;
                break;
            case Opt::NoBlur:
                changes.blur = 0;
                break;
            case Opt::NoTours:
                changes.tours = 0;
                break;
            case Opt::Codec: {
                MfFourCC type = 0;
                if (!parseCodecType(value, &type))
                    return error = "--codec takes jpeg, png, raw or a four-character code, not '" + value + "'", false;
                changes.codecType = type;
                break;
            }
            case Opt::Quality: {
                uint32_t q = 0;
                if (!parseQuality(value, &q))
                    return error = "--quality takes minimum, low, normal, high, maximum, lossless or 0..1024, not '" +
                                   value + "'",
                           false;
                changes.spatialQuality = q;
                break;
            }
            case Opt::Order:
                if (value == "tiles")
                    changes.tileOrder = panovex::kHotSpotTilesFirst;
                else if (value == "view")
                    changes.tileOrder = panovex::kHotSpotTilesInView;
                else
                    return error = "--order takes tiles or view, not '" + value + "'", false;
                break;
            case Opt::LoadSettings:
                options.loadSettings = value;
                break;
            case Opt::SaveSettings:
                options.saveSettings = value;
                break;
            case Opt::AllowDataFrom:
                if (value.empty()) return error = "--allow-data-from needs a folder", false;
                options.dataFolders.push_back(value);
                break;
            case Opt::NoClobber:
                options.run.noClobber = true;
                break;
            case Opt::Force:
                options.run.force = true;
                break;
            case Opt::Recursive:
                options.batchOptions.recursive = true;
                break;
            case Opt::Jobs: {
                long n = 0;
                if (!parseCount(value, 1024, &n))
                    return error = "--jobs takes a number from 1 to 1024, not '" + value + "'", false;
                options.batchOptions.jobs = int(n);
                break;
            }
            case Opt::Report:
                options.batchOptions.reportPath = value;
                break;
            case Opt::Resume:
                options.batchOptions.resumePath = value;
                break;
            case Opt::Shard: {
                size_t slash = value.find('/');
                long k = 0, n = 0;
                // N is parsed first because it is the upper limit for K: "3/8" gives n = 8, then k
                // = 3, while "9/8" fails on K. The npos test must come first, since npos + 1 would
                // wrap to 0. A second slash, as in "2/3/4", leaves "3/4" for N and is refused for
                // its non-digit.
                if (slash == std::string::npos || !parseCount(value.substr(slash + 1), 1000000, &n) ||
                    !parseCount(value.substr(0, slash), n, &k))
                    return error = "--shard takes K/N with 1 <= K <= N, not '" + value + "'", false;
                options.batchOptions.shardIndex = int(k);
                options.batchOptions.shardCount = int(n);
                break;
            }
            case Opt::Quiet:
                options.run.quiet = true;
                break;
            case Opt::Verbose:
                options.run.verbose = true;
                break;
            default:  // --help, and the other commands' options, which flatten's table does not declare
                break;
        }
    }
    options.paths = parsed.operands;
    // These options have a meaning for batches only; -r also helps to select the batch form below,
    // while the others do not.
    const bool batchOnly = options.batchOptions.recursive || parsed.has(Opt::Jobs) || parsed.has(Opt::Report) ||
                           parsed.has(Opt::Resume) || parsed.has(Opt::Shard);
    // The batch form's folder (named with a final '/', or last after -r) is made
    // when it is not there yet, as `mkdir -p` would.
    options.batch =
        options.paths.size() >= 2 && (isBatchDirectory(options.paths.back()) || options.batchOptions.recursive);
    // With no paths at all this message is held back, so that the later check can ask for the
    // files or a save-only run can pass.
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
    // One path is never enough. No path is accepted only with --save-settings, where
    // runFlattenCommand saves and returns before any flattening.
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

}  // namespace

int runFlattenCommand(int argc, char** argv) {
    // Looks for help before parsing, so it is shown even when other arguments are wrong. The scan
    // knows nothing of option values: a --help standing where a value belongs counts too. After
    // "--" it is a file name.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            printUsage(stdout);
            return kExitOk;
        }
    }
    FlattenOptions options;
    std::string error;
    if (!parse(argc, argv, options, error)) {
        errorMessage(error);
        std::fputs("run 'pxflatten --help' for the options\n", stderr);
        return kExitUsage;
    }

    // An OUT that must not be replaced is refused before the plug-in is started.
    if (!options.batch && options.paths.size() == 2) {
        OutputTarget target;
        std::string why;
        // Only a target that resolves and is of the special kind ends the run here; when resolving
        // fails, why is not reported and the run goes on.
        if (resolveOutputTarget(options.paths[1], target, &why) && target.kind == OutputTarget::kSpecial) {
            errorMessage(specialTargetRefusal(options.paths[1], target));
            return kExitUsage;
        }
    }

    for (const std::string& folder : options.dataFolders) {
        // The folders are registered before the session opens and before a movie is read. The
        // first one that is refused ends the command.
        if (int32_t err = movara::allowDataFrom(folder)) {
            errorMessage("--allow-data-from " + folder + ": " +
                         (err == kMfParamErr ? std::string("it is not a folder") : describeResultWithCode(err)));
            return kExitUsage;
        }
    }

    PluginSession session;
    std::string why;
    if (!session.open(&why)) {
        errorMessage("cannot start the plug-in: " + why);
        return kExitFailure;
    }

    std::string settingsError;
    // The settings file and the command line's changes go in together, so the save below writes
    // the combined result.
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
    // The save-only form ends here, before the progress request, the preview check and the signal
    // handlers, which matter only when a movie is flattened.
    if (options.paths.empty()) return kExitOk;
    status = askForFineProgress(session, &settingsError);
    if (status != kExitOk) {
        errorMessage(settingsError);
        return status;
    }

    // Settings are data: a run nobody watches never opens a window, and a
    // preview to import must name its image.
    movara::allowOpenFileWindow(false);
    std::string importFile;
    // An image named on the command line takes precedence, and then the one in the settings is not
    // looked at.
    if (options.changes.previewImage.empty() && settingsImportPreview(session, &importFile)) {
        const std::string from =
            options.loadSettings.empty() ? "the settings" : "the settings in " + options.loadSettings;
        // Checked once before any movie is started. An empty name and an unreadable file get
        // different wording but the same usage status.
        if (importFile.empty() || access(importFile.c_str(), R_OK) != 0) {
            errorMessage(from + " ask for a preview imported from an image file, but " +
                         (importFile.empty() ? "name no file that can be found"
                                             : "name " + importFile + ", which cannot be read") +
                         "; give the image with --preview-image FILE, or use --no-preview");
            return kExitUsage;
        }
        // From here on an image named by the settings is handled like one given with
        // --preview-image.
        options.changes.previewImage = importFile;
    }

    FlattenRun& run = options.run;
    // Copied only now, so the run also gets a preview image taken from the settings just above.
    run.changes = options.changes;
    run.batch = options.batch;
    // Asked of the session and not of options.changes, because a loaded settings file can decide
    // these as well as the command line.
    run.wantPreview = settingsAskForPreview(session);
    run.tours = settingsAskForTours(session);
    // From here on an interruption ends the run cleanly instead of killing it.
    installInterruptHandlers();
    // The destructor removes the handlers on both returns below, after the result has been
    // computed. The session was declared earlier, so it is destroyed after the handlers are gone.
    struct HandlerGuard {
        ~HandlerGuard() { removeInterruptHandlers(); }
    } handlerGuard;
    if (options.batch) {
        // The last path is the folder to write into and the others are inputs; batch requires two
        // paths or more, so there is at least one input.
        std::vector<std::string> inputs(options.paths.begin(), options.paths.end() - 1);
        return flattenBatch(inputs, options.paths.back(), run, options.batchOptions, session);
    }
    // Exactly two paths remain possible here: parse refuses one path, and more than two outside a
    // batch, and the empty case has returned above.
    return flattenMovie(options.paths[0], options.paths[1], run, session).status;
}
