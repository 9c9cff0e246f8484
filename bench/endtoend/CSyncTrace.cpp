/*
 * Runs a program under strace and turns the log that leaves into a list of timed calls. Wrap()
 * makes the command line before the run, Read() parses the log once strace has ended, and
 * CallsBetween() then counts from memory for whatever interval is asked. The list and the failure
 * count are both reset by Read(), so they describe the latest log that could be opened.
 */
#include "bench/endtoend/CSyncTrace.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Handed to strace's trace= filter as it stands, so a call not named here does not reach the log
// and is not counted.
constexpr const char* kSyncCalls = "fdatasync,fsync,sync_file_range,syncfs,sync";

}  // namespace

CSyncTrace::CSyncTrace(std::string strLogPath) : m_strLogPath(std::move(strLogPath)) {}

std::string CSyncTrace::Strace() {
  const char* pszPath = std::getenv("PATH");
  std::istringstream dirs(pszPath != nullptr ? pszPath : "/usr/bin:/bin");
  for (std::string strDir; std::getline(dirs, strDir, ':');) {
    const std::string strCandidate = strDir + "/strace";
    // An empty PATH entry would become "/strace" in the root folder, so it is skipped.
    if (!strDir.empty() && ::access(strCandidate.c_str(), X_OK) == 0)
      return strCandidate;
  }
  return {};
}

// Strace() becomes the program to run, so callers check that it is not empty first. The "--" ends
// strace's own options and leaves those in argv to the traced program.
std::vector<std::string> CSyncTrace::Wrap(const std::vector<std::string>& argv) const {
  // -ttt: each call with its wall-clock time, to count those of a chosen interval alone.
  // -qq and signal=none keep the log to the calls.
  std::vector<std::string> wrapped = {Strace(),
                                      "-f",
                                      "--seccomp-bpf",
                                      "-qq",
                                      "-ttt",
                                      "-e",
                                      std::string("trace=") + kSyncCalls,
                                      "-e",
                                      "signal=none",
                                      "-o",
                                      m_strLogPath,
                                      "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

bool CSyncTrace::Read() {
  std::ifstream log(m_strLogPath);
  if (!log)
    return false;
  m_calls.clear();
  m_nFailed = 0;
  // "PID SECONDS.MICROS name(args) = result", or "name(args <unfinished ...>" when another
  // thread's call came between; the "<... name resumed>" half is not counted again.
  for (std::string strLine; std::getline(log, strLine);) {
    // Tested before the resumed halves are dropped, because a split call shows its result only
    // there.
    if (strLine.find(" = -1 ") != std::string::npos)
      ++m_nFailed;
    std::istringstream fields(strLine);
    std::string strPid, strTime, strCall;
    if (!(fields >> strPid >> strTime >> strCall) || strCall.rfind("<...", 0) == 0)
      continue;
    // "812 1700000000.250000 fdatasync(7) = 0" gives the name "fdatasync"; a line without a call
    // has no parenthesis.
    const std::size_t nParen = strCall.find('(');
    if (nParen == std::string::npos || nParen == 0)
      continue;
    CCall call;
    call.when = TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::duration<double>(std::atof(strTime.c_str()))));
    call.strName = strCall.substr(0, nParen);
    m_calls.push_back(call);
  }
  return true;
}

// Both ends are included, and a name without calls is absent from the map.
std::map<std::string, std::uint64_t> CSyncTrace::CallsBetween(TimePoint from, TimePoint to) const {
  std::map<std::string, std::uint64_t> counts;
  for (const CCall& call : m_calls) {
    if (call.when >= from && call.when <= to)
      ++counts[call.strName];
  }
  return counts;
}
