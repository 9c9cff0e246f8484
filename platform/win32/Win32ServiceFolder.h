#pragma once

#include <string>

// The folders of a service that runs as the system: "<machine data folder>\TallyScribe\" and
// its port's folder under it. Made by the installing administrator so that only the system
// and administrators may change what the service reads (its INI names the folders and files
// it writes to) and what it stores; other users may read. A folder that exists already is
// taken over only when it is a plain folder of the system's, the administrators' or the
// installing user's; its access rules are then set the same way. false, with strWhy.
[[nodiscard]] bool PrepareServiceFolder(const std::string& strFolder, std::string& strWhy);
