#pragma once

#include <string>

// The per-user data directory: the local application-data folder + "TallyScribe" + the
// separator. Creates it (with missing parents) when it is not there yet; a failure to create
// it is not an error here (the INI save and the daily files then fail on their own).
// false when the system names no application-data folder.
bool PrepareDataDirectory(std::string& strDataDir);
