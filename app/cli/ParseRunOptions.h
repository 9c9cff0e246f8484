#pragma once

#include <string>

#include "app/CRunOptions.h"

// The command line's arguments (argv[0] is the program) as options. false on a usage error,
// with strError saying what is wrong.
bool ParseRunOptions(int argc, const char* const* argv, CRunOptions& options,
                     std::string& strError);
