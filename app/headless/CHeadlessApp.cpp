#include "app/headless/CHeadlessApp.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "app/AppTexts.h"
#include "app/StatusText.h"

namespace {

// Lines waiting for a reader that does not read: about 15 minutes of the device's output on
// stdout. The file has every line; stdout only drops what does not fit.
constexpr std::size_t kMaxStdoutQueue = 4 * 1024 * 1024;
constexpr std::size_t kMaxStderrQueue = 256 * 1024;
// What the close gives the readers to take the last lines; the whole stop stays within 1 s.
constexpr auto kFlushBound = std::chrono::milliseconds(200);

}  // namespace

CHeadlessApp::CHeadlessApp(CPlatform& platform, const CRunOptions& options,
                           CHeadlessOutputs outputs)
    : m_strTag(std::move(outputs.strTag)),
      m_bStdoutTerminal(outputs.pStdout && outputs.pStdout->IsTerminal()),
      m_pStderr(std::make_unique<CStreamPrinter>(std::move(outputs.pStderr), kMaxStderrQueue)),
      m_pStdout(std::make_unique<CStreamPrinter>(
          std::move(outputs.pStdout), kMaxStdoutQueue,
          [this](CStreamPrinter::EEvent eEvent, std::uint64_t) { OnStdoutEvent(eEvent); })),
      m_pNotifier(CreateServiceNotifier()),
      m_core(platform, options, *this) {
  m_core.SetMetricsOutputs([this] { return m_pStdout->Dropped(); },
                           [this](const std::string& strText) { Status(strText); });
}

CHeadlessApp::~CHeadlessApp() {
  Close();
}

bool CHeadlessApp::InitInstance() {
  std::string strWhy;
  if (!m_core.PrepareSettings(strWhy)) {
    Status(strWhy);
    return false;
  }
  // A missing or unreadable INI file leaves the defaults: the logger runs with them, and says
  // so after its first status line, which scripts wait for.
  (void)m_core.LoadSettings();
  m_startNotes = m_core.Settings().GetLoadNotes();
  if (!m_core.StartDocument(strWhy)) {
    Status(strWhy);
    return false;
  }
  // The worker's start failure was reported by the worker itself.
  return m_core.Document().HasWorker();
}

void CHeadlessApp::Reload() {
  const bool bRead = m_core.ReloadSettings();
  for (const std::string& strNote : m_core.Settings().GetLoadNotes())
    Status(strNote);
  // Nothing new to hand the worker: it goes on as it is, with its port open.
  if (!bRead)
    return;
  Status("settings read again from " + m_core.Settings().GetIniPath());
  std::string strWhy;
  // A refusal hands the worker nothing, so everything in force stays.
  if (!m_core.StartDocument(strWhy))
    Status(strWhy + "; the settings in force stay");
}

void CHeadlessApp::Close() {
  if (m_bClosed)
    return;
  m_bClosed = true;
  m_pNotifier->Stopping();
  m_core.CloseDocument();  // its stopped status waits in m_strStopped
  // Stdout's last lines go out within the bound or count as not printed: only then is the
  // count that the stopped line gives final.
  m_pStdout->Stop(kFlushBound);
  if (!m_strStopped.empty()) {
    std::string strText = std::move(m_strStopped);
    if (const std::uint64_t nDropped = m_pStdout->Dropped(); nDropped > 0)
      strText += ", " + std::to_string(nDropped) + " lines not printed on stdout";
    Status(strText);
    m_pNotifier->Status(strText);
  }
  m_pStderr->Stop(kFlushBound);
}

void CHeadlessApp::OnLineStored(std::string_view strLine) {
  std::string strOut = m_bStdoutTerminal ? ShowControlBytes(strLine) : std::string(strLine);
  strOut += '\n';
  m_pStdout->Print(strOut);
}

void CHeadlessApp::OnAcquisitionStatus(const CAcquisitionStatus& status) {
  std::string strText = DescribeStatus(status);
  if (status.eKind == CAcquisitionStatus::EKind::kStopped) {
    // Told by Close, once stdout's count is final (the closing thread reports it).
    m_strStopped = std::move(strText);
    return;
  }
  if (strText.empty())
    return;
  Status(strText);
  // A service manager waits for the first line: from then on the logger runs and says how.
  if (status.eKind == CAcquisitionStatus::EKind::kStarted) {
    m_pNotifier->Ready(strText);
    for (const std::string& strNote : m_startNotes)
      Status(strNote);
  } else {
    m_pNotifier->Status(strText);
  }
}

void CHeadlessApp::OnWorkerAlive() {
  m_pNotifier->Alive();
}

void CHeadlessApp::OnSaveFailed() {
  Status(kSaveFailed);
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
  m_pStderr->Print(MakeStatusLine(strText, m_strTag));
}
