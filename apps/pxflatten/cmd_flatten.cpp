// Placeholder until the flatten command is written.
#include "commands.h"

int runFlattenCommand(int, char**) {
    std::fputs("pxflatten: this command is not available in this build\n", stderr);
    return kExitFailure;
}
