// pxflatten: flattens VR movies for streaming through the PanovexFlattener plug-in.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "options.h"

void printUsage(FILE* out) { pxhost::printHelp(pxhost::flattenCommand(), out); }

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return kExitUsage;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        printUsage(stdout);
        return kExitOk;
    }
    if (std::strcmp(first, "--version") == 0) return runVersionCommand(argc, argv);
    if (std::strcmp(first, "make") == 0) return runMakeCommand(argc - 1, argv + 1);
    if (std::strcmp(first, "info") == 0) return runInfoCommand(argc - 1, argv + 1);
    if (std::strcmp(first, "view") == 0) return runViewCommand(argc - 1, argv + 1);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--settings") == 0) return runSettingsCommand(argc, argv);
    }
    return runFlattenCommand(argc, argv);
}
