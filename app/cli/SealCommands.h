#pragma once

#include "app/CRunOptions.h"

// "--public-key" and "--verify FILE... [--public-key KEY]": the seal commands, which need no
// window and no logger. Prints on stdout and stderr; returns the exit code: for --verify the
// worst verdict over the files (0 intact, 1 warning, 3 altered, 4 cannot check).
int RunSealCommand(const CRunOptions& options);
