// pxflatten [options] IN OUT | IN... DIR: the command that flattens, one movie
// or a batch.
#pragma once

// Returns the process exit status.
int runFlattenCommand(int argc, char** argv);
