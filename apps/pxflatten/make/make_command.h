// pxflatten make KIND OUT [options]; returns the process exit status.
#pragma once

int runMakeCommand(int argc, char** argv);
