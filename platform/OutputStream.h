#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

// A standard output of the process (stdout or stderr) as a stream of bytes that may stall or
// go away: a full pipe, a paused terminal, a reader that closed its end. Used by one thread.
class COutputStream {
 public:
  enum class EResult {
    kWritten,   // nWritten > 0 bytes went out (maybe fewer than asked)
    kTimedOut,  // nothing could go out within the timeout: the reader is not reading
    kClosed,    // the reader has gone (a broken pipe); nothing will go out again
  };

  virtual ~COutputStream() = default;
  // Writes some of the bytes, waiting at most timeout for the reader to take them. A platform
  // that cannot wait with a bound may wait longer; the caller must not hold a lock then.
  virtual EResult Write(std::string_view bytes, std::chrono::milliseconds timeout,
                        std::size_t& nWritten) = 0;
  // True when the stream is a terminal (a console on Windows), which acts on control bytes
  // instead of showing them; false for a pipe, a file, a socket or no stream at all.
  virtual bool IsTerminal() const { return false; }
};

// Takes everything and keeps nothing: the stdout of a service, which no one reads.
class CNullOutputStream final : public COutputStream {
 public:
  EResult Write(std::string_view bytes, std::chrono::milliseconds, std::size_t& nWritten) override {
    nWritten = bytes.size();
    return EResult::kWritten;
  }
};

// The process's stdout and stderr as they are at the call: each stream keeps writing there
// whatever later becomes of the standard descriptor, and one that was closed stays closed
// (every write gives kClosed). Writing to a closed pipe gives kClosed, never a signal.
std::unique_ptr<COutputStream> CreateStdoutStream();
std::unique_ptr<COutputStream> CreateStderrStream();

// Opens the standard descriptors that the parent left closed (stdin, stdout, stderr) on the
// null device, so that no file or port opened later takes one of their numbers and gets what
// is meant for a standard stream. Call first thing, before anything opens a file. false when
// one could not be opened.
[[nodiscard]] bool OpenStandardDescriptors();
