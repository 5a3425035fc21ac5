// pxflatten info FILE [--json] [--preview-image OUT.png]; returns the process exit status.
#pragma once

int runInfoCommand(int argc, char** argv);
