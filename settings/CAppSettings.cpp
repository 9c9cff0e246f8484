#include "settings/CAppSettings.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr std::string_view kSection = "TALLYSCRIBE";
constexpr std::string_view kKeyPort = "COMPORT";
constexpr std::string_view kKeyFolder = "FILEPATH";
constexpr std::string_view kKeyCompatOldVer = "COMPATIOLDVER";
constexpr std::string_view kKeyMetrics = "METRICS";
constexpr std::string_view kKeyMqtt = "MQTT";
constexpr std::string_view kKeyMqttTopic = "MQTT_TOPIC";
constexpr std::string_view kKeyMqttCa = "MQTT_CA";
constexpr std::string_view kKeyMqttCredentials = "MQTT_CREDENTIALS";
constexpr std::string_view kKeySeal = "SEAL";  // edited by hand only; never written
constexpr std::string_view kIniFileName = "TallyScribe.ini";
constexpr std::size_t kMaxIniPath = 259;
// What is read of a value: enough to tell one over its limit, and to name it in the note.
constexpr std::size_t kReadCapacity = 4096;
// The most of a refused value that its note quotes.
constexpr std::size_t kMaxQuoted = 80;

// Why a value over its limit is not used: a cut value could name another port or folder.
std::string TooLongWhy(std::string_view strValue, std::size_t nLimit) {
  std::string strQuoted(strValue.substr(0, kMaxQuoted));
  if (strValue.size() > kMaxQuoted)
    strQuoted += "...";
  return "it is longer than " + std::to_string(nLimit) + " characters: \"" + strQuoted + "\"";
}

// Copies strText into a zero-terminated buffer of N bytes; false (buffer unchanged) when
// it does not fit.
template <std::size_t N>
bool CopyText(std::string_view strText, char (&szBuffer)[N]) {
  if (strText.size() > N - 1)
    return false;
  std::memcpy(szBuffer, strText.data(), strText.size());
  szBuffer[strText.size()] = '\0';
  return true;
}

}  // namespace

CAppSettings::CAppSettings(CIniFile& iniFile) : m_iniFile(iniFile) {}

bool CAppSettings::InitPaths(std::string_view strDataDir) {
  if (strDataDir.size() + kIniFileName.size() > kMaxIniPath)
    return false;
  try {
    std::string strIniPath(strDataDir);
    strIniPath += kIniFileName;
    m_strIniPath.swap(strIniPath);
  } catch (const std::bad_alloc&) {
    return false;
  }
  (void)CopyText(strDataDir, m_szFolder);  // fits: the INI path is longer still
  return true;
}

bool CAppSettings::Load() {
  return Read(false);
}

bool CAppSettings::Reload() {
  return Read(true);
}

