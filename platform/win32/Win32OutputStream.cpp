#include <windows.h>

#include <memory>

#include "platform/OutputStream.h"

namespace {

// Console and pipe handles cannot be waited on for room, so a write here waits as long as
// the reader takes; the printer thread that calls it is left behind at the stop if need be.
// The handle is the one the process had at creation: a stream without one (no console, the
// parent gave none) stays closed, and never writes to a handle set up later for another use.
class CWin32OutputStream final : public COutputStream {
 public:
  explicit CWin32OutputStream(DWORD nWhich) : m_hOut(::GetStdHandle(nWhich)) {
    // A console is a character device whose mode can be read; NUL is a character device too.
    DWORD nMode = 0;
    m_bConsole = m_hOut != nullptr && m_hOut != INVALID_HANDLE_VALUE &&
                 ::GetFileType(m_hOut) == FILE_TYPE_CHAR && ::GetConsoleMode(m_hOut, &nMode);
  }

  EResult Write(std::string_view bytes, std::chrono::milliseconds /*timeout*/,
                std::size_t& nWritten) override {
    nWritten = 0;
    if (bytes.empty())
      return EResult::kWritten;
    if (m_hOut == nullptr || m_hOut == INVALID_HANDLE_VALUE)
      return EResult::kClosed;
    const DWORD nChunk = bytes.size() < kMaxChunk ? static_cast<DWORD>(bytes.size()) : kMaxChunk;
    DWORD nPut = 0;
    if (!::WriteFile(m_hOut, bytes.data(), nChunk, &nPut, nullptr) || nPut == 0)
      return EResult::kClosed;  // ERROR_NO_DATA / ERROR_BROKEN_PIPE: the reader is gone
    nWritten = nPut;
    return EResult::kWritten;
  }

  bool IsTerminal() const override { return m_bConsole; }

 private:
  static constexpr DWORD kMaxChunk = 4096;
  HANDLE m_hOut;  // the process's own, not closed here
  bool m_bConsole = false;
};

}  // namespace

std::unique_ptr<COutputStream> CreateStdoutStream() {
  return std::make_unique<CWin32OutputStream>(STD_OUTPUT_HANDLE);
}

std::unique_ptr<COutputStream> CreateStderrStream() {
  return std::make_unique<CWin32OutputStream>(STD_ERROR_HANDLE);
}

// Files, ports and the output streams here use handles of their own, never the C runtime's
// descriptor numbers, and a missing standard handle is not handed to the next file opened:
// nothing can take a standard stream's place.
bool OpenStandardDescriptors() {
  return true;
}
