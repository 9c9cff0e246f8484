#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forward/BrokerUrl.h"

// What a connection to the broker needs.
struct CBrokerSettings {
  CBrokerUrl url;
  std::string strTopic;
  std::string strClientId;
  std::string strCaFile;  // mqtts: the certificates to trust; empty for the system's store
  std::string strUser;    // empty: no login
  std::string strPassword;
  bool bMqtt5 = true;  // else MQTT 3.1.1, for a broker that does not speak 5
  int nMaxInFlight = 0;
};

// Something the connection reports from a Run.
struct CLinkEvent {
  enum class EKind {
    kConnected,  // the broker accepted the connection
    kAcked,      // the broker took message nId (PUBACK)
    kRefused,    // the broker answered message nId with a failure (strWhy)
  };
  EKind eKind = EKind::kConnected;
  int nId = 0;
  std::string strWhy;
};

// How a Run ended.
enum class ELinkState {
  kUp,               // connected, or still connecting
  kDown,             // the connection failed or ended (strWhy says why)
  kProtocolRefused,  // the broker does not speak this MQTT version
};

// One connection to the broker, from the attempt to its end: a lost connection is not used
// again, a new one is made. One thread.
class CBrokerLink {
 public:
  virtual ~CBrokerLink() = default;
  // Network work for up to nTimeoutMs (less when something arrives); what happened is added to
  // events.
  virtual ELinkState Run(int nTimeoutMs, std::vector<CLinkEvent>& events, std::string& strWhy) = 0;
  // Sends a message with QoS 1 to the topic; nId names it in a later kAcked. false with strWhy
  // when it cannot be sent (the connection is then down).
  virtual bool Publish(std::string_view strPayload, int& nId, std::string& strWhy) = 0;
};

// Starts a connection attempt; null with strWhy when none can be made (no MQTT library in this
// build, a host that cannot be resolved, a CA file that cannot be read).
std::unique_ptr<CBrokerLink> ConnectBroker(const CBrokerSettings& settings, std::string& strWhy);
// false with strWhy when this build cannot forward at all.
bool CanForward(std::string& strWhy);