bool CAppSettings::Read(bool bReload) {
  // The worst that the three reads found of the file: it can change between them.
  EIniRead eFile = EIniRead::kRead;
  std::string strFileWhy;
  const auto note = [&](std::string_view strKey, const std::string& strWhy) {
    m_loadNotes.push_back(std::string(strKey) + " in " + m_strIniPath + " is not used: " + strWhy +
                          (bReload ? "; the value in force stays" : "; the default is used"));
  };
  // Whether the read refused its key's value, or the value is longer than nLimit, saying so
  // in the notes.
  const auto refused = [&](std::string_view strKey, CIniRead& read, const std::string& strValue,
                           std::size_t nLimit) {
    if (read.eRead == EIniRead::kValueRefused) {
      note(strKey, read.strWhy);
      return true;
    }
    if (read.eRead == EIniRead::kRead && strValue.size() > nLimit) {
      note(strKey, TooLongWhy(strValue, nLimit));
      return true;
    }
    if (read.eRead == EIniRead::kUnreadable ||
        (read.eRead == EIniRead::kNoFile && eFile == EIniRead::kRead)) {
      eFile = read.eRead;
      strFileWhy.swap(read.strWhy);
    }
    return false;
  };
  try {
    m_loadNotes.clear();
    // Each value is read whole, so that one over its limit is refused rather than cut: a cut
    // port name can be another device, a cut folder another folder.
    CIniRead read;
    std::string strPort =
        m_iniFile.GetString(kSection, kKeyPort, "", kReadCapacity, m_strIniPath, read);
    const bool bPortRefused = refused(kKeyPort, read, strPort, sizeof m_szPort - 1);
    if (bPortRefused)
      strPort.clear();  // no port rather than another one
    // A missing or refused key keeps the folder held: the data directory that InitPaths set,
    // or at a reload the folder in force.
    std::string strFolder =
        m_iniFile.GetString(kSection, kKeyFolder, m_szFolder, kReadCapacity, m_strIniPath, read);
    if (refused(kKeyFolder, read, strFolder, sizeof m_szFolder - 1))
      strFolder = m_szFolder;
    const int bCompatOldVer = m_iniFile.GetInt(kSection, kKeyCompatOldVer, 0, m_strIniPath, read);
    const bool bFlagRefused = refused(kKeyCompatOldVer, read, std::string(), 0);
    std::string strMetrics =
        m_iniFile.GetString(kSection, kKeyMetrics, "", kReadCapacity, m_strIniPath, read);
    const bool bMetricsRefused = refused(kKeyMetrics, read, strMetrics, kPathCapacity - 1);
    // The broker's values: one refused (too long) leaves forwarding without it, never cut.
    CMqttIni mqtt;
    const std::pair<std::string_view, std::string*> mqttKeys[] = {
        {kKeyMqtt, &mqtt.strUrl},
        {kKeyMqttTopic, &mqtt.strTopic},
        {kKeyMqttCa, &mqtt.strCaFile},
        {kKeyMqttCredentials, &mqtt.strCredentialsFile}};
    for (const auto& [strKey, pValue] : mqttKeys) {
      *pValue = m_iniFile.GetString(kSection, strKey, "", kReadCapacity, m_strIniPath, read);
      if (refused(strKey, read, *pValue, kPathCapacity - 1))
        pValue->clear();
    }
    const int bSeal = m_iniFile.GetInt(kSection, kKeySeal, 1, m_strIniPath, read);
    const bool bSealRefused = refused(kKeySeal, read, std::string(), 0);

    if (bReload && eFile != EIniRead::kRead) {
      // The values in force stay: falling back to the defaults would move the logging.
      m_loadNotes.assign(1, "cannot read the settings again from " + m_strIniPath + ": " +
                                strFileWhy + "; the settings in force stay");
      return false;
    }
    if (eFile == EIniRead::kUnreadable)
      m_loadNotes.assign(1, "cannot read the settings from " + m_strIniPath + ": " + strFileWhy +
                                "; the defaults are used");
    // A refused value is never cut or guessed at: at a reload the value in force stays, at the
    // start the default (which the read gave) holds.
    if (!(bReload && bPortRefused))
      (void)CopyText(strPort, m_szPort);
    (void)CopyText(strFolder, m_szFolder);
    if (!(bReload && bFlagRefused))
      m_bCompatOldVer = bCompatOldVer;
    // A refused file is not written (at a reload the one in force stays).
    if (!bMetricsRefused)
      m_strMetricsFile.swap(strMetrics);
    else if (!bReload)
      m_strMetricsFile.clear();
    if (!(bReload && bSealRefused))
      m_bSeal = bSeal;
    m_mqtt = std::move(mqtt);
  } catch (const std::bad_alloc&) {
    // Out of memory: every value keeps what it held.
    if (bReload)
      return false;
  }
  m_bDirty = false;
  return true;
}

bool CAppSettings::Save() {
  if (!m_bDirty)
    return true;
  const char* const pszCompatOldVer = (m_bCompatOldVer & 1) != 0 ? "1" : "0";
  // Every write is attempted even after one failed; the first failure is the one told.
  bool bOk = true;
  const auto write = [&](std::string_view strKey, std::string_view strValue) {
    std::string strWhy;
    if (m_iniFile.WriteString(kSection, strKey, strValue, m_strIniPath, strWhy) || !bOk)
      return;
    bOk = false;
    try {
      m_strSaveError.swap(strWhy);
      if (m_strSaveError.empty())
        m_strSaveError = "the file could not be written";
    } catch (const std::bad_alloc&) {
      m_strSaveError.clear();
    }
  };
  m_strSaveError.clear();
  if (m_szPort[0] != '\0')
    write(kKeyPort, m_szPort);
  if (m_szFolder[0] != '\0')
    write(kKeyFolder, m_szFolder);
  write(kKeyCompatOldVer, pszCompatOldVer);
  return bOk;
}

bool CAppSettings::GetPort(std::string& strPort) const {
  try {
    strPort.assign(m_szPort);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CAppSettings::SetPort(std::string_view strPort) {
  if (!CopyText(strPort, m_szPort))
    return false;
  m_bDirty = true;
  return true;
}

bool CAppSettings::GetFolder(std::string& strFolder) const {
  try {
    strFolder.assign(m_szFolder);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CAppSettings::SetFolder(std::string_view strFolder) {
  if (!CopyText(strFolder, m_szFolder))
    return false;
  m_bDirty = true;
  return true;
}

bool CAppSettings::GetCompatOldVer(int& bCompatOldVer) const {
  bCompatOldVer = m_bCompatOldVer;
  return true;
}

bool CAppSettings::SetCompatOldVer(int bCompatOldVer) {
  m_bCompatOldVer = bCompatOldVer;
  m_bDirty = true;
  return true;
}

bool CAppSettings::GetSeal(int& bSeal) const {
  bSeal = m_bSeal;
  return true;
}

bool CAppSettings::IsDirty() const {
  return m_bDirty;
}

const std::string& CAppSettings::GetIniPath() const {
  return m_strIniPath;
}
