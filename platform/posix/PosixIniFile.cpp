#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "platform/IniFile.h"
#include "platform/IniText.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/PosixAtomicWrite.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/PosixRegularFile.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

enum class EReadResult { kRead, kMissing, kFailed };

// Reads the whole file. kMissing when there is no file by that name; kFailed when one is
// there but cannot be read, or is larger than kMaxIniFileBytes (then it must not be replaced
// either: errno is EFBIG). nMode gets its permission bits; strWhy says why a file is missing
// or cannot be read.
EReadResult ReadWholeFile(const std::string& strPath, std::string& strText, mode_t& nMode,
                          std::string& strWhy) {
  // A FIFO or a device in the file's place cannot hold up the start or a reload.
  CPosixFd fd;
  struct stat info {};
  const CFileOpen found = OpenRegularFile(strPath, O_RDONLY, 0, fd, &info);
  if (!found.IsOpen()) {
    strWhy = found.strReason;
    errno = found.nSystemError;
    return found.eFound == EFileFound::kMissing ? EReadResult::kMissing : EReadResult::kFailed;
  }
  nMode = info.st_mode & 07777;
  const auto tooBig = [&] {
    strWhy = "it is larger than " + std::to_string(kMaxIniFileBytes / 1024 / 1024) + " MiB";
    errno = EFBIG;
    return EReadResult::kFailed;
  };
  // The size is known before a byte is read; the reads below still stop at the bound for a
  // file that grows meanwhile.
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxIniFileBytes)
    return tooBig();
  strText.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t nRead = RetryOnEintr([&] { return ::read(fd.Get(), buffer, sizeof buffer); });
    if (nRead < 0) {
      strWhy = PosixErrorText(errno);
      return EReadResult::kFailed;
    }
    if (nRead == 0)
      return EReadResult::kRead;
    strText.append(buffer, static_cast<std::size_t>(nRead));
    if (strText.size() > kMaxIniFileBytes)
      return tooBig();
  }
}

std::string CutToCapacity(std::string_view strText, std::size_t nCapacity) {
  if (nCapacity == 0)
    return {};
  strText = strText.substr(0, strText.find('\0'));
  return std::string(strText.substr(0, std::min(strText.size(), nCapacity - 1)));
}

class CPosixIniFile final : public CIniFile {
 public:
  std::string GetString(std::string_view strSection, std::string_view strKey,
                        std::string_view strDefault, std::size_t nCapacity,
                        const std::string& strPath, CIniRead& read) const override {
    std::string strValue;
    if (!Find(strSection, strKey, strPath, strValue, read))
      return CutToCapacity(strDefault, nCapacity);
    return CutToCapacity(strValue, nCapacity);
  }

  int GetInt(std::string_view strSection, std::string_view strKey, int nDefault,
             const std::string& strPath, CIniRead& read) const override {
    std::string strValue;
    if (!Find(strSection, strKey, strPath, strValue, read))
      return nDefault;
    return ParseIniInt(strValue);
  }

  bool WriteString(std::string_view strSection, std::string_view strKey, std::string_view strValue,
                   const std::string& strPath, std::string& strWhy) override {
    strWhy.clear();
    if (strPath.empty() || !IsWritableIniEntry(strSection, strKey, strValue))
      return false;
    try {
      std::string strText;
      mode_t nMode = S_IRUSR | S_IWUSR;  // a new settings file is the user's alone
      std::string strReadWhy;
      errno = 0;
      if (ReadWholeFile(strPath, strText, nMode, strReadWhy) == EReadResult::kFailed) {
        // The system's words where it refused; else what was found in the file's place.
        strWhy = errno != 0 ? PosixErrorText(errno) : strReadWhy;
        return false;
      }
      // A new file never creates the folder: the open fails when it is missing.
      CWriteFailure failure;
      if (ReplaceWithNewFile(strPath, ENewName::kUnique,
                             SetIniValue(strText, strSection, strKey, strValue), nMode, true,
                             failure))
        return true;
      strWhy = failure.strReason;
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

 private:
  // false when the file, the section or the key is missing, or the file is unreadable; read
  // then tells which.
  static bool Find(std::string_view strSection, std::string_view strKey, const std::string& strPath,
                   std::string& strValue, CIniRead& read) {
    read = CIniRead{EIniRead::kUnreadable, {}};
    try {
      std::string strText;
      mode_t nMode = 0;
      switch (ReadWholeFile(strPath, strText, nMode, read.strWhy)) {
        case EReadResult::kMissing:
          read.eRead = EIniRead::kNoFile;
          return false;
        case EReadResult::kFailed:
          return false;
        case EReadResult::kRead:
          break;
      }
      read.eRead = EIniRead::kRead;
      switch (FindIniValue(strText, strSection, strKey, strValue)) {
        case EIniFind::kFound:
          return true;
        case EIniFind::kMissing:
          return false;
        case EIniFind::kRefused:
          break;
      }
      read.eRead = EIniRead::kValueRefused;
      read.strWhy = "it holds a character that 8-bit text cannot hold";
      return false;
    } catch (const std::bad_alloc&) {
      read.eRead = EIniRead::kUnreadable;
      read.strWhy = "out of memory";
      return false;
    }
  }
};

}  // namespace

std::unique_ptr<CIniFile> CreateIniFile() {
  return std::make_unique<CPosixIniFile>();
}
