#include "app/headless/CHeadlessApp.h"

#include <chrono>

#include "app/StatusText.h"

namespace {

// Lines waiting for a reader that does not read: about 15 minutes of the device's output on
// stdout. The file has every line; stdout only drops what does not fit.
constexpr std::size_t kMaxStdoutQueue = 4 * 1024 * 1024;
constexpr std::size_t kMaxStderrQueue = 256 * 1024;
// What the close gives the readers to take the last lines; the whole stop stays within 1 s.
constexpr auto kFlushBound = std::chrono::milliseconds(200);

}  // namespace

CHeadlessApp::CHeadlessApp(CPlatform& platform, const CRunOptions& options)
    : m_pStderr(std::make_unique<CStreamPrinter>(CreateStderrStream(), kMaxStderrQueue)),
      m_pStdout(std::make_unique<CStreamPrinter>(
          CreateStdoutStream(), kMaxStdoutQueue,
          [this](CStreamPrinter::EEvent eEvent, std::uint64_t) { OnStdoutEvent(eEvent); })),
      m_pNotifier(CreateServiceNotifier()),
      m_core(platform, options, *this) {}

CHeadlessApp::~CHeadlessApp() {
  Close();
}

bool CHeadlessApp::InitInstance() {
  std::string strWhy;
  if (!m_core.PrepareSettings(strWhy)) {
    Status(strWhy);
    return false;
  }
  // A missing or unreadable INI file leaves the defaults: the logger runs with them.
  (void)m_core.LoadSettings();
  if (!m_core.StartDocument(strWhy)) {
    Status(strWhy);
    return false;
  }
  // The worker's start failure was reported by the worker itself.
  return m_core.Document().HasWorker();
}

void CHeadlessApp::Reload() {
  (void)m_core.LoadSettings();
  Status("settings read again from " + m_core.Settings().GetIniPath());
  std::string strWhy;
  (void)m_core.StartDocument(strWhy);
}

void CHeadlessApp::Close() {
  if (m_bClosed)
    return;
  m_bClosed = true;
  m_pNotifier->Stopping();
  m_core.CloseDocument();
  m_pStdout->Stop(kFlushBound);
  m_pStderr->Stop(kFlushBound);
}

void CHeadlessApp::OnLineStored(std::string_view strLine) {
  std::string strOut(strLine);
  strOut += '\n';
  m_pStdout->Print(strOut);
}

void CHeadlessApp::OnAcquisitionStatus(const CAcquisitionStatus& status) {
  std::string strText = DescribeStatus(status);
  if (status.eKind == CAcquisitionStatus::EKind::kStopped && m_pStdout->Dropped() > 0)
    strText += ", " + std::to_string(m_pStdout->Dropped()) + " lines not printed on stdout";
  if (strText.empty())
    return;
  Status(strText);
  // A service manager waits for the first line: from then on the logger runs and says how.
  if (status.eKind == CAcquisitionStatus::EKind::kStarted)
    m_pNotifier->Ready(strText);
  else
    m_pNotifier->Status(strText);
}

void CHeadlessApp::OnWorkerAlive() {
  m_pNotifier->Alive();
}

void CHeadlessApp::OnSaveFailed() {
  Status("It was not possible to save the configuration information.");
}

void CHeadlessApp::OnStdoutEvent(CStreamPrinter::EEvent eEvent) {
  if (eEvent == CStreamPrinter::EEvent::kClosed)
    Status("stdout was closed; logging to the day file goes on");
  else
    Status(
        "stdout is not being read; lines are left out of it until it is (the day file has "
        "them all)");
}

void CHeadlessApp::Status(std::string_view strText) {
  m_pStderr->Print(MakeStatusLine(strText));
}
