// pxflatten view FILE... [--port N]; returns the process exit status.
#pragma once

int runViewCommand(int argc, char** argv);
