/*
 * Receives messages through libmosquitto and collects them for the test's thread. Subscribe()
 * starts the library's network thread; from there OnConnect() sends the subscription,
 * OnSubscribe() records its confirmation and OnMessage() stores what arrives. The callbacks are
 * static and get the object back through the pointer given to mosquitto_new(). m_mx guards the
 * topic, the flag, the messages and the keys, which both sides use.
 */
#include "tests/forward/CMqttSubscriber.h"

#include <mosquitto.h>

#include "tests/support/WaitFor.h"

namespace {
constexpr int kKeepAliveSeconds = 10;
}  // namespace

CMqttSubscriber::CMqttSubscriber(const std::string& strClientId) {
  (void)mosquitto_lib_init();
  m_pClient = mosquitto_new(strClientId.c_str(), false, this);
  if (m_pClient == nullptr)
    return;  // Subscribe() fails
  mosquitto_connect_callback_set(m_pClient, &CMqttSubscriber::OnConnect);
  mosquitto_subscribe_callback_set(m_pClient, &CMqttSubscriber::OnSubscribe);
  mosquitto_message_callback_set(m_pClient, &CMqttSubscriber::OnMessage);
  // A broker that comes back is found again within two seconds.
  (void)mosquitto_reconnect_delay_set(m_pClient, 1, 2, false);
}

CMqttSubscriber::~CMqttSubscriber() {
  if (m_pClient != nullptr) {
    // The disconnect ends the library's loop by itself; a forced stop would cancel its thread
    // with a lock held.
    (void)mosquitto_disconnect(m_pClient);
    // mosquitto_loop_stop() joins the network thread, which must be over before the client it uses
    // is destroyed.
    if (m_bLoopStarted)
      (void)mosquitto_loop_stop(m_pClient, false);
    mosquitto_destroy(m_pClient);
  }
  (void)mosquitto_lib_cleanup();
}

bool CMqttSubscriber::Subscribe(int nPort, const std::string& strTopic,
                                std::chrono::milliseconds deadline) {
  if (m_pClient == nullptr)
    return false;
  {
    // The topic is set before the network thread starts, since OnConnect() needs it as soon as the
    // connection stands.
    std::lock_guard lock(m_mx);
    m_strTopic = strTopic;
  }
  if (mosquitto_connect_async(m_pClient, "127.0.0.1", nPort, kKeepAliveSeconds) != MOSQ_ERR_SUCCESS)
    return false;
  if (mosquitto_loop_start(m_pClient) != MOSQ_ERR_SUCCESS)
    return false;
  m_bLoopStarted = true;
  // The calls above only set the connection going; the subscription counts once OnSubscribe() has
  // seen the broker's answer.
  return WaitFor(
      [this] {
        std::lock_guard lock(m_mx);
        return m_bSubscribed;
      },
      deadline);
}

void CMqttSubscriber::OnConnect(mosquitto* pClient, void* pSelf, int nResult) {
  if (nResult != 0)
    return;  // the network thread tries again
  auto* pThis = static_cast<CMqttSubscriber*>(pSelf);
  std::string strTopic;
  {
    std::lock_guard lock(pThis->m_mx);
    strTopic = pThis->m_strTopic;
  }
  // The broker keeps the subscription with the session; subscribing again is harmless and
  // covers a broker that lost it.
  (void)mosquitto_subscribe(pClient, nullptr, strTopic.c_str(), 1);
}

void CMqttSubscriber::OnSubscribe(mosquitto*, void* pSelf, int, int nQosCount,
                                  const int* pGrantedQos) {
  auto* pThis = static_cast<CMqttSubscriber*>(pSelf);
  std::lock_guard lock(pThis->m_mx);
  // One topic was asked for, so one answer is expected. A refusal (128) or a lower QoS does not
  // set the flag, and a first Subscribe() then runs into its deadline.
  if (nQosCount == 1 && pGrantedQos[0] == 1)
    pThis->m_bSubscribed = true;
}

void CMqttSubscriber::OnMessage(mosquitto*, void* pSelf, const mosquitto_message* pMessage) {
  auto* pThis = static_cast<CMqttSubscriber*>(pSelf);
  CReceivedMessage received;
  received.strPayload.assign(static_cast<const char*>(pMessage->payload),
                             static_cast<std::size_t>(pMessage->payloadlen));
  // Parsing comes before the lock, so readers wait only for the two insertions.
  received.line = ParseForwardedLine(received.strPayload);
  std::lock_guard lock(pThis->m_mx);
  // The set ignores a repeated key: records 1, 2 and 2 again of one file make three messages but
  // two keys.
  if (received.line)
    pThis->m_keys.insert(KeyOf(*received.line));
  pThis->m_messages.push_back(std::move(received));
}

std::vector<CReceivedMessage> CMqttSubscriber::Messages() const {
  std::lock_guard lock(m_mx);
  return m_messages;
}

std::size_t CMqttSubscriber::MessageCount() const {
  std::lock_guard lock(m_mx);
  return m_messages.size();
}

std::size_t CMqttSubscriber::KeyCount() const {
  std::lock_guard lock(m_mx);
  return m_keys.size();
}

bool CMqttSubscriber::WaitForKeys(std::size_t nKeys, std::chrono::milliseconds deadline) const {
  return WaitFor([&] { return KeyCount() >= nKeys; }, deadline);
}
