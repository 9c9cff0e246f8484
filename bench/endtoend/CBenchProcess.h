#pragma once

#include <map>
#include <string>
#include <vector>

// The CPU time and peak memory of an ended process.
struct CProcessUse {
  double dCpuSeconds = 0;  // user + system
  double dUserSeconds = 0;
  double dSystemSeconds = 0;
  long nMaxRssKb = 0;
  long nMinorFaults = 0;
  long nMajorFaults = 0;  // pages read from disk: memory pressure shows here
  long nVoluntarySwitches = 0;
  long nInvoluntarySwitches = 0;  // preempted while runnable: a busy machine shows here
  int nExitStatus = -1;           // exit code, or 128 + signal
};

// A program started by the benchmark, with its standard streams given as descriptors (-1:
// /dev/null). Wait() reaps it and returns what it used; the destructor kills and reaps a
// program that still runs.
class CBenchProcess {
 public:
  CBenchProcess() = default;
  ~CBenchProcess();
  CBenchProcess(const CBenchProcess&) = delete;
  CBenchProcess& operator=(const CBenchProcess&) = delete;

  // argv[0] is looked up in PATH unless it holds a '/'. env entries are added to this
  // process's environment. The descriptors are the child's copies; the caller keeps its own.
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             int hStdin, int hStdout, int hStderr);
  int Pid() const { return m_nPid; }
  void Signal(int nSignal) const;
  // Blocks until the program ends.
  bool Wait(CProcessUse& use);
  // VmHWM of the running program from /proc, in kB; -1 when unreadable.
  long PeakMemoryKb() const;
  // User + system time of the running program (all its threads, ended ones included) from
  // /proc, to the clock tick; -1 when unreadable.
  double CpuSecondsNow() const;

 private:
  int m_nPid = -1;
};
