/*
 * Gives the benchmarks a scratch folder, a polling wait and figures about processes and the
 * machine, read from Linux's /proc and statfs. Each process reader opens its /proc file anew and
 * keeps nothing between calls, so the use over an interval is the difference of two calls. The
 * process must not have been reaped yet: its /proc entry is gone then, and the readers give -1 or
 * an empty list.
 */
#include "bench/endtoend/BenchCommon.h"

#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

CScratchDir::CScratchDir(const std::string& strBase) {
  std::string strTemplate = strBase + "/ts-bench-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place. On failure m_strPath stays empty, which
  // callers can test and which makes the destructor remove nothing.
  if (::mkdtemp(strTemplate.data()) != nullptr)
    m_strPath = strTemplate;
}

CScratchDir::~CScratchDir() {
  std::error_code ignored;
  if (!m_strPath.empty())
    std::filesystem::remove_all(m_strPath, ignored);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // The condition is tested before the clock, so even a zero deadline gives done() one chance.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

namespace {

// User + system time from a stat file of /proc, to the clock tick; -1 when unreadable.
double CpuSecondsOfStat(const std::string& strPath) {
  std::ifstream stat(strPath);
  std::string strStat;
  if (!std::getline(stat, strStat))
    return -1;
  // The command name may hold spaces: the fields are counted from its closing parenthesis.
  const std::size_t nAfterName = strStat.rfind(')');
  if (nAfterName == std::string::npos)
    return -1;
  // Skips the parenthesis and the blank after it, so the first word read is field 3: "7 (a) b) S
  // 1" leaves "S 1".
  std::istringstream fields(strStat.substr(nAfterName + 2));
  std::string strField;
  unsigned long long nUser = 0, nSystem = 0;
  // Fields 3 to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13 && fields >> strField; ++i) {
  }
  if (!(fields >> nUser >> nSystem))
    return -1;
  // Ticks become seconds: at 100 ticks a second, 150 user and 50 system ticks give 2.0.
  return static_cast<double>(nUser + nSystem) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

double CpuSecondsOf(int nPid) {
  return CpuSecondsOfStat("/proc/" + std::to_string(nPid) + "/stat");
}

double CpuSecondsOfThread(int nPid, int nTid) {
  return CpuSecondsOfStat("/proc/" + std::to_string(nPid) + "/task/" + std::to_string(nTid) +
                          "/stat");
}

std::vector<int> ThreadsOf(int nPid) {
  std::vector<int> tids;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(nPid) + "/task", error)) {
    const std::string strName = entry.path().filename().string();
    if (!strName.empty() && strName.find_first_not_of("0123456789") == std::string::npos)
      tids.push_back(std::stoi(strName));
  }
  std::sort(tids.begin(), tids.end());
  return tids;
}

long PeakMemoryKbOf(int nPid) {
  std::ifstream status("/proc/" + std::to_string(nPid) + "/status");
  for (std::string strLine; std::getline(status, strLine);) {
    if (strLine.rfind("VmHWM:", 0) == 0)
      return std::stol(strLine.substr(6));
  }
  return -1;
}

long long WriteBytesOf(int nPid) {
  std::ifstream io("/proc/" + std::to_string(nPid) + "/io");
  for (std::string strLine; std::getline(io, strLine);) {
    // The match must be at position 0, or the line "cancelled_write_bytes:" would fit too. 12 is
    // the length of the prefix.
    if (strLine.rfind("write_bytes:", 0) == 0)
      return std::stoll(strLine.substr(12));
  }
  return -1;
}

std::string FileSystemOf(const std::string& strPath) {
  struct statfs info {};
  if (::statfs(strPath.c_str(), &info) != 0)
    return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
      return "ext4";
    case 0x01021994:
      return "tmpfs";
    case 0x58465342:
      return "xfs";
    case 0x9123683E:
      return "btrfs";
    case 0x794C7630:
      return "overlayfs";
    default:
      break;
  }
  // Room enough for a 64-bit value: 7 characters of text, 16 hex digits and the terminator make
  // 24.
  char szType[32];
  std::snprintf(szType, sizeof szType, "type 0x%lx", static_cast<unsigned long>(info.f_type));
  return szType;
}

std::string LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  std::string strOne, strFive, strFifteen;
  loadavg >> strOne >> strFive >> strFifteen;
  return strOne + " " + strFive + " " + strFifteen;
}

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string strModel = "unknown CPU";
  for (std::string strLine; std::getline(cpuinfo, strLine);) {
    // The entry of the first processor stands for all; without such a line the text stays "unknown
    // CPU".
    if (strLine.rfind("model name", 0) == 0) {
      strModel = strLine.substr(strLine.find(':') + 2);
      break;
    }
  }
  return std::to_string(std::thread::hardware_concurrency()) + " cores, " + strModel;
}
