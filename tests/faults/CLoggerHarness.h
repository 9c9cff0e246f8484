#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/CPtyPair.h"
#include "tests/support/CChildProcess.h"
#include "tests/support/CTempDir.h"

// One real `tallyscribe --headless` run against a pseudo-terminal of its own, with a private
// home folder, for tests that break the logger's surroundings while it runs.
//
// Frames are numbered: frame n carries n's digits (CDeviceSimulator::MakeFrame), so every
// stored record says which frame it came from. Numbers from kBarrierBase on are barrier
// frames that Settle() sends; whether they are stored is no test's concern.
class CLoggerHarness {
 public:
  static constexpr std::uint64_t kBarrierBase = 900000;

  CLoggerHarness();
  ~CLoggerHarness();
  CLoggerHarness(const CLoggerHarness&) = delete;
  CLoggerHarness& operator=(const CLoggerHarness&) = delete;

  const std::string& Home() const { return m_home.Path(); }
  std::string IniPath() const;
  const std::string& DevicePath() const { return m_pty.SlavePath(); }
  std::map<std::string, std::string> Env() const;
  CChildProcess& Logger() { return m_logger; }

  // Before Start: the logger runs with this variable set (TZ, for a midnight soon).
  void SetEnv(const std::string& strName, const std::string& strValue) {
    m_extraEnv[strName] = strValue;
  }
  // Before Start: the logger starts with these of its standard descriptors (0, 1, 2)
  // closed, as a careless parent leaves them.
  void SetClosedDescriptors(std::vector<int> closed);

  // Starts the logger on this harness's device with the given extra arguments and waits
  // for its first status line, or with stderr closed until it has the port open. false (with
  // the logger's stderr in strWhy) otherwise.
  bool Start(const std::vector<std::string>& args, std::string& strWhy);
  // The same on another device, such as a simulator's; Send and Settle then do not reach it.
  bool StartOn(const std::string& strPort, const std::vector<std::string>& args,
               std::string& strWhy);
  // SIGTERM, then the exit code (nothing when it did not end in time).
  std::optional<int> Stop();

  // Sends frames nFirst .. nFirst + nCount - 1; false when the device did not take them all
  // within timeout.
  bool Send(std::uint64_t nFirst, std::uint64_t nCount,
            std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends bytes as they are, such as bytes that wait in the port before the logger opens it.
  bool SendBytes(std::string_view bytes);
  // Waits until the logger has read every byte sent so far and has finished handling the
  // frames it read: the queue drains, then a barrier frame is read by a later pass.
  bool Settle();

  // Stored lines printed on stdout so far, in order, without their "\n".
  std::vector<std::string> StdoutLines() const;

 private:
  bool WaitDrained();

  CTempDir m_home;
  CPtyPair m_pty;
  // The port side, kept open by the test only to see how many bytes wait in its queue.
  int m_hWatch = -1;
  std::uint64_t m_nBarriers = 0;
  bool m_bStderrClosed = false;
  std::map<std::string, std::string> m_extraEnv;
  CChildProcess m_logger;
};

// The records of one folder's day files, in file-name order, checked whole: every file a
// multiple of 34 bytes and every record ending in CR LF. strProblem says what is wrong.
struct CStoredRecords {
  std::vector<std::string> lines;  // each record's 32-character form
  std::string strProblem;          // empty when every record is whole
};
CStoredRecords ReadStoredRecords(const std::string& strFolder);
// The same for one day file, added to stored; a missing file adds nothing.
void AddDayFileRecords(const std::string& strPath, CStoredRecords& stored);

// What one `tallyscribe --verify` said.
struct CVerifyRun {
  std::optional<int> nExit;  // nothing when it could not start or did not end in time
  std::string strOut;
  std::string strErr;
};
// Runs `tallyscribe --verify` with args, in env, and waits for its verdict.
CVerifyRun RunVerify(const std::map<std::string, std::string>& env,
                     const std::vector<std::string>& args);

// The local date now as the logger names its day files: YYYYMMDD.
std::string LocalDate();
// The seed of a test's random faults: TALLYSCRIBE_FAULT_SEED when set, to repeat a run, else a
// new one.
unsigned ChooseFaultSeed();
// A TZ value for a zone where midnight comes nSeconds from now; strToday gets its date as the
// day files are named (YYYYMMDD) and midnight its moment.
std::string ZoneWithMidnightIn(long nSeconds, std::string& strToday, std::time_t& midnight);
// The lines of strText that are complete, without their "\n"; a line still being printed is
// left out.
std::vector<std::string> CompleteLines(const std::string& strText);

// The number of the frame a record or printed line came from.
std::uint64_t FrameNumberOf(const std::string& strLine);
// The frame numbers of the lines that are not barrier frames, in order.
std::vector<std::uint64_t> DataFrameNumbers(const std::vector<std::string>& lines);
// nFirst .. nFirst + nCount - 1 appended to numbers.
void AppendRange(std::vector<std::uint64_t>& numbers, std::uint64_t nFirst, std::uint64_t nCount);
