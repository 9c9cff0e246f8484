#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/forward/CForwardedLine.h"

struct mosquitto;
struct mosquitto_message;

// What a subscriber received: each payload in arrival order, and its parsed form (nothing for
// a payload that is not a forwarded line).
struct CReceivedMessage {
  std::string strPayload;
  std::optional<CForwardedLine> line;
};

// A libmosquitto client that plays the consumer of the logger's lines: a fixed client id and a
// persistent session (clean_session false), so the broker keeps what arrives while this client
// or the broker is away. It reconnects by itself from its own network thread and subscribes
// again on every connect. Messages are collected under a lock; any thread may read them.
class CMqttSubscriber {
 public:
  explicit CMqttSubscriber(const std::string& strClientId);
  ~CMqttSubscriber();
  CMqttSubscriber(const CMqttSubscriber&) = delete;
  CMqttSubscriber& operator=(const CMqttSubscriber&) = delete;

  // Connects to 127.0.0.1:nPort and subscribes to strTopic with QoS 1; true once the broker
  // has confirmed the subscription, so that nothing published after it is missed.
  [[nodiscard]] bool Subscribe(int nPort, const std::string& strTopic,
                               std::chrono::milliseconds deadline = std::chrono::seconds(20));

  std::vector<CReceivedMessage> Messages() const;
  std::size_t MessageCount() const;
  // Distinct keys among the messages received so far.
  std::size_t KeyCount() const;
  bool WaitForKeys(std::size_t nKeys, std::chrono::milliseconds deadline) const;

 private:
  static void OnConnect(mosquitto* pClient, void* pSelf, int nResult);
  static void OnSubscribe(mosquitto* pClient, void* pSelf, int nMid, int nQosCount,
                          const int* pGrantedQos);
  static void OnMessage(mosquitto* pClient, void* pSelf, const mosquitto_message* pMessage);

  mosquitto* m_pClient = nullptr;
  bool m_bLoopStarted = false;
  mutable std::mutex m_mx;
  std::string m_strTopic;
  bool m_bSubscribed = false;
  std::vector<CReceivedMessage> m_messages;
  std::unordered_set<std::string> m_keys;
};
