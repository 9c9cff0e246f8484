/*
 * Runs the real logger on a pseudo-terminal and reads back what it printed and stored. The
 * constructor opens the terminal and a second descriptor on its port side; after Start, Send
 * writes numbered frames and Settle waits until the logger has handled them. StartOn and Settle
 * share one barrier counter, so no barrier number repeats within a harness. Afterwards the free
 * functions turn day files or printed lines back into frame numbers, which a test can compare with
 * the range it sent.
 */
#include "tests/faults/CLoggerHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <utility>

#include "simulator/CDeviceSimulator.h"
#include "tests/support/WaitFor.h"

namespace {

// The 32 characters of a line and CR LF.
constexpr std::size_t kRecordBytes = 34;

std::string ReadWhole(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Any other character counts as 0, so a damaged line gives a wrong number rather than an error.
std::uint64_t Digit(char c) {
  return (c >= '0' && c <= '9') ? static_cast<std::uint64_t>(c - '0') : 0;
}

}  // namespace

CLoggerHarness::CLoggerHarness() {
  std::string strWhy;
  if (!m_pty.Open(strWhy))
    return;  // Start() fails and says so
  // Used only for poll() and FIONREAD: a read here would take bytes away from the logger. O_NOCTTY
  // keeps the port from becoming the test's controlling terminal.
  m_hWatch = ::open(m_pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

CLoggerHarness::~CLoggerHarness() {
  if (m_hWatch >= 0)
    ::close(m_hWatch);
}

std::string CLoggerHarness::IniPath() const {
  return Home() + "/data/TallyScribe/TallyScribe.ini";
}

std::map<std::string, std::string> CLoggerHarness::Env() const {
  std::map<std::string, std::string> env = m_extraEnv;
  // Set after the copy, so that the private home wins over a SetEnv of the same name.
  env["XDG_DATA_HOME"] = Home() + "/data";
  env["HOME"] = Home();
  return env;
}

void CLoggerHarness::SetClosedDescriptors(std::vector<int> closed) {
  // Looked up before the move below, which gives the list away.
  m_bStderrClosed = std::find(closed.begin(), closed.end(), STDERR_FILENO) != closed.end();
  m_logger.SetClosedDescriptors(std::move(closed));
}

bool CLoggerHarness::Start(const std::vector<std::string>& args, std::string& strWhy) {
  if (!m_pty.IsOpen() || m_hWatch < 0) {
    strWhy = "no pseudo-terminal";
    return false;
  }
  return StartOn(m_pty.SlavePath(), args, strWhy);
}

bool CLoggerHarness::StartOn(const std::string& strPort, const std::vector<std::string>& args,
                             std::string& strWhy) {
  if (m_bStderrClosed) {
    // No status line to wait for: a frame waits in the port instead, and the queue empties
    // once the logger has opened the port, which discards it.
    if (strPort != m_pty.SlavePath() || !Send(kBarrierBase + m_nBarriers++, 1)) {
      strWhy = "with stderr closed, only this harness's own device shows the start";
      return false;
    }
  }
  std::vector<std::string> all = {"--headless", "--port", strPort};
  all.insert(all.end(), args.begin(), args.end());
  if (!m_logger.Start(TALLYSCRIBE_EXE, all, Env())) {
    // The two literals are joined at compile time, so TALLYSCRIBE_EXE has to be a string literal.
    strWhy = "cannot start " TALLYSCRIBE_EXE;
    return false;
  }
  if (m_bStderrClosed) {
    // Without the frame sent above, the queue would be empty from the start and this wait would
    // prove nothing.
    if (!WaitDrained()) {
      strWhy = "the logger did not open " + strPort;
      return false;
    }
    return true;
  }
  if (!m_logger.WaitForStderr("tallyscribe: logging to")) {
    strWhy = m_logger.Stderr();
    return false;
  }
  return true;
}

std::optional<int> CLoggerHarness::Stop() {
  m_logger.Signal(SIGTERM);
  return m_logger.WaitExit();
}

bool CLoggerHarness::Send(std::uint64_t nFirst, std::uint64_t nCount,
                          std::chrono::milliseconds timeout) {
  // The frames go out in one Write, so timeout covers the whole batch and not each frame.
  std::string strBytes;
  for (std::uint64_t n = nFirst; n < nFirst + nCount; ++n) {
    const SerialFrame frame = CDeviceSimulator::MakeFrame(n);
    strBytes.append(frame.abBytes.begin(), frame.abBytes.end());
  }
  return m_pty.Write(strBytes, timeout);
}

bool CLoggerHarness::SendBytes(std::string_view bytes) {
  return m_pty.Write(bytes);
}

bool CLoggerHarness::WaitDrained() {
  return WaitFor([this] {
    // poll() moves bytes still on their way from the device side into the queue, which
    // FIONREAD alone would not count yet.
    pollfd pfd{m_hWatch, POLLIN, 0};
    (void)::poll(&pfd, 1, 0);
    int nQueued = -1;
    return ::ioctl(m_hWatch, FIONREAD, &nQueued) == 0 && nQueued == 0;
  });
}

bool CLoggerHarness::Settle() {
  // Once the queue is empty, the pass that read the last frame has begun; a barrier sent now
  // is read by a later pass, which starts only after that pass has handled all its frames.
  return WaitDrained() && Send(kBarrierBase + m_nBarriers++, 1) && WaitDrained();
}

// Unlike CompleteLines, this also returns a last line that is still being printed, as far as it
// has come.
std::vector<std::string> CLoggerHarness::StdoutLines() const {
  std::vector<std::string> lines;
  std::istringstream in(m_logger.Stdout());
  for (std::string strLine; std::getline(in, strLine);)
    lines.push_back(strLine);
  return lines;
}

CStoredRecords ReadStoredRecords(const std::string& strFolder) {
  CStoredRecords stored;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    const std::string strName = entry.path().filename().string();
    if (strName.size() > 4 && strName.substr(strName.size() - 4) == ".CSV")
      names.push_back(strName);
  }
  // The directory iterator promises no order; names that are dates sort by day.
  std::sort(names.begin(), names.end());
  for (const std::string& strName : names)
    AddDayFileRecords(strFolder + "/" + strName, stored);
  return stored;
}

void AddDayFileRecords(const std::string& strPath, CStoredRecords& stored) {
  const std::string strName = std::filesystem::path(strPath).filename().string();
  // A missing file reads as empty: 0 bytes are a whole number of records, so it adds neither lines
  // nor a problem.
  const std::string strData = ReadWhole(strPath);
  if (strData.size() % kRecordBytes != 0) {
    stored.strProblem += strName + " has " + std::to_string(strData.size()) +
                         " bytes, not a whole number of records; ";
  }
  // A short tail is reported above but not stored: 70 bytes give the records at 0 and 34, and the
  // last 2 bytes are left out.
  for (std::size_t nAt = 0; nAt + kRecordBytes <= strData.size(); nAt += kRecordBytes) {
    if (strData.compare(nAt + 32, 2, "\r\n") != 0)
      stored.strProblem += strName + " record " + std::to_string(nAt / kRecordBytes) + " is torn; ";
    // A torn record is kept too, so callers have to look at strProblem before they rely on lines.
    stored.lines.push_back(strData.substr(nAt, 32));
  }
}

std::uint64_t FrameNumberOf(const std::string& strLine) {
  // "YYYY/MM/DD,hh:mm:ss,a,bc,de,f,gh": frame bytes 0 1 2 5 6 7 at 20 22 23 28 30 31 hold
  // the digits of 10^0, 10^2, 10^1, 10^3, 10^5 and 10^4.
  if (strLine.size() < 32)
    return UINT64_MAX;
  // For example, a line ending in ",1,71,de,4,00" gives 1 + 700 + 10 + 4000 = 4711; de plays no
  // part.
  return Digit(strLine[20]) + 100 * Digit(strLine[22]) + 10 * Digit(strLine[23]) +
         1000 * Digit(strLine[28]) + 100000 * Digit(strLine[30]) + 10000 * Digit(strLine[31]);
}

std::vector<std::uint64_t> DataFrameNumbers(const std::vector<std::string>& lines) {
  std::vector<std::uint64_t> numbers;
  for (const std::string& strLine : lines) {
    const std::uint64_t nNumber = FrameNumberOf(strLine);
    // Lines too short to hold a number come as UINT64_MAX and drop out here together with the
    // barriers.
    if (nNumber < CLoggerHarness::kBarrierBase)
      numbers.push_back(nNumber);
  }
  return numbers;
}

void AppendRange(std::vector<std::uint64_t>& numbers, std::uint64_t nFirst, std::uint64_t nCount) {
  for (std::uint64_t n = nFirst; n < nFirst + nCount; ++n)
    numbers.push_back(n);
}

CVerifyRun RunVerify(const std::map<std::string, std::string>& env,
                     const std::vector<std::string>& args) {
  CVerifyRun run;
  CChildProcess verifier;
  std::vector<std::string> all = {"--verify"};
  all.insert(all.end(), args.begin(), args.end());
  if (!verifier.Start(TALLYSCRIBE_EXE, all, env))
    return run;
  // The wait comes first, since output taken earlier could miss what the verifier prints last.
  run.nExit = verifier.WaitExit();
  run.strOut = verifier.Stdout();
  run.strErr = verifier.Stderr();
  return run;
}

// Follows the time zone of the test process, not a TZ given to the logger through SetEnv; for that
// case ZoneWithMidnightIn returns the date.
std::string LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char szDate[40];
  std::snprintf(szDate, sizeof szDate, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return szDate;
}

// Picks the offset that puts the local clock nSeconds before midnight, for nSeconds from 1 to
// 86400. With now at second 50000 of the UTC day and nSeconds 20, nOffset is 50000 - 86380 =
// -36380: local time is second 86380 of the day and the zone reads "TST-10:06:20".
std::string ZoneWithMidnightIn(long nSeconds, std::string& strToday, std::time_t& midnight) {
  const std::time_t now = std::time(nullptr);
  // POSIX zones count the offset west of Greenwich: local = UTC - offset.
  long nOffset = static_cast<long>(now % 86400) - (86400 - nSeconds);
  // A shift by a whole day leaves the time of day alone and changes only the date, so the offset
  // can be brought within twelve hours of UTC. At second 1000 with nSeconds 20, -85380 becomes
  // 1020.
  while (nOffset > 43200)
    nOffset -= 86400;
  while (nOffset <= -43200)
    nOffset += 86400;
  const std::time_t local = now - nOffset;
  // gmtime_r on the shifted time gives the new zone's date without touching this process's own TZ.
  std::tm day{};
  (void)::gmtime_r(&local, &day);
  char acDate[16];
  (void)std::strftime(acDate, sizeof acDate, "%Y%m%d", &day);
  strToday = acDate;
  // A moment in UTC like now, so the offset does not enter. strToday is the day that ends then.
  midnight = now + nSeconds;
  // The sign is printed once, in front; a negative value would put a minus into each of the three
  // fields.
  const long nAbs = nOffset < 0 ? -nOffset : nOffset;
  char acZone[32];
  (void)std::snprintf(acZone, sizeof acZone, "TST%c%02ld:%02ld:%02ld", nOffset < 0 ? '-' : '+',
                      nAbs / 3600, nAbs / 60 % 60, nAbs % 60);
  return acZone;
}

std::vector<std::string> CompleteLines(const std::string& strText) {
  std::vector<std::string> lines;
  // What follows the last newline is never added: "a\nb" gives only "a". Empty lines are kept.
  for (std::size_t nAt = 0, nEnd; (nEnd = strText.find('\n', nAt)) != std::string::npos;
       nAt = nEnd + 1)
    lines.push_back(strText.substr(nAt, nEnd - nAt));
  return lines;
}

unsigned ChooseFaultSeed() {
  // Text that does not start with a number gives seed 0, not a random one.
  if (const char* pszSeed = std::getenv("TALLYSCRIBE_FAULT_SEED"))
    return static_cast<unsigned>(std::strtoul(pszSeed, nullptr, 10));
  return std::random_device{}();
}
