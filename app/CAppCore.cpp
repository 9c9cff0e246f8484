#include "app/CAppCore.h"

#include <cstdio>
#include <utility>

#include "app/DataDirectory.h"
#include "app/StatusText.h"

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
    : m_bHeadless(options.bHeadless),
      m_strServicePort(options.strServicePort.value_or("")),
      m_settings(*platform.pIniFile),
      m_runSettings(m_settings, options),
      m_onMetricsProblem(
          [](const std::string& strText) { std::fputs(MakeStatusLine(strText).c_str(), stderr); }),
      m_forwardStatus(
          [](const std::string& strText) { std::fputs(MakeStatusLine(strText).c_str(), stderr); }),
      m_forward(listener),
      m_metrics(m_forward),
      m_pDoc(std::make_unique<TallyScribeDoc>(*this, m_metrics, platform.pPortOpener,
                                              platform.pFileSystem, platform.pClock)) {
  // The file shows forwarding once it runs.
  m_metrics.SetForward([this]() -> std::optional<CForwardSnapshot> {
    const std::optional<CForwardCounters> counters = m_forward.GetCounters();
    if (!counters)
      return std::nullopt;
    return CForwardSnapshot{counters->nForwarded, counters->nWaiting, counters->bConnected};
  });
}

CAppCore::~CAppCore() {
  // The metrics writer reads the document's counts; the worker goes before the settings.
  m_metrics.Stop();
  m_pDoc.reset();
  m_forward.Stop();
}

void CAppCore::SetMetricsOutputs(CMetricsFeed::FStdoutDropped stdoutDropped,
                                 CMetricsWriter::FProblem onProblem) {
  m_stdoutDropped = std::move(stdoutDropped);
  if (onProblem)
    m_onMetricsProblem = std::move(onProblem);
}

bool CAppCore::PrepareSettings(std::string& strWhy) {
  if (!m_strServicePort.empty()) {
    if (!PrepareServiceDataDirectory(m_strServicePort, m_szDataDir)) {
      strWhy = "no application-data folder for the machine's services";
      return false;
    }
  } else if (!PrepareDataDirectory(m_szDataDir)) {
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
  // Before the worker's first event, which the file then shows at once. Taken once per run.
  if (const std::string strMetrics = m_runSettings.GetMetricsFile(); !strMetrics.empty()) {
    (void)m_metrics.Start(
        strMetrics, [this] { return m_pDoc->GetCounters(); }, m_stdoutDropped, m_onMetricsProblem);
  }
  if (!StartForwarding(strWhy))
    return false;
  if (m_pDoc->OnNewDocument())
    return true;
  if (m_runSettings.HasFolderOverride()) {
    strWhy = "no output folder is set: the folder given with --folder is empty";
  } else if (m_bHeadless) {
    strWhy = "no output folder is set: give one with --folder, or fix FILEPATH in " +
             m_settings.GetIniPath();
  } else {
    // A window started from a menu has no command line to give a folder on.
    strWhy = "no output folder is set: FILEPATH in " + m_settings.GetIniPath() +
             " is empty; write a folder there, or delete that line to log to " + m_szDataDir;
  }
  return false;
}

void CAppCore::CloseDocument() {
  if (m_bClosed)
    return;
  m_bClosed = true;
  m_pDoc->OnCloseDocument();
  m_forward.Stop();  // after the last stored line; the cursor is saved
  m_metrics.Stop();  // the last write shows the stop
}

bool CAppCore::StartForwarding(std::string& strWhy) {
  if (m_bForwardTried)
    return true;
  m_bForwardTried = true;
  const CMqttIni mqtt = m_runSettings.GetMqtt();
  if (mqtt.strUrl.empty())
    return true;
  CForwardSettings settings;
  settings.strUrl = mqtt.strUrl;
  settings.strTopic = mqtt.strTopic;
  settings.strCaFile = mqtt.strCaFile;
  settings.strCredentialsFile = mqtt.strCredentialsFile;
  settings.strCursorPath = m_szDataDir + "mqtt.cursor";  // the data folder ends with a separator
  (void)m_runSettings.GetPort(settings.strPortName);
  // Logging does not start on settings that would leave lines unforwarded without a word.
  if (!m_forward.Start(settings, m_forwardStatus, strWhy)) {
    strWhy = "cannot forward to the MQTT broker: " + strWhy;
    return false;
  }
  return true;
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
