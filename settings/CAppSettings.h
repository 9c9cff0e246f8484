#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Limits.h"
#include "platform/SerialDevice.h"

// The broker that stored lines are forwarded to, as the INI file gives it.
struct CMqttIni {
  std::string strUrl;
  std::string strTopic;
  std::string strCaFile;
  std::string strCredentialsFile;
};

// The user's three choices that survive a restart: port name, output folder and the
// old-version naming flag, kept in "TallyScribe.ini" in the data directory.
//
// Used on one thread (the window's, or main() when headless). The INI file object must
// outlive the record.
class CAppSettings {
 public:
  explicit CAppSettings(CIniFile& iniFile);

  // strDataDir ends with the path separator. false when it has 245 characters or more.
  [[nodiscard]] bool InitPaths(std::string_view strDataDir);
  // Reads the three keys; each one that is missing, or in a file that is missing or cannot
  // be read, takes its default. Always true; GetLoadNotes says what could not be read.
  bool Load();
  // Reads the three keys again while the values read before are in force. A file that is
  // missing or cannot be read changes nothing: false, and GetLoadNotes says why. A key that
  // is missing from a file that was read takes its default, as at Load.
  [[nodiscard]] bool Reload();
  // What the last Load or Reload could not read, one sentence each, naming the INI file;
  // empty when everything was read (a missing file at Load is a first run, not a fault).
  const std::vector<std::string>& GetLoadNotes() const { return m_loadNotes; }
  // Writes the record when a setter ran since Load. false when any write failed (every
  // write is still attempted); GetSaveError then says why the first one failed.
  [[nodiscard]] bool Save();
  const std::string& GetSaveError() const { return m_strSaveError; }

  [[nodiscard]] bool GetPort(std::string& strPort) const;
  // false above the platform's port-name limit
  [[nodiscard]] bool SetPort(std::string_view strPort);
  [[nodiscard]] bool GetFolder(std::string& strFolder) const;
  [[nodiscard]] bool SetFolder(std::string_view strFolder);  // false above 260 characters
  [[nodiscard]] bool GetCompatOldVer(int& bCompatOldVer) const;
  [[nodiscard]] bool SetCompatOldVer(int bCompatOldVer);
  // The metrics file (METRICS); empty for none. Read only: no dialog sets it, Save keeps it.
  const std::string& GetMetricsFile() const { return m_strMetricsFile; }
  // Forwarding to an MQTT broker (MQTT, MQTT_TOPIC, MQTT_CA, MQTT_CREDENTIALS); an empty URL
  // for none. Read only, like METRICS.
  const CMqttIni& GetMqtt() const { return m_mqtt; }
  // Whether the day files are sealed ("SEAL", 1 unless the file says 0). Set by hand in the
  // file only, so Save leaves the key as it is.
  bool GetSeal(int& bSeal) const;

  bool IsDirty() const;
  const std::string& GetIniPath() const;

 private:
  static constexpr std::size_t kPathCapacity = kMaxPath + 1;  // and the terminating zero

  bool Read(bool bReload);

  CIniFile& m_iniFile;
  std::string m_strIniPath;              // set only by InitPaths, at most 259 bytes
  std::string m_strSaveError;            // why the last Save failed
  std::vector<std::string> m_loadNotes;  // what the last Load or Reload could not read
  char m_szFolder[kPathCapacity] = {};   // at most 260 bytes
  char m_szPort[kMaxPortName + 1] = {};
  int m_bCompatOldVer = 0;  // any non-zero value means set
  std::string m_strMetricsFile;
  CMqttIni m_mqtt;
  int m_bSeal = 1;        // any non-zero value means set
  bool m_bDirty = false;  // a setter ran since the last Load
};
