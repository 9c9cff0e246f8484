#pragma once

#include <string>

// The system's per-user application-data folder, and the making of folders. The program's
// own data directory inside it is app/DataDirectory.h.

// The user's local application-data folder, without a closing separator
// ($XDG_DATA_HOME, else $HOME/.local/share). false when the system names none.
[[nodiscard]] bool GetLocalAppDataFolder(std::string& strFolder);

// Creates the folder and its missing parents. false when it does not exist afterwards.
[[nodiscard]] bool CreateFolderWithParents(const std::string& strFolder);
