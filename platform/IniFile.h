#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The most of an INI file that is read: the settings take a few hundred bytes, and a file
// far larger is not one that a user wrote, while reading it whole would hold up the start
// and take its size in memory. A larger file reads as unreadable.
inline constexpr std::size_t kMaxIniFileBytes = 1024 * 1024;

// How a read found the file.
enum class EIniRead {
  kRead,          // the file was read; a missing section or key gave the default
  kNoFile,        // there is no file by that name: the default was given
  kUnreadable,    // something in the file's place cannot be read as settings: the default
  kValueRefused,  // the key's value holds a character 8-bit text cannot hold: the default
};

// What one read found, so that a caller can tell a file that is not there from one it cannot
// read.
struct CIniRead {
  EIniRead eRead = EIniRead::kRead;
  // Why, for every outcome but kRead: "it is a folder", "Permission denied".
  std::string strWhy;
};

// Private-profile access to INI files: section and key matched without regard to letter
// case, values trimmed of surrounding blanks. One thread at a time.
class CIniFile {
 public:
  virtual ~CIniFile() = default;
  // The key's value cut to nCapacity - 1 bytes, or strDefault (cut the same way) when the
  // file, section or key is missing or cannot be read; read tells which.
  virtual std::string GetString(std::string_view strSection, std::string_view strKey,
                                std::string_view strDefault, std::size_t nCapacity,
                                const std::string& strPath, CIniRead& read) const = 0;
  // The key's value as an integer (leading blanks and a sign accepted, digits up to the first
  // other character); nDefault when the file, section or key is missing or cannot be read
  // (read tells which); 0 when empty.
  virtual int GetInt(std::string_view strSection, std::string_view strKey, int nDefault,
                     const std::string& strPath, CIniRead& read) const = 0;
  // Replaces the key's value or adds the key (and section, and file), keeping every other
  // line. Never creates the folder. false when the write failed, with strWhy in the system's
  // words ("No space left on device"), or naming the folder whose sync failed; empty when the
  // platform does not say.
  [[nodiscard]] virtual bool WriteString(std::string_view strSection, std::string_view strKey,
                                         std::string_view strValue, const std::string& strPath,
                                         std::string& strWhy) = 0;
};

std::unique_ptr<CIniFile> CreateIniFile();
