// pxflatten: flattens VR movies for streaming through the PanovexFlattener plug-in.
#include <cstdio>
#include <cstring>

#include "cli/flatten_command.h"
#include "cli/settings_command.h"
#include "common/refusal.h"
#include "inspect/info_command.h"
#include "make/make_command.h"
#include "options/options.h"
#include "session/version_command.h"
#include "view/view_command.h"

int main(int argc, char** argv) {
    // A bare call is a usage error, so the help goes to stderr with a failing status; asked for,
    // it goes to stdout with success.
    if (argc < 2) {
        pxhost::printUsage(stderr);
        return kExitUsage;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        pxhost::printUsage(stdout);
        return kExitOk;
    }
    if (std::strcmp(first, "--version") == 0) return runVersionCommand(argc, argv);
    // The shift puts the command word in argv[0], so its arguments start at 1 as they do for
    // flatten.
    if (std::strcmp(first, "make") == 0) return runMakeCommand(argc - 1, argv + 1);
    if (std::strcmp(first, "info") == 0) return runInfoCommand(argc - 1, argv + 1);
    if (std::strcmp(first, "view") == 0) return runViewCommand(argc - 1, argv + 1);
    // --settings counts anywhere before "--"; after it, as in "pxflatten -- --settings out", the
    // word is left to the flatten command.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--settings") == 0) return runSettingsCommand(argc, argv);
    }
    return runFlattenCommand(argc, argv);
}
