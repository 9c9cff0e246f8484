#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Where the framework keeps its own entries, the recent-file list among them; the program's
// settings live in the INI file. Both windows use these names: Qt as its organisation and
// group, Win32 as the registry key below HKEY_CURRENT_USER\Software.
inline constexpr const char* kFrameworkKey = "Local AppWizard-Generated Applications";
inline constexpr const char* kRecentFileSection = "Recent File List";

// Where a window keeps the list: the toolkit's settings, or the registry.
class CRecentFileStore {
 public:
  virtual ~CRecentFileStore() = default;
  // Entry i is value "File<i+1>"; missing or empty values are skipped.
  virtual std::vector<std::string> Load() = 0;
  // Writes entries 1..nCount, removing the values past the list's end.
  virtual void Store(const std::vector<std::string>& files, std::size_t nCount) = 0;
  // Whether two entries name the same file, as the system compares names.
  virtual bool IsSameFile(const std::string& strA, const std::string& strB) const = 0;
};

// The files opened last, newest first, at most kRecentFileCount of them.
class CRecentFileList {
 public:
  static constexpr std::size_t kRecentFileCount = 4;

  explicit CRecentFileList(CRecentFileStore& store) : m_store(store) {}

  void Load();
  // strPath goes to the top (once), the oldest beyond the count goes, and the list is stored.
  void Add(const std::string& strPath);
  const std::vector<std::string>& Files() const { return m_files; }

 private:
  CRecentFileStore& m_store;
  std::vector<std::string> m_files;
};
