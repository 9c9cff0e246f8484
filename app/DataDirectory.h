#pragma once

#include <string>

// The program's per-user data directory: the system's local application-data folder
// (platform/AppDataFolder.h) + "TallyScribe" + the separator. Creates it (with missing
// parents) when it is not there yet; a failure to create it is not an error here (the INI
// save and the daily files then fail on their own). false when the system names no
// application-data folder.
[[nodiscard]] bool PrepareDataDirectory(std::string& strDataDir);
