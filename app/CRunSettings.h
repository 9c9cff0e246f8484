#pragma once

#include <optional>
#include <string>

#include "app/CRunOptions.h"
#include "settings/CAppSettings.h"

// The settings as this run sees them: an override from the command line wins over the stored
// value until the user chooses that value anew. Overrides are never saved.
class CRunSettings {
 public:
  CRunSettings(const CAppSettings& settings, const CRunOptions& options);

  bool GetPort(std::string& strPort) const;
  bool GetFolder(std::string& strFolder) const;
  bool GetCompatOldVer(int& bCompatOldVer) const;
  // The metrics file: --metrics, else METRICS; empty for none.
  std::string GetMetricsFile() const;
  // The broker to forward to: each of --mqtt, --mqtt-topic, --mqtt-ca and --mqtt-credentials
  // over its value in the INI file; an empty URL for none.
  CMqttIni GetMqtt() const;

  // true while --folder overrides the stored folder.
  bool HasFolderOverride() const { return m_strFolder.has_value(); }

  // The user confirmed a value in a settings dialog: the stored one holds from now on.
  void DropPortOverride() { m_strPort.reset(); }
  void DropFolderOverride() { m_strFolder.reset(); }
  void DropCompatOldVerOverride() { m_bCompatOldVer.reset(); }

 private:
  const CAppSettings& m_settings;
  std::optional<std::string> m_strPort;
  std::optional<std::string> m_strFolder;
  std::optional<int> m_bCompatOldVer;
  std::optional<std::string> m_strMetrics;
  CMqttIni m_mqttOverrides;  // an empty value: none given
};
