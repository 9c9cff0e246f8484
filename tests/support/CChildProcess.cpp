#include "tests/support/CChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tests/support/WaitFor.h"

extern char** environ;

CChildProcess::~CChildProcess() {
  if (m_nPid > 0 && !m_nExitCode) {
    kill(m_nPid, SIGKILL);
    (void)WaitExit(std::chrono::seconds(10));
  }
  if (m_stdoutReader.joinable())
    m_stdoutReader.join();
  if (m_nUnreadFd >= 0)
    close(m_nUnreadFd);
  if (m_stderrReader.joinable())
    m_stderrReader.join();
}

namespace {

// A raw pseudo-terminal as a pipe's two ends: [0] the side the test reads, [1] the terminal
// the program writes. A read of [0] fails with EIO once every holder of [1] has closed it.
bool OpenTerminal(int fds[2]) {
  const int nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (nMaster < 0)
    return false;
  const char* pszSlave = nullptr;
  int nSlave = -1;
  if (grantpt(nMaster) == 0 && unlockpt(nMaster) == 0 && (pszSlave = ptsname(nMaster)) != nullptr)
    nSlave = open(pszSlave, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (nSlave < 0 || tcgetattr(nSlave, &tio) != 0) {
    close(nMaster);
    if (nSlave >= 0)
      close(nSlave);
    return false;
  }
  cfmakeraw(&tio);
  (void)tcsetattr(nSlave, TCSANOW, &tio);
  fds[0] = nMaster;
  fds[1] = nSlave;
  return true;
}

}  // namespace

bool CChildProcess::Start(const std::string& strProgram, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) {
  int outPipe[2];
  int errPipe[2];
  if (m_eStdout == EStdout::kTerminal ? !OpenTerminal(outPipe) : pipe2(outPipe, O_CLOEXEC) != 0)
    return false;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return false;
  }

  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  std::vector<std::string> envStrings;
  for (char** p = environ; *p != nullptr; ++p) {
    const std::string strEntry = *p;
    const std::string strName = strEntry.substr(0, strEntry.find('='));
    if (env.find(strName) == env.end())
      envStrings.push_back(strEntry);
  }
  for (const auto& [strName, strValue] : env) {
    if (!strValue.empty())
      envStrings.push_back(strName + "=" + strValue);
  }
  std::vector<char*> envp;
  for (std::string& s : envStrings)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{strProgram};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings)
    argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t nParent = getpid();
  m_nPid = fork();
  if (m_nPid == 0) {
    // A test killed by its runner must not leave the program behind: a logger that outlives
    // its device reopens that pseudo-terminal's name at every pass and takes whichever later
    // test's device gets the recycled number.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != nParent)
      _exit(127);
    const int nNull = open("/dev/null", O_RDONLY);
    dup2(nNull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (nNull > 2)
      close(nNull);
    for (const int nFd : m_closed)
      close(nFd);
    // A test runner may have blocked these; the program must see them as a user would send them.
    sigset_t set;
    sigemptyset(&set);
    sigprocmask(SIG_SETMASK, &set, nullptr);
    execve(strProgram.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (m_nPid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return false;
  }
  // An unread stdout is never collected: only stderr is waited for.
  {
    std::lock_guard lock(m_mx);
    m_nOpenStreams = m_eStdout == EStdout::kUnread ? 1 : 2;
  }
  if (m_eStdout == EStdout::kUnread) {
    m_nUnreadFd = outPipe[0];
  } else {
    const bool bFirstLineOnly = m_eStdout == EStdout::kCloseAfterFirstLine;
    m_stdoutReader = std::thread(
        [this, fd = outPipe[0], bFirstLineOnly] { Collect(fd, m_strStdout, bFirstLineOnly); });
  }
  m_stderrReader = std::thread([this, fd = errPipe[0]] { Collect(fd, m_strStderr, false); });
  return true;
}

void CChildProcess::Collect(int nFd, std::string& strOut, bool bFirstLineOnly) {
  char buffer[4096];
  for (;;) {
    // One byte at a time up to the first line, so that nothing after it is taken.
    const ssize_t n = read(nFd, buffer, bFirstLineOnly ? 1 : sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    std::lock_guard lock(m_mx);
    strOut.append(buffer, static_cast<std::size_t>(n));
    if (bFirstLineOnly && buffer[0] == '\n')
      break;
  }
  close(nFd);
  std::lock_guard lock(m_mx);
  --m_nOpenStreams;
}

void CChildProcess::Signal(int nSignal) {
  if (m_nPid > 0 && !m_nExitCode)
    kill(m_nPid, nSignal);
}

std::optional<int> CChildProcess::WaitExit(std::chrono::milliseconds deadline) {
  if (m_nExitCode || m_nPid <= 0)
    return m_nExitCode;
  int nStatus = 0;
  const bool bEnded =
      WaitFor([&] { return waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid; }, deadline);
  if (!bEnded)
    return std::nullopt;
  m_nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
  // The program's last lines may still be in the pipes: callers read Stderr() next.
  (void)WaitFor([this] {
    std::lock_guard lock(m_mx);
    return m_nOpenStreams == 0;
  });
  return m_nExitCode;
}

std::string CChildProcess::Stdout() const {
  std::lock_guard lock(m_mx);
  return m_strStdout;
}

std::string CChildProcess::TakeUnread() {
  std::string strOut;
  if (m_nUnreadFd < 0)
    return strOut;
  (void)fcntl(m_nUnreadFd, F_SETFL, fcntl(m_nUnreadFd, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(m_nUnreadFd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0)
      strOut.append(buffer, static_cast<std::size_t>(n));
  }
  return strOut;
}

std::string CChildProcess::Stderr() const {
  std::lock_guard lock(m_mx);
  return m_strStderr;
}

bool CChildProcess::WaitForStdoutLines(std::size_t nLines,
                                       std::chrono::milliseconds deadline) const {
  return WaitFor(
      [&] {
        const std::string strOut = Stdout();
        return static_cast<std::size_t>(std::count(strOut.begin(), strOut.end(), '\n')) >= nLines;
      },
      deadline);
}

bool CChildProcess::WaitForStderr(const std::string& strText,
                                  std::chrono::milliseconds deadline) const {
  return WaitFor([&] { return Stderr().find(strText) != std::string::npos; }, deadline);
}
