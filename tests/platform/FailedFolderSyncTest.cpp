#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "platform/WholeFile.h"
#include "tests/support/CTempDir.h"
#include "tests/support/FileText.h"

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;  // no filter written for this machine: skipped
#endif

// The low half of a system call's argument, where open's flags are.
constexpr std::uint32_t ArgOffset(int nArg) {
  return offsetof(struct seccomp_data, args) + 8 * static_cast<std::uint32_t>(nArg);
}

// A disk that fails every folder open for a sync (O_DIRECTORY) with EIO, in this process from
// now on: the one thing a test cannot make a real folder do. false when the system refuses.
bool FailFolderOpens() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#ifdef __NR_open
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgOffset(1)),
      BPF_JUMP(BPF_JMP | BPF_JA, 3, 0, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgOffset(2)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_DIRECTORY, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter = {static_cast<unsigned short>(std::size(program)), program};
  return kAuditArch != 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

struct COutcome {
  bool bRan = false;  // false: no failing disk could be made here
  bool bDone = false;
  std::string strWhy;
};

// Runs write in a child process on a disk whose folders fail their sync; the filter cannot be
// taken off again, so this process stays as it was.
COutcome RunOnFailingDisk(const std::function<bool(std::string&)>& write) {
  COutcome outcome;
  int anPipe[2];
  if (::pipe(anPipe) != 0)
    return outcome;
  const pid_t nChild = ::fork();
  if (nChild == 0) {
    ::close(anPipe[0]);
    std::string strWhy;
    char cResult = 'S';
    if (FailFolderOpens())
      cResult = write(strWhy) ? 'T' : 'F';
    const std::string strReport = cResult + strWhy;
    (void)!::write(anPipe[1], strReport.data(), strReport.size());
    ::_exit(0);
  }
  ::close(anPipe[1]);
  std::string strReport;
  char acBuffer[512];
  ssize_t nGot = 0;
  while ((nGot = ::read(anPipe[0], acBuffer, sizeof acBuffer)) > 0 || (nGot < 0 && errno == EINTR))
    strReport.append(acBuffer, static_cast<std::size_t>(nGot > 0 ? nGot : 0));
  ::close(anPipe[0]);
  int nStatus = 0;
  if (nChild > 0)
    (void)::waitpid(nChild, &nStatus, 0);
  if (strReport.empty() || strReport[0] == 'S')
    return outcome;
  outcome.bRan = true;
  outcome.bDone = strReport[0] == 'T';
  outcome.strWhy = strReport.substr(1);
  return outcome;
}

// A name that a power cut could take back is not reported as written: each durable write says
// so, naming the folder, and the key is not reported as made. A write that never promised
// more than "in place" still succeeds.
TEST(FailedFolderSyncTest, IsToldByEveryDurableWrite) {
  const CTempDir dir;
  const std::string strFolderWhy =
      "cannot store in " + dir.Path() + "/: sync failed: Input/output error";
  const struct {
    const char* pszName;
    const char* pszFile;
    std::function<bool(const std::string&, std::string&)> write;
    bool bDone;
  } cases[] = {
      {"durable replace", "seal.pub",
       [](const std::string& strPath, std::string& strWhy) {
         return ReplaceWholeFile(strPath, "new\n", EReplace::kDurable, strWhy);
       },
       false},
      {"replace in place", "metrics.prom",
       [](const std::string& strPath, std::string& strWhy) {
         return ReplaceWholeFile(strPath, "new\n", EReplace::kInPlace, strWhy);
       },
       true},
      {"key file made", "seal.key",
       [](const std::string& strPath, std::string& strWhy) {
         bool bExisted = true;
         return CreateKeyFile(strPath, "new\n", true, bExisted, strWhy) && !bExisted;
       },
       false},
      {"settings written", "TallyScribe.ini",
       [](const std::string& strPath, std::string& strWhy) {
         return CreateIniFile()->WriteString("S", "K", "new", strPath, strWhy);
       },
       false},
  };
  for (const auto& c : cases) {
    const std::string strPath = dir.File(c.pszFile);
    const COutcome outcome =
        RunOnFailingDisk([&](std::string& strWhy) { return c.write(strPath, strWhy); });
    if (!outcome.bRan)
      GTEST_SKIP() << "no failing disk can be made here (seccomp)";
    EXPECT_EQ(outcome.bDone, c.bDone) << c.pszName;
    if (!c.bDone) {
      EXPECT_EQ(outcome.strWhy, strFolderWhy) << c.pszName;
    }
    // What could be written is in place for readers all the same.
    EXPECT_NE(ReadFileText(strPath).find("new"), std::string::npos) << c.pszName;
  }
}

}  // namespace
