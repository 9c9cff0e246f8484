#pragma once

#include <functional>
#include <string>

// What forwarding is set to do: the broker, the topic, and where its secrets and its cursor are.
struct CForwardSettings {
  std::string strUrl;              // mqtt://host[:port] or mqtts://host[:port]
  std::string strTopic;            // empty: tallyscribe/<host>/<port's name>
  std::string strCaFile;           // mqtts: the certificates to trust; empty for the system's
  std::string strCredentialsFile;  // the user name and password, one a line; empty: no login
  std::string strCursorPath;       // the cursor file
  std::string strPortName;         // the port, for the default topic
};

// Where forwarding tells how the broker is: status lines, on the forwarder's thread.
using FForwardStatus = std::function<void(const std::string& strText)>;
