// Placeholder until the settings command is written.
#include "commands.h"

int runSettingsCommand(int, char**) {
    std::fputs("pxflatten: this command is not available in this build\n", stderr);
    return kExitFailure;
}
