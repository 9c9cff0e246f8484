#pragma once

#include <string>
#include <string_view>

// The program's per-user data directory: the system's local application-data folder
// (platform/AppDataFolder.h) + "TallyScribe" + the separator. Creates it (with missing
// parents) when it is not there yet; a failure to create it is not an error here (the INI
// save and the daily files then fail on their own). false when the system names no
// application-data folder.
[[nodiscard]] bool PrepareDataDirectory(std::string& strDataDir);

// The data directory of the service of one port, under the machine's application-data folder:
// %ProgramData%\TallyScribe\<PORT>\ with its separator; its settings, its seal key and, by
// default, its day files, apart from every user's and from the other ports' services. Created
// like the above. false when the system names no such folder.
[[nodiscard]] bool PrepareServiceDataDirectory(std::string_view strPort, std::string& strDataDir);
