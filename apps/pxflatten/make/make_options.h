// pxflatten make: its command line turned into authoring options, and its help.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "authoring/authoring.h"

namespace pxmake {

struct MakeRequest {
    authoring::VrMovieOptions options;
    std::string kind, out;
    bool verbose = false;                  // progress even when standard error is not a terminal
    bool quiet = false;                    // no progress (the summary stays)
    bool noClobber = false;                // refuse an existing OUT
    bool allowGaps = false;                // a frame pattern may miss numbers
    std::string backgroundName = "black";  // --background as given
    std::string tourFile;                  // vrm2 --tour: the nodes and links of a tour
};

// Parses "KIND OUT [options]" (argv[0] is "make"). False with *error set on a
// usage error; frame lists are expanded here so their errors are usage errors too.
bool parseMakeArguments(int argc, char** argv, MakeRequest* request, std::string* error);

// A deliberate defect for tests, and the kinds whose records it spoils.
struct TestVariant {
    const char* name;
    const char* kinds;  // space-separated
    const char* what;
};
const std::vector<TestVariant>& testVariants();

// "VR 2.0 panorama" for "vrp2", ...
const char* kindText(const std::string& kind);

void printMakeHelp(FILE* out);      // every user option with its default
void printMakeTestHelp(FILE* out);  // the options that make defective movies for tests

}  // namespace pxmake
