// pxflatten --settings [IN OUT] [--load-settings FILE] [--save-settings FILE] [--quiet]
//
// Shows the plug-in's settings dialog (for IN's kind of movie when IN is
// given), then flattens IN into OUT with the chosen settings, or only saves
// them. Settings files are those of the flatten command's --load-settings.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/flatten_command.h"
#include "cli/settings_command.h"
#include "common/host_movie.h"
#include "common/messages.h"
#include "common/refusal.h"
#include "movara/host/dialogs.h"
#include "options/options.h"
#include "session/flatten_settings.h"
#include "session/plugin_session.h"

#if defined(__SANITIZE_ADDRESS__)
// Font configuration keeps caches for the life of the process once a window
// has drawn text; LeakSanitizer would report them at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
#endif

namespace {

// Shows the settings dialog in a plug-in session of its own and hands the outcome on as settings
// files. parse fills Options and refuses a run that would keep nothing; runSettingsCommand lists
// the files to write and calls chooseSettings, which loads, shows and saves. With an OUT, one of
// those files is a temporary one that runFlattenCommand then loads, so the export takes the same
// path as an ordinary flatten. Failures are printed to standard error and come back as an exit
// status.
void fail(const std::string& sentence) { std::fprintf(stderr, "pxflatten: %s\n", sentence.c_str()); }

// parse sets in and out together or leaves both empty; an empty out means the settings are only
// saved.
struct Options {
    std::string in, out, loadPath, savePath;
    bool quiet = false;
    bool help = false;
};

bool parse(int argc, char** argv, Options* options) {
    pxhost::ParsedOptions parsed;
    std::string error;
    if (!pxhost::parseOptions(pxhost::settingsCommand(), argc, argv, 1, parsed, &error)) {
        // One of flatten's other options: the dialog chooses those.
        if (error.rfind("unknown option", 0) == 0 && error.find("did you mean") == std::string::npos)
            error += "; --settings takes the other settings from the dialog";
        fail(error);
        return false;
    }
    options->quiet = parsed.has(pxhost::Opt::Quiet);
    // Help returns before the file checks below, so it works without IN, OUT or --save-settings.
    if ((options->help = parsed.has(pxhost::Opt::Help))) return true;
    options->loadPath = parsed.value(pxhost::Opt::LoadSettings);
    options->savePath = parsed.value(pxhost::Opt::SaveSettings);
    const std::vector<std::string>& positional = parsed.operands;
    if (positional.size() != 0 && positional.size() != 2) {
        fail("--settings takes either no files or both IN and OUT");
        return false;
    }
    if (positional.size() == 2) {
        options->in = positional[0];
        options->out = positional[1];
    }
    // Without OUT and without a file to save to, the choices made in the dialog would be lost, so
    // the run ends before a window opens.
    if (options->out.empty() && options->savePath.empty()) {
        fail("--settings needs IN and OUT to export, or --save-settings FILE to keep the settings");
        return false;
    }
    return true;
}

// Runs the dialog; an exit status, with the chosen settings saved to each of savePaths.
int chooseSettings(const Options& options, const std::vector<std::string>& savePaths) {
    PluginSession session;
    std::string why;
    if (!session.open(&why)) {
        fail("cannot start the plug-in: " + why);
        return kExitFailure;
    }
    // The empty SettingsChanges means the command line adds nothing of its own: the dialog starts
    // from the plug-in's settings and loadPath.
    int status = pxhost::applySettings(session, options.loadPath, pxhost::SettingsChanges{}, &why);
    if (status != kExitOk) {
        fail(why);
        return status;
    }
    // Declared after session, so it is destroyed first. Without IN it is never opened, and the
    // dialog is not given a particular movie.
    pxhost::HostMovie movie;
    if (!options.in.empty()) {
        std::string detail;
        const int32_t opened = pxhost::openHostMovie(options.in, movie, &detail);
        if (opened != 0) {
            fail("cannot open " + options.in + ": " + pxhost::describeResultWithCode(opened) +
                 (detail.empty() ? "" : " (" + detail + ")"));
            return kExitFailure;
        }
    }
    bool cancelled = false;
    const int32_t result = session.settingsDialog(movie.movie(), &cancelled);
    // Cancel is told apart by its result code and has its own exit status; returning here skips
    // the saves below, so runSettingsCommand does not export either.
    if (result == kMfUserCanceled) {
        fail("the settings dialog was cancelled; nothing was saved or exported");
        return kExitCancelled;
    }
    std::string partWhy;
    // The same result code covers two causes. Asking for the window status separates a missing
    // framework part, reported with partWhy, from an absent display, reported next.
    if (result == kMfResNotFound && movara::dialogWindowsStatus(&partWhy) != kMfNoErr) {
        fail("the settings dialog cannot be shown: " + pxhost::describeResultWithCode(kMfFrameworkPartMissing) + " (" +
             partWhy + ")");
        return kExitFailure;
    }
    if (result == kMfResNotFound) {
        fail(
            "the settings dialog cannot be shown because no display is available "
            "(set DISPLAY to a running X server) (-192)");
        return kExitFailure;
    }
    if (result != 0) {
        fail("the settings dialog failed: " + pxhost::describeResultWithCode(result));
        return kExitFailure;
    }
    // Saving stops at the first failure; files already written earlier in the list stay.
    for (const std::string& path : savePaths) {
        status = pxhost::saveSettings(session, path, &why);
        if (status != kExitOk) {
            fail(why);
            return status;
        }
    }
    return kExitOk;
}

}  // namespace

int runSettingsCommand(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fputs("run 'pxflatten --help' for the options\n", stderr);
        return kExitUsage;
    }
    if (options.help) {
        pxhost::printHelp(pxhost::settingsCommand(), stdout);
        return kExitOk;
    }
    std::vector<std::string> savePaths;
    if (!options.savePath.empty()) savePaths.push_back(options.savePath);
    // parse has made sure that savePath is set when out is empty, so savePaths holds exactly one
    // entry here.
    if (options.out.empty()) {
        const int status = chooseSettings(options, savePaths);
        if (status == kExitOk && !options.quiet) std::printf("settings saved to %s\n", options.savePath.c_str());
        return status;
    }

    // Export through the flatten command, starting from the chosen settings.
    char folder[] = "/tmp/pxflatten-settings-XXXXXX";
    // mkdtemp replaces the X's in place, which is why folder is a writable array and not a string
    // literal.
    if (::mkdtemp(folder) == nullptr) {
        fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));
        return kExitFailure;
    }
    // The file goes alone into the new folder: it has to be unlinked before rmdir, which removes
    // only an empty folder.
    const std::string chosen = std::string(folder) + "/settings";
    savePaths.push_back(chosen);
    int status = chooseSettings(options, savePaths);
    if (status == kExitOk) {
        // The "--" ends the options, so an IN or OUT that begins with '-' is still read as a file
        // name.
        std::vector<std::string> args = {argv[0], "--load-settings", chosen};
        if (options.quiet) args.push_back("--quiet");
        args.push_back("--");
        args.push_back(options.in);
        args.push_back(options.out);
        std::vector<char*> flattenArgv;
        // The pointers refer into the strings of args, so args must not change from here until
        // runFlattenCommand returns. The closing null is not counted in the argc passed on.
        for (std::string& a : args) flattenArgv.push_back(a.data());
        flattenArgv.push_back(nullptr);
        status = runFlattenCommand(int(args.size()), flattenArgv.data());
    }
    ::unlink(chosen.c_str());
    ::rmdir(folder);
    return status;
}
