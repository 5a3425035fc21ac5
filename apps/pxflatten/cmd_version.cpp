// Placeholder until the version command is written.
#include "commands.h"

int runVersionCommand(int, char**) {
    std::fputs("pxflatten: this command is not available in this build\n", stderr);
    return kExitFailure;
}
