#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// Whole-file helpers for tests that compare files byte for byte.
inline void WriteFileText(const std::string& strPath, const std::string& strText) {
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  file << strText;
}

inline std::string ReadFileText(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}
