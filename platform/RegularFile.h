#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Opening a file that another user or program can reach (a day file and its seals, the keys,
// the metrics file, the settings, the files given to --verify): the open never waits, and only
// a regular file is used. A FIFO, a device, a socket or a folder in its place is refused with
// a reason, so nobody can hold the logger or the verifier up by putting one there.

// What an open found.
enum class EFileFound {
  kRegularFile,  // opened: a regular file
  kMissing,      // nothing by that name
  kNotRegular,   // something else is there (strReason says what); it was left as it was
  kFailed,       // the system refused the open (strReason in its words)
};

struct CFileOpen {
  EFileFound eFound = EFileFound::kFailed;
  // Empty when opened; otherwise why not, without the path, as platform/ErrorText.h words it
  // or in the system's words: "it is a FIFO, not a regular file", "Permission denied".
  std::string strReason;
  // The system's code (errno, GetLastError) when the system refused the open; 0 otherwise.
  int nSystemError = 0;

  bool IsOpen() const { return eFound == EFileFound::kRegularFile; }
  // "cannot <action> <path>: <reason>", the words of a status line.
  std::string Why(const char* pszAction, const std::string& strPath) const {
    return std::string("cannot ") + pszAction + " " + strPath + ": " + strReason;
  }
};

// A regular file open for reading; the destructor closes it. Any thread, one at a time.
class CReadFile {
 public:
  virtual ~CReadFile() = default;
  // The size now (a file another program appends to grows).
  [[nodiscard]] virtual bool GetSize(std::uint64_t& nSize) = 0;
  // Up to nBytes from nOffset on; nRead is less only at the end of the file.
  [[nodiscard]] virtual bool ReadAt(std::uint64_t nOffset, void* pBuffer, std::size_t nBytes,
                                    std::size_t& nRead) = 0;
};

// Opens strPath for reading without ever blocking. Null unless found.IsOpen().
std::unique_ptr<CReadFile> OpenReadFile(const std::string& strPath, CFileOpen& found);
