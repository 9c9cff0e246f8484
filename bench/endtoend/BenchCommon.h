#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Small pieces every benchmark of the real program needs.

// A fresh folder under strBase, removed with its contents when the object goes.
class CScratchDir {
 public:
  explicit CScratchDir(const std::string& strBase = "/tmp");
  ~CScratchDir();
  CScratchDir(const CScratchDir&) = delete;
  CScratchDir& operator=(const CScratchDir&) = delete;
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

// Polls done() every 2 ms until it holds (true) or the deadline passes (false).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline);

// User + system time of a running process (all its threads) from /proc, to the clock tick;
// -1 when unreadable.
double CpuSecondsOf(int nPid);
// The same for one thread of it.
double CpuSecondsOfThread(int nPid, int nTid);
// The threads of a running process, by their ids, in order; empty when unreadable.
std::vector<int> ThreadsOf(int nPid);
// VmHWM of a running process from /proc, in kB; -1 when unreadable.
long PeakMemoryKbOf(int nPid);
// The bytes a running process has caused to be sent to the storage layer so far
// (write_bytes in /proc/<pid>/io: a page counts once each time it goes from clean to dirty;
// the file system's journal, written by its own thread, is not in it); -1 when unreadable.
long long WriteBytesOf(int nPid);
// The type of the file system that holds strPath ("ext4", "tmpfs", ...).
std::string FileSystemOf(const std::string& strPath);

// The first three fields of /proc/loadavg: other work on the machine skews the figures.
std::string LoadAverage();
// "N cores, <CPU model>".
std::string Machine();
