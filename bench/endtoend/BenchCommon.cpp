#include "bench/endtoend/BenchCommon.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

CScratchDir::CScratchDir() {
  char szTemplate[] = "/tmp/ts-bench-XXXXXX";
  if (::mkdtemp(szTemplate) != nullptr)
    m_strPath = szTemplate;
}

CScratchDir::~CScratchDir() {
  std::error_code ignored;
  if (!m_strPath.empty())
    std::filesystem::remove_all(m_strPath, ignored);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

double CpuSecondsOf(int nPid) {
  std::ifstream stat("/proc/" + std::to_string(nPid) + "/stat");
  std::string strStat;
  if (!std::getline(stat, strStat))
    return -1;
  // The command name may hold spaces: the fields are counted from its closing parenthesis.
  const std::size_t nAfterName = strStat.rfind(')');
  if (nAfterName == std::string::npos)
    return -1;
  std::istringstream fields(strStat.substr(nAfterName + 2));
  std::string strField;
  unsigned long long nUser = 0, nSystem = 0;
  // Fields 3 to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13 && fields >> strField; ++i) {
  }
  if (!(fields >> nUser >> nSystem))
    return -1;
  return static_cast<double>(nUser + nSystem) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long PeakMemoryKbOf(int nPid) {
  std::ifstream status("/proc/" + std::to_string(nPid) + "/status");
  for (std::string strLine; std::getline(status, strLine);) {
    if (strLine.rfind("VmHWM:", 0) == 0)
      return std::stol(strLine.substr(6));
  }
  return -1;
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
    if (strLine.rfind("model name", 0) == 0) {
      strModel = strLine.substr(strLine.find(':') + 2);
      break;
    }
  }
  return std::to_string(std::thread::hardware_concurrency()) + " cores, " + strModel;
}
