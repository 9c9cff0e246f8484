#pragma once

#include <cstddef>
#include <string>

// Reads a whole file that holds a secret (a broker's user name and password), of at most
// nMaxBytes, only when its owner is this process's user and nobody else can read or write it.
// false, with strWhy naming the file and saying what to do, otherwise. The secret itself is
// never part of strWhy.
[[nodiscard]] bool ReadPrivateFile(const std::string& strPath, std::size_t nMaxBytes,
                                   std::string& strContent, std::string& strWhy);
