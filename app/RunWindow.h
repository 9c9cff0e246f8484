#pragma once

#include "app/CPlatform.h"
#include "app/CRunOptions.h"

// Runs the program as a window until the user closes it. Returns the exit code: 0, or 1
// after one line on stderr when the start-up failed.
int RunWindow(int argc, char** argv, CPlatform& platform, const CRunOptions& options);
