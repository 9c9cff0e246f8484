/*
 * Runs the logger on the console: prepares the data directory and settings, opens the document and
 * turns its callbacks into output. The object is both the document's settings source, answering
 * through this run's view of the settings, and its listener. Stored lines go to stdout and status
 * lines to stderr, so stdout can be piped as data.
 */
#include "app/CHeadlessApp.h"

#include <cstdio>
#include <string>

#include "app/DataDirectory.h"

namespace {

// An open port comes first, then an empty name, then the failure: port COM3 with the reason "busy"
// gives "no port (COM3: busy)".
std::string DescribePort(const CAcquisitionStatus& status) {
  if (status.bPortOpen)
    return "from port " + status.strPort;
  if (status.strPort.empty())
    return "no port (none configured)";
  return "no port (" + status.strPort + ": " + status.strWhy + ")";
}

}  // namespace

CHeadlessApp::CHeadlessApp(CPlatform& platform, const CRunOptions& options)
    : m_settings(*platform.pIniFile), m_runSettings(m_settings, options) {
  m_pDoc = std::make_unique<TallyScribeDoc>(*this, *this, *platform.pPortOpener,
                                            *platform.pFileSystem, *platform.pClock);
}

// m_pDoc is declared last and so destroyed first: its destructor stops the worker and disconnects
// the listener while the settings and the stderr mutex still exist.
CHeadlessApp::~CHeadlessApp() = default;

// The steps build on each other: the directory gives the paths, and the paths are set before Load.
// OnNewDocument returns true even when the worker could not start, so HasWorker gives the final
// answer.
bool CHeadlessApp::InitInstance() {
  if (!PrepareDataDirectory(m_szDataDir)) {
    Status("no folder for application data: set HOME or XDG_DATA_HOME");
    return false;
  }
  if (!m_settings.InitPaths(m_szDataDir)) {
    Status("the data folder's path is too long: " + m_szDataDir);
    return false;
  }
  (void)m_settings.Load();
  if (!m_pDoc->OnNewDocument()) {
    Status("no output folder is set: give one with --folder, or fix FILEPATH in " +
           m_settings.GetIniPath());
    return false;
  }
  // The worker's start failure was reported by the worker itself.
  return m_pDoc->HasWorker();
}

void CHeadlessApp::Close() {
  m_pDoc->OnCloseDocument();
}

bool CHeadlessApp::GetPort(std::string& strPort) {
  return m_runSettings.GetPort(strPort);
}

bool CHeadlessApp::GetFolder(std::string& strFolder) {
  return m_runSettings.GetFolder(strFolder);
}

bool CHeadlessApp::GetCompatOldVer(int& bCompatOldVer) {
  return m_runSettings.GetCompatOldVer(bCompatOldVer);
}

bool CHeadlessApp::Save() {
  return m_settings.Save();
}

void CHeadlessApp::OnLineStored(std::string_view strLine) {
  std::string strOut(strLine);
  strOut += '\n';
  std::fwrite(strOut.data(), 1, strOut.size(), stdout);
  // Flushed after each line, so a reader on a pipe need not wait for the buffer to fill.
  std::fflush(stdout);
}

void CHeadlessApp::OnAcquisitionStatus(const CAcquisitionStatus& status) {
  using EKind = CAcquisitionStatus::EKind;
  switch (status.eKind) {
    case EKind::kStarted:
      Status("logging to " + status.strFolder + " " + DescribePort(status));
      break;
    case EKind::kStartFailed:
      Status("cannot start logging: " + status.strWhy);
      break;
    case EKind::kPortOpened:
    case EKind::kNoPort:
      Status("now logging to " + status.strFolder + " " + DescribePort(status));
      break;
    case EKind::kPortLost:
      Status("port " + status.strPort + " lost; waiting for it to come back");
      break;
    case EKind::kStopped:
      Status("stopped");
      break;
    case EKind::kStoreFailed:
    case EKind::kStoreResumed:
    case EKind::kDayFile:
      break;
  }
}

void CHeadlessApp::OnSaveFailed() {
  Status("It was not possible to save the configuration information.");
}

void CHeadlessApp::Status(std::string_view strText) {
  std::string strLine = "tallyscribe: ";
  strLine += strText;
  strLine += '\n';
  // The line is complete before the lock is taken and goes out in one write, so lines from
  // different threads do not mix.
  std::lock_guard lock(m_mxStderr);
  std::fwrite(strLine.data(), 1, strLine.size(), stderr);
  std::fflush(stderr);
}
