#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Writes the metrics file on a thread of its own: at the start, at every Poke and every
// interval, and a last time at Stop, each time whole (see ReplaceWholeFile). Nothing it does
// ever waits on the worker's storing, nor the worker on it: Poke only raises a flag.
//
// The snapshot and the problem callbacks run on the writer's thread; they must stay valid
// until Stop has returned. A failure to write is told once through onProblem, and once more
// when a write works again.
class CMetricsWriter {
 public:
  using FText = std::function<std::string()>;
  using FProblem = std::function<void(const std::string& strText)>;
  static constexpr std::chrono::seconds kInterval{15};

  CMetricsWriter(std::string strPath, FText makeText, FProblem onProblem,
                 std::chrono::milliseconds interval = kInterval);
  ~CMetricsWriter();  // Stop
  CMetricsWriter(const CMetricsWriter&) = delete;
  CMetricsWriter& operator=(const CMetricsWriter&) = delete;

  // What the thread does first: write the file at once, or wait for the first Poke (or Stop).
  enum class EFirstWrite { kAtOnce, kAtFirstPoke };
  // Starts the thread. false when no thread can be had.
  bool Start(EFirstWrite eFirst = EFirstWrite::kAtOnce);
  // Any thread: write the file again soon. Returns at once.
  void Poke();
  // Writes the file a last time and ends the thread. Idempotent.
  void Stop();
  const std::string& Path() const { return m_strPath; }

 private:
  void Run();
  void WriteOnce();

  const std::string m_strPath;
  FText m_makeText;
  FProblem m_onProblem;
  const std::chrono::milliseconds m_interval;

  std::mutex m_mx;  // guards the two flags
  std::condition_variable m_cv;
  bool m_bPoked = true;  // the first write comes at once, unless Start says otherwise
  bool m_bStop = false;
  std::thread m_thread;

  // Writer thread only.
  bool m_bWritten = false;  // no interval runs before the first write
  std::string m_strLastProblem;
};
