#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The most of an INI file that is read: the settings take a few hundred bytes, and a file
// far larger is not one that a user wrote, while reading it whole would hold up the start
// and take its size in memory. A larger file reads as unreadable.
inline constexpr std::size_t kMaxIniFileBytes = 1024 * 1024;

// Private-profile access to INI files: section and key matched without regard to letter
// case, values trimmed of surrounding blanks. One thread at a time.
class CIniFile {
 public:
  // How the last GetString or GetInt found the file.
  enum class ERead {
    kRead,          // the file was read; a missing section or key gave the default
    kNoFile,        // there is no file by that name: the default was given
    kUnreadable,    // something in the file's place cannot be read as settings: the default
    kValueRefused,  // the key's value holds a character 8-bit text cannot hold: the default
  };

  virtual ~CIniFile() = default;
  // The key's value cut to nCapacity - 1 bytes, or strDefault (cut the same way) when the
  // file, section or key is missing or cannot be read (LastRead tells which).
  virtual std::string GetString(std::string_view strSection, std::string_view strKey,
                                std::string_view strDefault, std::size_t nCapacity,
                                const std::string& strPath) const = 0;
  // The key's value as an integer (leading blanks and a sign accepted, digits up to the first
  // other character); nDefault when the file, section or key is missing or cannot be read;
  // 0 when empty.
  virtual int GetInt(std::string_view strSection, std::string_view strKey, int nDefault,
                     const std::string& strPath) const = 0;
  // What the last GetString or GetInt found, so that a caller can tell a file that is not
  // there from one it cannot read; strWhy says why for every outcome but kRead ("it is a
  // folder", "Permission denied").
  virtual ERead LastRead(std::string& strWhy) const = 0;
  // Replaces the key's value or adds the key (and section, and file), keeping every other
  // line. Never creates the folder. false when the write failed.
  [[nodiscard]] virtual bool WriteString(std::string_view strSection, std::string_view strKey,
                                         std::string_view strValue, const std::string& strPath) = 0;
  // Why the last WriteString that failed did fail ("No space left on device"); empty when
  // the platform does not say.
  virtual std::string LastWriteError() const { return {}; }
};

std::unique_ptr<CIniFile> CreateIniFile();
