#pragma once

#include "app/CPlatform.h"
#include "app/CRunOptions.h"

// The Win32 window, until the user closes it (see FRunWindow).
int RunWin32Window(int argc, char** argv, CPlatform& platform, const CRunOptions& options);
