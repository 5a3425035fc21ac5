// pxflatten: flattens VR movies for streaming through the PanovexFlattener plug-in.
#include <cstdio>
#include <cstring>

#include "commands.h"

// The caller picks the stream: standard output when help was asked for, standard error when
// arguments were missing, so that piped output stays free of it.
void printUsage(FILE* out) {
    std::fputs(
        "usage: pxflatten [options] IN OUT      flatten the VR movie IN into the streaming movie OUT\n"
        "       pxflatten [options] IN... DIR   flatten each IN into DIR/<name of IN>, with a summary\n"
        "       pxflatten --settings [IN OUT]   show the settings dialog, then export or save the settings\n"
        "       pxflatten make KIND OUT [opts]  author a VR movie (vrp2 vro2 vrp1 vro1 vrm2 vrm1)\n"
        "       pxflatten info FILE [--json]    describe a movie file\n"
        "       pxflatten view FILE... [--port N]  serve the movies and the web viewer on 127.0.0.1\n"
        "       pxflatten --version | --help\n"
        "\n"
        "flatten options:\n"
        "  --no-preview              do not add a preview\n"
        "  --preview quarter|half    preview size (default quarter)\n"
        "  --preview-image FILE      import the preview from an image file\n"
        "  --no-blur                 do not blur the preview\n"
        "  --codec TYPE              preview codec type (default jpeg)\n"
        "  --quality NAME|0..1024    preview quality (minimum, low, normal, high, maximum, lossless)\n"
        "  --load-settings FILE      start from saved settings\n"
        "  --save-settings FILE      save the settings used\n"
        "  --quiet                   no progress bar\n"
        "\n"
        "Run 'pxflatten make --help' or 'pxflatten info --help' for their options.\n",
        out);
}

// The first argument alone selects a command word, so an input file named like one has to be given
// with a path, as in ./info.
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
    // The command word takes the place of the program name: "pxflatten make vrp2 out" arrives with
    // argc 3, argv[0] "make" and argv[1] "vrp2".
    if (std::strcmp(first, "make") == 0) return runMakeCommand(argc - 1, argv + 1);
    if (std::strcmp(first, "info") == 0) return runInfoCommand(argc - 1, argv + 1);
    if (std::strcmp(first, "view") == 0) return runViewCommand(argc - 1, argv + 1);
    // Unlike the command words, --settings may stand anywhere. The search comes after them, so a
    // --settings behind "make" is left to that command.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--settings") == 0) return runSettingsCommand(argc, argv);
    // Everything else is taken as flatten arguments, including a mistyped command word.
    return runFlattenCommand(argc, argv);
}
