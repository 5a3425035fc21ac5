// pxflatten --version: the host's version, the plug-in's name and versions
// returns the process exit status.
#pragma once

int runVersionCommand(int argc, char** argv);
