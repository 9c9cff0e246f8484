#pragma once

#include <cstdint>
#include <string>

// The one piece of state forwarding adds: the last record the broker acknowledged, as the day
// file's path and the record's number in it (from 1; 0 before the file's first record).
struct CForwardPosition {
  std::string strFile;
  std::uint64_t nRecord = 0;

  bool operator==(const CForwardPosition&) const = default;
};

// The cursor file: "<record> <day file's path>\n", replaced whole and synced, so a crash or a
// power cut finds the last one saved. Owned by the forwarder's thread.
class CForwardCursor {
 public:
  explicit CForwardCursor(std::string strPath) : m_strPath(std::move(strPath)) {}

  // What the file holds. bMissing when there is none yet (forwarding starts here); false with
  // strWhy when it cannot be read or makes no sense.
  [[nodiscard]] bool Load(CForwardPosition& position, bool& bMissing, std::string& strWhy) const;
  [[nodiscard]] bool Save(const CForwardPosition& position, std::string& strWhy) const;
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};
