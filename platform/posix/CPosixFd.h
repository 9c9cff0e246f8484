#pragma once

#include <unistd.h>

#include <utility>

// Owns one file descriptor and closes it when it goes; -1 holds nothing. Move-only, so a
// descriptor has exactly one owner on every path, failures included.
class CPosixFd {
 public:
  CPosixFd() = default;
  explicit CPosixFd(int nFd) : m_nFd(nFd) {}
  ~CPosixFd() { Close(); }
  CPosixFd(CPosixFd&& other) noexcept : m_nFd(std::exchange(other.m_nFd, -1)) {}
  CPosixFd& operator=(CPosixFd&& other) noexcept {
    if (this != &other) {
      Close();
      m_nFd = std::exchange(other.m_nFd, -1);
    }
    return *this;
  }
  CPosixFd(const CPosixFd&) = delete;
  CPosixFd& operator=(const CPosixFd&) = delete;

  int Get() const { return m_nFd; }
  // Hands the descriptor over to the caller, who closes it (to see what close() says).
  int Release() { return std::exchange(m_nFd, -1); }
  bool IsOpen() const { return m_nFd >= 0; }
  // Closes now. close() is not retried on EINTR: on Linux the descriptor is gone either way.
  void Close() {
    if (m_nFd >= 0)
      (void)::close(std::exchange(m_nFd, -1));
  }

 private:
  int m_nFd = -1;
};
