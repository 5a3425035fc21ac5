// pxflatten --settings [IN OUT] [options]: the settings dialog, then the
// flatten command with what was chosen; returns the process exit status.
#pragma once

int runSettingsCommand(int argc, char** argv);
