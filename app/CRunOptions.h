#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asked for. Overrides hold for this run only and are never saved.
struct CRunOptions {
  bool bHeadless = false;
  bool bSimulate = false;  // attach the built-in simulated device as the port
  bool bListPorts = false;
  bool bVersion = false;
  bool bHelp = false;
  std::optional<std::string> strPort;
  std::optional<std::string> strFolder;
  std::optional<int> bCompatOldVer;
  std::optional<std::string> strMetrics;  // the metrics file to keep up to date
  // Forwarding to an MQTT broker: its URL, the topic, the CA certificates, the credentials file.
  std::optional<std::string> strMqtt;
  std::optional<std::string> strMqttTopic;
  std::optional<std::string> strMqttCa;
  std::optional<std::string> strMqttCredentials;
  std::string strFile;      // a file to take as the document: the window starts without acquisition
  bool bPublicKey = false;  // print the seal's public key
  bool bVerify = false;     // check day files against their seals
  std::vector<std::string> verifyFiles;
  std::optional<std::string> strPublicKey;  // the key to check with, a file or its text
  // The Windows service of one port: install it, remove it, or run as it (what the service
  // manager starts; it also sets bHeadless and strPort).
  std::optional<std::string> strInstallService;
  std::optional<std::string> strUninstallService;
  std::optional<std::string> strServicePort;
  bool bUninstallAllServices = false;  // every port's: what the uninstaller runs
};
