// pxflatten make: its command line turned into authoring options, and its help.
#pragma once

#include <cstdio>
#include <string>

#include "authoring/authoring.h"

namespace pxmake {

struct MakeRequest {
    authoring::VrMovieOptions options;
    std::string kind, out;
    std::string tourFile;  // vrm2 --tour: the nodes and links of a tour
    bool verbose = false;  // progress even when standard error is not a terminal
    bool quiet = false;    // no progress, no summary line
};

// Parses "KIND OUT [options]" (argv[0] is "make"). False with *error set on a
// usage error; frame lists are expanded here so their errors are usage errors too.
bool parseMakeArguments(int argc, char** argv, MakeRequest* request, std::string* error);

void printMakeHelp(FILE* out);      // every user option with its default
void printMakeTestHelp(FILE* out);  // the options that make defective movies for tests

}  // namespace pxmake
