#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/CStoredMark.h"
#include "forward/CForwardCursor.h"
#include "platform/RegularFile.h"

// The day files as an outbox: the records stored after a position, in the order they were
// stored, a day's file finished before the next day's is begun. Only what is on the disk is
// read: the file in use up to the size its last mark gave, earlier days' files whole. Nothing
// is held but the position and one read's worth of records, however much waits.
//
// The forwarder's thread only; the marks reach it through the forwarder.
class CDayFileOutbox {
 public:
  struct CRecord {
    std::string strPath;        // the day file's path
    std::string strName;        // its name, as a message's key carries it
    std::uint64_t nRecord = 0;  // from 1
    std::string strBytes;       // the record without its CR LF
  };

  // The day file the store works on, and how much of it is on the disk.
  void SetMark(const CStoredMark& mark);
  bool HasMark() const { return m_mark.has_value(); }
  // Reading goes on after position: its record was the last one taken. A position in no
  // file, or in another folder than the store's, starts with the store's file.
  void Rewind(const CForwardPosition& position);
  // The next stored record; false while there is none.
  bool Next(CRecord& record);
  // The record read last (what Rewind would return to after it), or the start.
  const CForwardPosition& ReadPosition() const { return m_read; }
  // How many stored records come after position.
  std::uint64_t CountAfter(const CForwardPosition& position) const;
  // true when the position lies in the folder the store works in.
  bool IsInStoreFolder(const CForwardPosition& position) const;

 private:
  // Records of strPath that may be read: all of an earlier day's file, of the file in use what
  // its mark says is on the disk. None when it cannot be read.
  std::uint64_t StoredRecords(const std::string& strPath) const;
  std::uint64_t StoredRecords(const std::string& strPath, CReadFile& file) const;
  // The day file of the store's folder after strPath in the order of days, up to the file in
  // use; empty when there is none.
  std::string NextFile(const std::string& strPath) const;
  // Day files of the store's folder from strPath's day on (strPath not included), in order.
  std::vector<std::string> FilesAfter(const std::string& strPath) const;
  bool Refill();

  std::optional<CStoredMark> m_mark;
  CForwardPosition m_read;  // the last record taken
  // Records read ahead of m_read in its file, from record m_nBufferFirst on.
  std::string m_strBuffer;
  std::uint64_t m_nBufferFirst = 0;
  std::size_t m_nBufferAt = 0;  // bytes of m_strBuffer taken
  // Everything stored was taken, as of the mark in force: nothing to look at until the next.
  bool m_bDry = false;
};

// The day of a day file's name ("YYYYMMDD.CSV" or "CCYYYYMMDD.CSV") as YYYYMMDD; 0 when the
// name is not a day file's.
std::uint32_t DayOfFileName(const std::string& strName);
