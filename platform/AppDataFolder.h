#pragma once

#include <string>

// The system's per-user application-data folder, and the making of folders. The program's
// own data directory inside it is app/DataDirectory.h.

// The user's local application-data folder, without a closing separator
// ($XDG_DATA_HOME, else $HOME/.local/share). false when the system names none.
[[nodiscard]] bool GetLocalAppDataFolder(std::string& strFolder);

// The machine's application-data folder for programs that run without a user (a service),
// without a closing separator: %ProgramData% on Windows. false where the system names none
// (Linux: a service gets its folder from systemd).
[[nodiscard]] bool GetMachineAppDataFolder(std::string& strFolder);

// Creates the folder and its missing parents. false when it does not exist afterwards.
[[nodiscard]] bool CreateFolderWithParents(const std::string& strFolder);
