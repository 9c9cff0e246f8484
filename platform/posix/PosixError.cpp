/*
 * Turns errno values into words: the file and port variants answer the codes they know with fixed
 * texts and leave the rest to the system's wording, which PosixError puts behind a context.
 */
#include "platform/posix/PosixError.h"

#include <cerrno>
#include <cstring>

#include "platform/ErrorText.h"

std::string PosixErrorText(int nErrno) {
  // The return copies the words into a string before acBuffer goes out of scope.
  char acBuffer[256];
  // The GNU strerror_r, which g++ always selects: it may return a static string instead.
  return ::strerror_r(nErrno, acBuffer, sizeof acBuffer);
}

std::string PosixError(std::string_view strContext, int nErrno) {
  std::string strText(strContext);
  strText += ": ";
  strText += PosixErrorText(nErrno);
  return strText;
}

std::string PosixFileErrorText(int nErrno) {
  switch (nErrno) {
    case ENOENT:
      return kFolderMissingText;
    case ENOTDIR:
      return kNotFolderText;
    case EISDIR:
      return kNotRegularFileText;
    // flock with LOCK_NB reports this while another open file holds the lock.
    case EWOULDBLOCK:
      return kFileInUseText;
    default:
      return PosixErrorText(nErrno);
  }
}

std::string PosixPortErrorText(int nErrno) {
  switch (nErrno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kNoSuchDeviceText;
    case EACCES:
    case EPERM:
      return kPermissionDeniedText;
    case EBUSY:
      return kPortInUseText;
    case ENOTTY:
      return kNotSerialDeviceText;
    default:
      return PosixErrorText(nErrno);
  }
}
