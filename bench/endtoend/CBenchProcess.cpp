/*
 * Runs one child at a time by fork and exec, and reaps it with wait4, which returns its resource
 * use together with its status. m_nPid carries the state: positive from a successful Start() until
 * Wait(), -1 otherwise, so a second Wait() returns false and Signal() does nothing. Figures from
 * /proc must be taken before Wait().
 */
#include "bench/endtoend/CBenchProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "bench/endtoend/BenchCommon.h"

extern char** environ;

namespace {

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

}  // namespace

CBenchProcess::~CBenchProcess() {
  if (m_nPid > 0) {
    ::kill(m_nPid, SIGKILL);
    CProcessUse ignored;
    (void)Wait(ignored);
  }
}

bool CBenchProcess::Start(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, int hStdin, int hStdout,
                          int hStderr) {
  // Everything is built before fork: only async-signal-safe calls in the child.
  std::vector<std::string> envStrings;
  for (char** pp = environ; *pp != nullptr; ++pp) {
    const std::string strEntry = *pp;
    // Inherited entries that env replaces are left out, so no name appears twice: with TZ=UTC in
    // env, an inherited TZ=CET is dropped.
    if (env.find(strEntry.substr(0, strEntry.find('='))) == env.end())
      envStrings.push_back(strEntry);
  }
  for (const auto& [strName, strValue] : env)
    envStrings.push_back(strName + "=" + strValue);
  std::vector<char*> envp;
  // envp points into these strings, so envStrings must not change from here until the exec.
  for (std::string& str : envStrings)
    envp.push_back(str.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& str : args)
    argp.push_back(str.data());
  argp.push_back(nullptr);
  const int hNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

  // A failed exec shows only as exit status 127 from Wait(); Start() has returned true by then.
  m_nPid = ::fork();
  if (m_nPid == 0) {
    ::dup2(hStdin >= 0 ? hStdin : hNull, 0);
    ::dup2(hStdout >= 0 ? hStdout : hNull, 1);
    ::dup2(hStderr >= 0 ? hStderr : hNull, 2);
    ::execvpe(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  if (hNull >= 0)
    ::close(hNull);
  return m_nPid > 0;
}

void CBenchProcess::Signal(int nSignal) const {
  if (m_nPid > 0)
    ::kill(m_nPid, nSignal);
}

bool CBenchProcess::Wait(CProcessUse& use) {
  if (m_nPid <= 0)
    return false;
  int nStatus = 0;
  rusage usage{};
  pid_t nDone;
  do {
    nDone = ::wait4(m_nPid, &nStatus, 0, &usage);
  } while (nDone < 0 && errno == EINTR);
  // Cleared even when wait4 failed, so that no later signal can hit a process that got the same
  // id.
  m_nPid = -1;
  if (nDone < 0)
    return false;
  use.dUserSeconds = Seconds(usage.ru_utime);
  use.dSystemSeconds = Seconds(usage.ru_stime);
  use.dCpuSeconds = use.dUserSeconds + use.dSystemSeconds;
  use.nMaxRssKb = usage.ru_maxrss;
  use.nMinorFaults = usage.ru_minflt;
  use.nMajorFaults = usage.ru_majflt;
  use.nVoluntarySwitches = usage.ru_nvcsw;
  use.nInvoluntarySwitches = usage.ru_nivcsw;
  // A child killed by SIGKILL (9) reports 137.
  use.nExitStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
  return true;
}

long CBenchProcess::PeakMemoryKb() const {
  return PeakMemoryKbOf(m_nPid);
}

double CBenchProcess::CpuSecondsNow() const {
  return CpuSecondsOf(m_nPid);
}
