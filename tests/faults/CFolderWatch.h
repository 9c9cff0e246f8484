#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Tells a test at once when a file in one folder is made, moved in or written, for faults that
// must strike at that moment rather than a while later. Linux only (inotify).
class CFolderWatch {
 public:
  enum class EChange {
    kAppeared,  // made, or moved in under the name
    kWritten,   // bytes written to it
  };

  CFolderWatch() = default;
  ~CFolderWatch();
  CFolderWatch(const CFolderWatch&) = delete;
  CFolderWatch& operator=(const CFolderWatch&) = delete;

  // Watches strFolder from now on; false, with the reason, when it cannot.
  bool Watch(const std::string& strFolder, std::string& strWhy);
  // Waits until the file strName of the folder changes so: a change since the last wait
  // counts. false when it did not within deadline.
  bool WaitFor(std::string_view strName, EChange eChange, std::chrono::milliseconds deadline) {
    return WaitForMatch(strName, false, eChange, deadline);
  }
  // The same for the first file whose name starts with strStart.
  bool WaitForStart(std::string_view strStart, EChange eChange,
                    std::chrono::milliseconds deadline) {
    return WaitForMatch(strStart, true, eChange, deadline);
  }
  // Forgets the changes seen so far, so that the next wait takes only a later one.
  void Forget();

 private:
  bool WaitForMatch(std::string_view strName, bool bStart, EChange eChange,
                    std::chrono::milliseconds deadline);

  int m_hNotify = -1;
  // Events read but not yet looked at: m_buffer[m_nAt, m_nEnd).
  std::vector<char> m_buffer;
  std::size_t m_nAt = 0;
  std::size_t m_nEnd = 0;
};
