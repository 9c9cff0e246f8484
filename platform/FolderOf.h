#pragma once

#include <string>

// The folder of a file as a user names it, with its closing separator: "/data/out/" for
// "/data/out/20261216.CSV", "/" for "/x", and the current folder ("./", ".\" on Windows) for
// a bare name. Both separators count on Windows. The result opens as a folder as it is.
inline std::string FolderOf(const std::string& strPath) {
#ifdef _WIN32
  const std::size_t nSeparator = strPath.find_last_of("\\/");
  const char* const pszCurrent = ".\\";
#else
  const std::size_t nSeparator = strPath.rfind('/');
  const char* const pszCurrent = "./";
#endif
  return nSeparator == std::string::npos ? std::string(pszCurrent)
                                         : strPath.substr(0, nSeparator + 1);
}
