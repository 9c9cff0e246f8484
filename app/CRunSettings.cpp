/*
 * Lays the command line's overrides over the stored settings. Overrides are copied at
 * construction, while stored values are read anew on each call, so the settings object must
 * outlive this one.
 */
#include "app/CRunSettings.h"

CRunSettings::CRunSettings(const CAppSettings& settings, const CRunOptions& options)
    : m_settings(settings),
      m_strPort(options.strPort),
      m_strFolder(options.strFolder),
      m_bCompatOldVer(options.bCompatOldVer),
      m_strMetrics(options.strMetrics),
      m_mqttOverrides{options.strMqtt.value_or(""), options.strMqttTopic.value_or(""),
                      options.strMqttCa.value_or(""), options.strMqttCredentials.value_or("")} {}

// Starts from the stored values and replaces field by field: with only a topic given, the URL, CA
// file and credentials file stay as stored.
CMqttIni CRunSettings::GetMqtt() const {
  CMqttIni mqtt = m_settings.GetMqtt();
  const auto over = [](std::string& strValue, const std::string& strOverride) {
    if (!strOverride.empty())
      strValue = strOverride;
  };
  over(mqtt.strUrl, m_mqttOverrides.strUrl);
  over(mqtt.strTopic, m_mqttOverrides.strTopic);
  over(mqtt.strCaFile, m_mqttOverrides.strCaFile);
  over(mqtt.strCredentialsFile, m_mqttOverrides.strCredentialsFile);
  return mqtt;
}

std::string CRunSettings::GetMetricsFile() const {
  return m_strMetrics ? *m_strMetrics : m_settings.GetMetricsFile();
}

bool CRunSettings::GetPort(std::string& strPort) const {
  // An override answers true without asking the settings, so a stored port that cannot be read
  // does not matter then.
  if (!m_strPort)
    return m_settings.GetPort(strPort);
  strPort = *m_strPort;
  return true;
}

bool CRunSettings::GetFolder(std::string& strFolder) const {
  if (!m_strFolder)
    return m_settings.GetFolder(strFolder);
  strFolder = *m_strFolder;
  return true;
}

bool CRunSettings::GetCompatOldVer(int& bCompatOldVer) const {
  if (!m_bCompatOldVer)
    return m_settings.GetCompatOldVer(bCompatOldVer);
  bCompatOldVer = *m_bCompatOldVer;
  return true;
}
