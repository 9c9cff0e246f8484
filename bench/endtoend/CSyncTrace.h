#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The calls that make the disk flush (fdatasync, fsync, sync_file_range, syncfs, sync) of one
// program and all its threads, taken by running it under strace. strace's seccomp filter
// stops the program at these calls only, so the rest of it runs at full speed; the CPU of a
// traced run is still not a figure to report.
class CSyncTrace {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // The calls go to strLogPath, as strace writes them.
  explicit CSyncTrace(std::string strLogPath);

  // strace as found in PATH; empty when it is not installed.
  static std::string Strace();
  // The command line that runs argv under strace.
  std::vector<std::string> Wrap(const std::vector<std::string>& argv) const;
  // Reads the log once strace has ended. false when it cannot be read.
  bool Read();

  // Calls that began within [from, to], by name.
  std::map<std::string, std::uint64_t> CallsBetween(TimePoint from, TimePoint to) const;
  // Calls that failed (returned -1).
  std::uint64_t Failed() const { return m_nFailed; }

 private:
  struct CCall {
    TimePoint when;
    std::string strName;
  };

  std::string m_strLogPath;
  std::vector<CCall> m_calls;
  std::uint64_t m_nFailed = 0;
};
