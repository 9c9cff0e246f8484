#include <windows.h>

#include <memory>
#include <string>

#include "platform/ServiceHost.h"
#include "platform/win32/Win32EventSource.h"

namespace {

// Each piece written is one entry. A source that cannot be opened loses the entries, as a
// console that nobody reads would: the logging goes on either way.
class CEventLogStream final : public COutputStream {
 public:
  CEventLogStream() : m_hSource(::RegisterEventSourceA(nullptr, kEventSourceName)) {}
  ~CEventLogStream() override {
    if (m_hSource != nullptr)
      (void)::DeregisterEventSource(m_hSource);
  }
  CEventLogStream(const CEventLogStream&) = delete;
  CEventLogStream& operator=(const CEventLogStream&) = delete;

  EResult Write(std::string_view bytes, std::chrono::milliseconds /*timeout*/,
                std::size_t& nWritten) override {
    nWritten = bytes.size();
    std::string strText(bytes);
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r'))
      strText.pop_back();
    if (m_hSource == nullptr || strText.empty())
      return EResult::kWritten;
    const WORD nType = strText.find("cannot") != std::string::npos ? EVENTLOG_WARNING_TYPE
                                                                   : EVENTLOG_INFORMATION_TYPE;
    const char* pszText = strText.c_str();
    (void)::ReportEventA(m_hSource, nType, 0, kStatusMessageId, nullptr, 1, 0, &pszText,
                         nullptr);  // a full log drops the entry; nothing else to do
    return EResult::kWritten;
  }

 private:
  HANDLE m_hSource;
};

}  // namespace

std::unique_ptr<COutputStream> CreateEventLogStream() {
  return std::make_unique<CEventLogStream>();
}
