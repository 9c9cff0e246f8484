#pragma once

#include "app/CPlatform.h"
#include "app/CRunOptions.h"

// The Qt window, until the user closes it (see FRunWindow).
int RunQtWindow(int argc, char** argv, CPlatform& platform, const CRunOptions& options);
