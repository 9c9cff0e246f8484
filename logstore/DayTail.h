#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logstore/StoreResult.h"
#include "platform/FileSystem.h"

// Records listed back from the end of a day file.
inline constexpr std::size_t kTailLines = 100;

// The end of a day file as read back at an open: its last whole records (at most kTailLines,
// oldest first, in their in-memory form) and the number of whole records the file holds.
struct CDayTail {
  std::vector<std::string> lines;
  std::uint64_t nRecords = 0;
};

// Reads the bytes that the last records are listed from into strBytes, ending at the end of
// the file of nSize bytes: the last kTailLines records of a file of whole records, or the last
// few KB of a file with odd bytes somewhere. A failure or a short read names strPath; strBytes
// then holds what came before it.
CStoreResult ReadTailBytes(CFile& file, std::uint64_t nSize, const std::string& strPath,
                           std::string& strBytes);

// The lines of bytes read by ReadTailBytes from a file of nSize bytes: as whole records, or,
// for a file with odd bytes somewhere, the last whole records found by their layout.
CDayTail ListTail(std::string_view bytes, std::uint64_t nSize);
