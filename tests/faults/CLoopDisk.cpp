/*
 * Builds a throwaway ext4 disk out of an image file and can stop it dead, so that tests see what a
 * power cut leaves. An image is first formatted, then attached to a loop device and mounted. The
 * cut is an ioctl on the mounted root and leaves the mount in place, so unmounting is still needed
 * afterwards. Formatting, attaching and detaching go through external tools, while mounting,
 * unmounting, syncing and the cut are direct system calls. The two member strings record what is
 * left to undo.
 */
#include "tests/faults/CLoopDisk.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tests/support/CChildProcess.h"

namespace {

// From <linux/fs.h> of newer kernels than the system headers may know: ext4, XFS and others
// answer it. NOLOGFLUSH stops the file system without committing its journal.
constexpr unsigned long kShutdownRequest = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kShutdownNoLogFlush = 2;

// Directories from PATH come first, so they win over the two fixed ones. Empty entries are
// skipped: a PATH of "/bin:" gives "/bin::/usr/sbin:/sbin", and at the second colon nEnd equals
// nAt. The result is empty when nothing executable is found.
std::string FindTool(const std::string& strTool) {
  std::string strDirs = "/usr/sbin:/sbin";
  if (const char* pszPath = std::getenv("PATH"))
    strDirs = std::string(pszPath) + ":" + strDirs;
  for (std::size_t nAt = 0; nAt <= strDirs.size();) {
    std::size_t nEnd = strDirs.find(':', nAt);
    if (nEnd == std::string::npos)
      nEnd = strDirs.size();
    const std::string strCandidate = strDirs.substr(nAt, nEnd - nAt) + "/" + strTool;
    if (nEnd > nAt && ::access(strCandidate.c_str(), X_OK) == 0)
      return strCandidate;
    nAt = nEnd + 1;
  }
  return {};
}

std::string Trimmed(std::string str) {
  while (!str.empty() && (str.back() == '\n' || str.back() == ' '))
    str.pop_back();
  return str;
}

}  // namespace

bool RunTool(const std::string& strTool, const std::vector<std::string>& args, std::string& strOut,
             std::string& strWhy) {
  const std::string strPath = FindTool(strTool);
  if (strPath.empty()) {
    strWhy = strTool + " is not installed";
    return false;
  }
  CChildProcess tool;
  if (!tool.Start(strPath, args)) {
    strWhy = "cannot start " + strPath;
    return false;
  }
  // The result is empty when the tool outlives the 60 seconds. An empty optional also compares
  // unequal to 0, so the check below catches both cases and the message tells them apart.
  const auto nExit = tool.WaitExit(std::chrono::seconds(60));
  strOut = tool.Stdout();
  if (nExit != 0) {
    strWhy = strTool + (nExit ? " failed: " : " did not end: ") + Trimmed(tool.Stderr());
    return false;
  }
  return true;
}

CLoopDisk::~CLoopDisk() {
  std::string strWhy;
  (void)Unmount(strWhy);
}

bool CLoopDisk::Make(const std::string& strImage, unsigned nMegabytes, std::string& strWhy) {
  const int hImage = ::open(strImage.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Widened before the shift, so that the size is computed in off_t and not in unsigned: 32
  // becomes 33554432 bytes.
  if (hImage < 0 || ::ftruncate(hImage, static_cast<off_t>(nMegabytes) << 20) != 0) {
    strWhy = "cannot make " + strImage + ": " + std::strerror(errno);
    if (hImage >= 0)
      ::close(hImage);
    return false;
  }
  ::close(hImage);
  // Everything initialised now: no background thread of the file system writes while the
  // test runs.
  std::string strOut;
  return RunTool(
      "mkfs.ext4",
      {"-q", "-F", "-b", "4096", "-E", "lazy_itable_init=0,lazy_journal_init=0", strImage}, strOut,
      strWhy);
}

bool CLoopDisk::Mount(const std::string& strImage, const std::string& strMountPoint,
                      std::string& strWhy) {
  if (IsMounted() && !Unmount(strWhy))
    return false;
  std::string strOut;
  if (!RunTool("losetup", {"--find", "--show", strImage}, strOut, strWhy))
    return false;
  // Kept before the mount is tried, so that Unmount can detach the device if the mount fails. The
  // tool ends the name with a newline, which must not reach mount().
  m_strLoopDevice = Trimmed(strOut);
  std::error_code error;
  std::filesystem::create_directories(strMountPoint, error);
  if (::mount(m_strLoopDevice.c_str(), strMountPoint.c_str(), "ext4", 0, nullptr) != 0) {
    strWhy =
        "cannot mount " + m_strLoopDevice + " at " + strMountPoint + ": " + std::strerror(errno);
    // A separate string, so that a failing detach does not replace the reason the mount failed.
    std::string strIgnored;
    (void)Unmount(strIgnored);
    return false;
  }
  m_strMountPoint = strMountPoint;
  return true;
}

bool CLoopDisk::CutPower(std::string& strWhy) {
  const int hRoot = ::open(m_strMountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (hRoot < 0) {
    strWhy = "cannot open " + m_strMountPoint + ": " + std::strerror(errno);
    return false;
  }
  std::uint32_t nFlags = kShutdownNoLogFlush;
  const bool bCut = ::ioctl(hRoot, kShutdownRequest, &nFlags) == 0;
  if (!bCut)
    strWhy = "cannot shut " + m_strMountPoint + " down: " + std::strerror(errno);
  ::close(hRoot);
  return bCut;
}

// Unmounts before detaching, and tries the detach even if the unmount failed; strWhy then holds
// the last failure. Both names are cleared whatever the outcome, so a second call, such as the
// destructor's, does nothing.
bool CLoopDisk::Unmount(std::string& strWhy) {
  bool bDone = true;
  if (!m_strMountPoint.empty()) {
    // A process that still holds a file there keeps the mount busy: it goes once they let go.
    if (::umount2(m_strMountPoint.c_str(), 0) != 0 &&
        ::umount2(m_strMountPoint.c_str(), MNT_DETACH) != 0) {
      strWhy = "cannot unmount " + m_strMountPoint + ": " + std::strerror(errno);
      bDone = false;
    }
    m_strMountPoint.clear();
  }
  if (!m_strLoopDevice.empty()) {
    // A device still in use is detached by the kernel when its last user goes.
    std::string strOut;
    if (!RunTool("losetup", {"-d", m_strLoopDevice}, strOut, strWhy))
      bDone = false;
    m_strLoopDevice.clear();
  }
  return bDone;
}

// syncfs accepts any descriptor on the file system, but O_DIRECTORY makes this fail unless strPath
// is a directory.
bool SyncFileSystem(const std::string& strPath) {
  const int hRoot = ::open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool bSynced = hRoot >= 0 && ::syncfs(hRoot) == 0;
  if (hRoot >= 0)
    ::close(hRoot);
  return bSynced;
}
