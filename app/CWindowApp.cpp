/*
 * Runs the start-up and the application's commands on top of the core, and leaves frame, dialogs
 * and boxes to the derived front-end. InitInstance takes its steps in a fixed order; the first
 * that fails keeps its reason through Fail and ends the start-up before the frame is shown.
 * Commands then go to the core or to the front-end's virtual methods.
 */
#include "app/CWindowApp.h"

#include <utility>

#include "app/AppTexts.h"
#include "platform/RegularFile.h"

// The core is built from the member m_options, not the parameter, so m_options must stay declared
// before m_pCore.
CWindowApp::CWindowApp(CPlatform& platform, const CRunOptions& options,
                       CRecentFileStore& recentStore)
    : m_platform(platform),
      m_options(options),
      m_recent(recentStore),
      m_pCore(std::make_unique<CAppCore>(platform, m_options, *this)) {}

CWindowApp::~CWindowApp() {
  ReleaseDocument();
}

void CWindowApp::ReleaseDocument() {
  // A second call finds the pointer null and does nothing, so the base destructor can repeat the
  // derived one's call.
  m_pCore.reset();
}

bool CWindowApp::InitInstance() {
  m_recent.Load();
  std::string strWhy;
  if (!m_pCore->PrepareSettings(strWhy))
    return Fail(strWhy);
  if (!m_pCore->LoadSettings())
    return Fail("the settings could not be loaded");
  if (!CreateMainFrame(strWhy))
    return Fail(strWhy);
  if (m_options.strFile.empty()) {
    if (!m_pCore->StartDocument(strWhy))
      return Fail(strWhy);
  } else if (!OpenDocumentFile(m_options.strFile, strWhy)) {
    return Fail(strWhy);
  }
  ShowMainFrame(kFrameWidth, kFrameHeight);
  ShowLoadNotes();
  return true;
}

void CWindowApp::ShowLoadNotes() {
  std::string strText;
  for (const std::string& strNote : m_pCore->Settings().GetLoadNotes())
    strText += (strText.empty() ? "" : "\n") + strNote;
  if (!strText.empty())
    ShowAppWarning(strText);
}

void CWindowApp::CloseDocument() {
  // Does nothing once ReleaseDocument has dropped the core.
  if (m_pCore)
    m_pCore->CloseDocument();
}

bool CWindowApp::OnCommand(ECommand eCommand) {
  switch (eCommand) {
    case ECommand::kAppAbout:
      OnAppAbout();
      return true;
    case ECommand::kSettingsPort:
      OnSettingsPort();
      return true;
    case ECommand::kSettingsFolder:
      OnSettingsFolder();
      return true;
    case ECommand::kFileNew:
      OnFileNew();
      return true;
    case ECommand::kFileOpen:
      OnFileOpen();
      return true;
    case ECommand::kFileSave:
      // The document holds nothing to save; writing it would empty the file it names.
      return true;
    default:
      return false;
  }
}

void CWindowApp::OnSettingsPort() {
  m_pCore->OnSettingsPort(*this);
}

void CWindowApp::OnSettingsFolder() {
  m_pCore->OnSettingsFolder(*this);
}

void CWindowApp::OnFileNew() {
  // With a running worker the document hands it the settings again; no second worker.
  std::string strWhy;
  (void)m_pCore->StartDocument(strWhy);
}

bool CWindowApp::OpenDocumentFile(const std::string& strPath, std::string& strWhy) {
  // Only opened to see that it can be read: a FIFO or a device there must not hang the window.
  CFileOpen found;
  if (!OpenReadFile(strPath, found)) {
    strWhy = found.Why("open", strPath);
    return false;
  }
  // The path and the recent list change only after the file has opened, so a failed open leaves
  // both as they were.
  m_pCore->Document().SetPathName(strPath);
  m_recent.Add(strPath);
  return true;
}

void CWindowApp::OnSaveFailed() {
  ShowAppError(
      SaveFailedText(m_pCore->Settings().GetIniPath(), m_pCore->Settings().GetSaveError()));
}

bool CWindowApp::Fail(std::string strWhy) {
  m_strStartError = std::move(strWhy);
  return false;
}
