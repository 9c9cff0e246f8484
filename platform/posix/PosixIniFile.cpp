#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "platform/IniText.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/PosixRegularFile.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

// A temporary file beside the target; removed when it goes unless Commit() renamed it.
class CTempFile {
 public:
  explicit CTempFile(const std::string& strTarget) : m_strTarget(strTarget) {
    std::vector<char> name(strTarget.begin(), strTarget.end());
    const std::string strSuffix = ".XXXXXX";
    name.insert(name.end(), strSuffix.begin(), strSuffix.end());
    name.push_back('\0');
    m_fd = CPosixFd(::mkostemp(name.data(), O_CLOEXEC));
    if (m_fd.Get() >= 0)
      m_strPath = name.data();
  }
  ~CTempFile() {
    m_fd.Close();
    if (!m_strPath.empty())
      (void)::unlink(m_strPath.c_str());
  }
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;

  bool IsOpen() const { return m_fd.Get() >= 0; }
  int Fd() const { return m_fd.Get(); }

  // Flushes the file to disk, closes it and renames it over the target. The fsync reports
  // any write error, so the close that follows has nothing left to lose.
  bool Commit() {
    if (::fsync(m_fd.Get()) != 0)
      return false;
    m_fd.Close();
    if (::rename(m_strPath.c_str(), m_strTarget.c_str()) != 0)
      return false;
    m_strPath.clear();
    return true;
  }

 private:
  std::string m_strTarget;
  std::string m_strPath;
  CPosixFd m_fd;
};

bool WriteAll(int nFd, const std::string& strData) {
  std::size_t nDone = 0;
  while (nDone < strData.size()) {
    const ssize_t nWritten =
        RetryOnEintr([&] { return ::write(nFd, strData.data() + nDone, strData.size() - nDone); });
    if (nWritten < 0)
      return false;
    nDone += static_cast<std::size_t>(nWritten);
  }
  return true;
}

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

// Best effort: makes the rename itself durable. The file is whole either way.
void SyncFolderOf(const std::string& strPath) {
  const std::size_t nSlash = strPath.rfind('/');
  const std::string strFolder =
      nSlash == std::string::npos ? "." : (nSlash == 0 ? "/" : strPath.substr(0, nSlash));
  CPosixFd fd(::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0)
    (void)::fsync(fd.Get());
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
                        const std::string& strPath) const override {
    std::string strValue;
    if (!Find(strSection, strKey, strPath, strValue))
      return CutToCapacity(strDefault, nCapacity);
    return CutToCapacity(strValue, nCapacity);
  }

  int GetInt(std::string_view strSection, std::string_view strKey, int nDefault,
             const std::string& strPath) const override {
    std::string strValue;
    if (!Find(strSection, strKey, strPath, strValue))
      return nDefault;
    return ParseIniInt(strValue);
  }

  bool WriteString(std::string_view strSection, std::string_view strKey, std::string_view strValue,
                   const std::string& strPath) override {
    errno = 0;
    if (WriteOnce(strSection, strKey, strValue, strPath))
      return true;
    // Every system call that fails sets errno; the checks of the entry and of the file's kind
    // do not, and leave the reason unknown.
    m_strLastError = errno != 0 ? PosixErrorText(errno) : "";
    return false;
  }

  std::string LastWriteError() const override { return m_strLastError; }

  ERead LastRead(std::string& strWhy) const override {
    strWhy = m_strLastReadWhy;
    return m_eLastRead;
  }

 private:
  bool WriteOnce(std::string_view strSection, std::string_view strKey, std::string_view strValue,
                 const std::string& strPath) {
    if (strPath.empty() || !IsWritableIniEntry(strSection, strKey, strValue))
      return false;
    try {
      std::string strText;
      mode_t nMode = S_IRUSR | S_IWUSR;  // a new settings file is the user's alone
      std::string strWhy;
      if (ReadWholeFile(strPath, strText, nMode, strWhy) == EReadResult::kFailed)
        return false;
      const std::string strNew = SetIniValue(strText, strSection, strKey, strValue);

      CTempFile temp(strPath);  // fails when the folder is missing: it is never created
      if (!temp.IsOpen())
        return false;
      if (::fchmod(temp.Fd(), nMode) != 0)
        return false;
      if (!WriteAll(temp.Fd(), strNew) || !temp.Commit())
        return false;
      SyncFolderOf(strPath);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // false when the file, the section or the key is missing, or the file is unreadable;
  // LastRead then tells which.
  bool Find(std::string_view strSection, std::string_view strKey, const std::string& strPath,
            std::string& strValue) const {
    m_eLastRead = ERead::kUnreadable;
    m_strLastReadWhy.clear();
    try {
      std::string strText;
      mode_t nMode = 0;
      switch (ReadWholeFile(strPath, strText, nMode, m_strLastReadWhy)) {
        case EReadResult::kMissing:
          m_eLastRead = ERead::kNoFile;
          return false;
        case EReadResult::kFailed:
          return false;
        case EReadResult::kRead:
          break;
      }
      m_eLastRead = ERead::kRead;
      switch (FindIniValue(strText, strSection, strKey, strValue)) {
        case EIniFind::kFound:
          return true;
        case EIniFind::kMissing:
          return false;
        case EIniFind::kRefused:
          break;
      }
      m_eLastRead = ERead::kValueRefused;
      m_strLastReadWhy = "it holds a character that 8-bit text cannot hold";
      return false;
    } catch (const std::bad_alloc&) {
      m_eLastRead = ERead::kUnreadable;
      m_strLastReadWhy = "out of memory";
      return false;
    }
  }

  std::string m_strLastError;
  // What the last read found; the reads are const to their callers.
  mutable ERead m_eLastRead = ERead::kRead;
  mutable std::string m_strLastReadWhy;
};

}  // namespace

std::unique_ptr<CIniFile> CreateIniFile() {
  return std::make_unique<CPosixIniFile>();
}
