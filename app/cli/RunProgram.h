#pragma once

#include "app/CPlatform.h"
#include "app/CRunOptions.h"

// Runs the program as a window until the user closes it. Returns the exit code: 0, or 1
// after one line on stderr when the start-up failed.
using FRunWindow = int (*)(int argc, char** argv, CPlatform& platform, const CRunOptions& options);

// The whole program, whatever the platform's entry point: parses the command line and runs
// the logger headless, lists the ports, or opens the window with pfnRunWindow (null in a build
// without a window). Returns the exit code.
int RunProgram(int argc, char** argv, FRunWindow pfnRunWindow);
