#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A program started by a test, with its stdout and stderr collected in the background.
// The destructor kills it if it still runs, and so does the end of the thread that started
// it (the test), however that ends.
class CChildProcess {
 public:
  // What becomes of the program's stdout.
  enum class EStdout {
    kCollect,              // read in the background, as a terminal or journal would
    kUnread,               // a pipe that nobody reads: it fills up and stalls the writer
    kCloseAfterFirstLine,  // read up to the first line feed, then closed (like "| head -1")
    kTerminal,             // a pseudo-terminal in raw mode, read in the background: the
                           // program sees a terminal, the test gets every byte unchanged
  };

  CChildProcess() = default;
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // Starts strProgram with args; environment = this process's, with env's entries set (an
  // empty value unsets the variable). stdin is /dev/null.
  [[nodiscard]] bool Start(const std::string& strProgram, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {});
  // Before Start.
  void SetStdout(EStdout eStdout) { m_eStdout = eStdout; }
  // Before Start: these of the standard descriptors (0, 1, 2) are left closed in the program,
  // as a careless parent or service manager leaves them. Nothing is collected from a closed one.
  void SetClosedDescriptors(std::vector<int> closed) { m_closed = std::move(closed); }
  void Signal(int nSignal);
  // The exit code (128 + signal when killed by one), or nothing when it has not ended in time.
  // Once it has ended, Stdout() and Stderr() hold everything it wrote.
  std::optional<int> WaitExit(std::chrono::milliseconds deadline = std::chrono::seconds(20));

  std::string Stdout() const;
  std::string Stderr() const;
  // What an unread stdout (EStdout::kUnread) holds, taken without waiting: once the program
  // has ended, all it got into the pipe.
  std::string TakeUnread();
  // Waits until stdout holds at least nLines lines, or stderr contains strText.
  bool WaitForStdoutLines(std::size_t nLines,
                          std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
  bool WaitForStderr(const std::string& strText,
                     std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
  int Pid() const { return m_nPid; }

 private:
  void Collect(int nFd, std::string& strOut, bool bFirstLineOnly);

  EStdout m_eStdout = EStdout::kCollect;
  std::vector<int> m_closed;
  int m_nUnreadFd = -1;
  int m_nPid = -1;
  std::optional<int> m_nExitCode;
  mutable std::mutex m_mx;
  std::string m_strStdout;
  std::string m_strStderr;
  int m_nOpenStreams = 0;  // output pipes not yet at their end
  std::thread m_stdoutReader;
  std::thread m_stderrReader;
};
