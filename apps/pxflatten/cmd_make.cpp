// Placeholder until the make command is written.
#include "commands.h"

int runMakeCommand(int, char**) {
    std::fputs("pxflatten: this command is not available in this build\n", stderr);
    return kExitFailure;
}
