// Placeholder until the info command is written.
#include "commands.h"

int runInfoCommand(int, char**) {
    std::fputs("pxflatten: this command is not available in this build\n", stderr);
    return kExitFailure;
}
