#include "app/CRunSettings.h"

CRunSettings::CRunSettings(const CAppSettings& settings, const CRunOptions& options)
    : m_settings(settings),
      m_strPort(options.strPort),
      m_strFolder(options.strFolder),
      m_bCompatOldVer(options.bCompatOldVer),
      m_strMetrics(options.strMetrics) {}

std::string CRunSettings::GetMetricsFile() const {
  return m_strMetrics ? *m_strMetrics : m_settings.GetMetricsFile();
}

bool CRunSettings::GetPort(std::string& strPort) const {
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
