#include "app/CAppCore.h"

#include "app/DataDirectory.h"

namespace {

constexpr const char* kPortTitle = "Selection of the serial port";
constexpr const char* kFolderTitle = "Specifying the file creation folder";
constexpr const char* kFolderGetFailed = "I could not get the file creation folder.";
constexpr const char* kFlagGetFailed =
    "I could not get the compatibility setting of the output file name.";

#ifdef _WIN32
constexpr const char* kNoDataFolder = "no local application-data folder";
#else
constexpr const char* kNoDataFolder = "no folder for application data: set HOME or XDG_DATA_HOME";
#endif

}  // namespace

CAppCore::CAppCore(CPlatform& platform, const CRunOptions& options, CDocListener& listener)
    : m_settings(*platform.pIniFile),
      m_runSettings(m_settings, options),
      m_pDoc(std::make_unique<TallyScribeDoc>(*this, listener, platform.pPortOpener,
                                              platform.pFileSystem, platform.pClock)) {}

CAppCore::~CAppCore() {
  // The worker goes before the settings it reads.
  m_pDoc.reset();
}

bool CAppCore::PrepareSettings(std::string& strWhy) {
  if (!PrepareDataDirectory(m_szDataDir)) {
    strWhy = kNoDataFolder;
    return false;
  }
  if (!m_settings.InitPaths(m_szDataDir)) {
    strWhy = "the data folder's path is too long: " + m_szDataDir;
    return false;
  }
  return true;
}

bool CAppCore::StartDocument(std::string& strWhy) {
  if (m_pDoc->OnNewDocument())
    return true;
  strWhy = "no output folder is set: give one with --folder, or fix FILEPATH in " +
           m_settings.GetIniPath();
  return false;
}

void CAppCore::CloseDocument() {
  if (m_bClosed)
    return;
  m_bClosed = true;
  m_pDoc->OnCloseDocument();
}

void CAppCore::OnSettingsPort(CSettingsUi& ui) {
  const auto fail = [&ui](const char* pszText) { ui.ShowError(kPortTitle, pszText); };
  std::unique_ptr<CPortDialog> pDialog = ui.CreatePortDialog();
  std::string strPort;
  // The port the document uses, a command-line override included: OK without a change keeps
  // logging where it is.
  if (!m_runSettings.GetPort(strPort))
    return fail("I could not get the COM port information.");
  if (!pDialog->SetPort(strPort))
    return fail("I could not set the COM port information.");
  if (!pDialog->DoModal())
    return;
  if (!pDialog->GetPort(strPort))
    return fail("I could not get the selected COM port information.");
  if (!m_settings.SetPort(strPort))
    return fail("I could not save the selected COM port information.");
  m_runSettings.DropPortOverride();
  m_pDoc->ApplySettings();
}

void CAppCore::OnSettingsFolder(CSettingsUi& ui) {
  const auto fail = [&ui](const char* pszText) { ui.ShowError(kFolderTitle, pszText); };
  std::unique_ptr<CFolderDialog> pDialog = ui.CreateFolderDialog();
  std::string strFolder;
  int bCompatOldVer = 0;
  // The values the document uses, overrides included: OK without a change keeps them.
  if (!m_runSettings.GetFolder(strFolder))
    return fail(kFolderGetFailed);
  if (!m_runSettings.GetCompatOldVer(bCompatOldVer))
    return fail(kFlagGetFailed);
  if (!pDialog->SetFolder(strFolder))
    return fail("You could not set the file creation folder.");
  if (!pDialog->SetCompatOldVer(bCompatOldVer))
    return fail("I could not set the compatibility setting of the output file name.");
  if (!pDialog->DoModal())
    return;
  if (!pDialog->GetFolder(strFolder))
    return fail(kFolderGetFailed);
  if (!m_settings.SetFolder(strFolder))
    return fail("I could not save the file creation folder.");
  // From here on the folder is the user's, whatever the command line said.
  m_runSettings.DropFolderOverride();
  if (!pDialog->GetCompatOldVer(bCompatOldVer))
    return fail(kFlagGetFailed);
  if (!m_settings.SetCompatOldVer(bCompatOldVer))
    return fail("I could not save the compatibility setting of the output file name.");
  m_runSettings.DropCompatOldVerOverride();
  // An empty folder (an item without a path) reaches the document too; its store keeps the
  // folder in force rather than write to the root.
  m_pDoc->ApplySettings();
}

bool CAppCore::GetPort(std::string& strPort) {
  return m_runSettings.GetPort(strPort);
}

bool CAppCore::GetFolder(std::string& strFolder) {
  return m_runSettings.GetFolder(strFolder);
}

bool CAppCore::GetCompatOldVer(int& bCompatOldVer) {
  return m_runSettings.GetCompatOldVer(bCompatOldVer);
}

bool CAppCore::GetSealKeyFolder(std::string& strFolder) {
  int bSeal = 1;
  (void)m_settings.GetSeal(bSeal);
  strFolder = bSeal != 0 ? m_szDataDir : std::string();
  return true;
}

bool CAppCore::Save() {
  return m_settings.Save();
}
