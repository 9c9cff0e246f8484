#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileReplace.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

std::string Describe(const char* pszAction, const std::string& strPath, int nError) {
  return PosixError(std::string("cannot ") + pszAction + " " + strPath, nError);
}

}  // namespace

bool ReplaceFileText(const std::string& strPath, std::string_view text, std::string& strWhy) {
  const std::string strTemp = strPath + ".tmp";
  // Readable by others: the file is there for another program (a metrics collector) to read.
  CPosixFd file(RetryOnEintr([&] {
    return ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  }));
  if (!file.IsOpen()) {
    strWhy = Describe("write", strTemp, errno);
    return false;
  }
  const auto fail = [&](const char* pszAction, const std::string& strWhat, int nError) {
    strWhy = Describe(pszAction, strWhat, nError);
    file.Close();
    (void)::unlink(strTemp.c_str());
    return false;
  };
  for (std::size_t nDone = 0; nDone < text.size();) {
    const ssize_t nPut =
        RetryOnEintr([&] { return ::write(file.Get(), text.data() + nDone, text.size() - nDone); });
    if (nPut < 0)
      return fail("write", strTemp, errno);
    nDone += static_cast<std::size_t>(nPut);
  }
  // A failed close can be the report of a failed write (NFS); the file is then not trusted.
  if (::close(file.Release()) != 0) {
    const int nError = errno;
    (void)::unlink(strTemp.c_str());
    strWhy = Describe("write", strTemp, nError);
    return false;
  }
  if (::rename(strTemp.c_str(), strPath.c_str()) != 0) {
    const int nError = errno;
    (void)::unlink(strTemp.c_str());
    strWhy = Describe("replace", strPath, nError);
    return false;
  }
  return true;
}
