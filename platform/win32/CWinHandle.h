#pragma once

#include <windows.h>

// Owns one kernel handle and closes it when it goes. Both null and INVALID_HANDLE_VALUE
// mean "not open", since the API returns either depending on the call.
class CWinHandle {
 public:
  CWinHandle() = default;
  explicit CWinHandle(HANDLE hHandle) : m_hHandle(hHandle) {}
  ~CWinHandle() { Close(); }
  CWinHandle(CWinHandle&& other) noexcept : m_hHandle(other.Release()) {}
  CWinHandle& operator=(CWinHandle&& other) noexcept {
    if (this != &other) {
      Close();
      m_hHandle = other.Release();
    }
    return *this;
  }
  CWinHandle(const CWinHandle&) = delete;
  CWinHandle& operator=(const CWinHandle&) = delete;

  bool IsOpen() const { return m_hHandle != nullptr && m_hHandle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_hHandle; }
  HANDLE Release() {
    HANDLE hHandle = m_hHandle;
    m_hHandle = nullptr;
    return hHandle;
  }
  void Close() {
    if (IsOpen())
      (void)::CloseHandle(m_hHandle);
    m_hHandle = nullptr;
  }

 private:
  HANDLE m_hHandle = nullptr;
};
