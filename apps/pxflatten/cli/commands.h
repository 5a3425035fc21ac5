#include <cstdio>
// The commands of pxflatten. Each returns the process exit status.
#pragma once

int runVersionCommand(int argc, char** argv);   // pxflatten --version
int runMakeCommand(int argc, char** argv);      // pxflatten make KIND OUT [options]
int runInfoCommand(int argc, char** argv);      // pxflatten info FILE [--json] [--preview-image OUT.png]
int runFlattenCommand(int argc, char** argv);   // pxflatten [options] IN OUT | IN... DIR
int runSettingsCommand(int argc, char** argv);  // pxflatten --settings [IN OUT] [options]
int runViewCommand(int argc, char** argv);      // pxflatten view FILE... [--port N]
void printUsage(FILE* out);

// Exit statuses shared by the commands.
enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitRefused = 3, kExitCancelled = 4 };
