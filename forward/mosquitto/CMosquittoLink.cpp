/*
 * Carries messages to an MQTT broker through libmosquitto. ConnectBroker sets up the library and a
 * client and begins the connection; from then on the caller drives the link by calling Run. The
 * library's loop calls the static callbacks, which add events to the caller's list and set flags
 * that Run reads afterwards to choose the link's state. Publish hands over a message, and its
 * acknowledgement comes as an event with the same id. An ended link is not revived: a new one has
 * to be made.
 */
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "forward/CBrokerLink.h"

namespace {

// The longest the connection may stay idle before the library pings the broker.
constexpr int kKeepAliveSeconds = 30;
// Debian's store of the certificates the system trusts.
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";

// The library's own set-up, once per process and undone at its end.
class CMosquittoLibrary {
 public:
  CMosquittoLibrary() { mosquitto_lib_init(); }
  ~CMosquittoLibrary() { mosquitto_lib_cleanup(); }
  CMosquittoLibrary(const CMosquittoLibrary&) = delete;
  CMosquittoLibrary& operator=(const CMosquittoLibrary&) = delete;
};

void UseLibrary() {
  // Built at the first call, even if two threads arrive together, and destroyed at normal process
  // exit.
  static CMosquittoLibrary library;
}

std::string ErrorText(int nError) {
  // This code only says that a system call failed, so errno must be read before another call
  // changes it.
  if (nError == MOSQ_ERR_ERRNO)
    return std::strerror(errno);
  return mosquitto_strerror(nError);
}

// A reason from the broker (MQTT 5: 128 and up) or the library's own error code.
std::string ReasonText(int nCode) {
  return nCode >= 128 ? mosquitto_reason_string(nCode) : mosquitto_strerror(nCode);
}

class CMosquittoLink final : public CBrokerLink {
 public:
  explicit CMosquittoLink(const CBrokerSettings& settings) : m_bMqtt5(settings.bMqtt5) {}
  ~CMosquittoLink() override {
    // Null when Start did not run or could not make the client; a Start that failed later still
    // leaves one to destroy.
    if (m_pClient != nullptr)
      mosquitto_destroy(m_pClient);
  }
  // The library holds this object's address for its callbacks, and a copy would destroy the same
  // client a second time.
  CMosquittoLink(const CMosquittoLink&) = delete;
  CMosquittoLink& operator=(const CMosquittoLink&) = delete;

  bool Start(const CBrokerSettings& settings, std::string& strWhy) {
    m_strTopic = settings.strTopic;
    // A clean session: what was in flight when a connection ended is sent again from the day
    // files, so the broker need keep nothing for us.
    m_pClient = mosquitto_new(settings.strClientId.c_str(), true, this);
    if (m_pClient == nullptr) {
      strWhy = "cannot make an MQTT client: " + std::string(std::strerror(errno));
      return false;
    }
    (void)mosquitto_int_option(m_pClient, MOSQ_OPT_PROTOCOL_VERSION,
                               m_bMqtt5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // Zero or less leaves the library's own limit in force.
    if (settings.nMaxInFlight > 0)
      (void)mosquitto_int_option(m_pClient, MOSQ_OPT_SEND_MAXIMUM, settings.nMaxInFlight);
    // Set before the connection begins, so that no answer or log line is missed.
    mosquitto_connect_v5_callback_set(m_pClient, &CMosquittoLink::OnConnect);
    mosquitto_publish_v5_callback_set(m_pClient, &CMosquittoLink::OnPublish);
    mosquitto_disconnect_v5_callback_set(m_pClient, &CMosquittoLink::OnDisconnect);
    mosquitto_log_callback_set(m_pClient, &CMosquittoLink::OnLog);
    int nError = MOSQ_ERR_SUCCESS;
    if (!settings.strUser.empty()) {
      nError = mosquitto_username_pw_set(m_pClient, settings.strUser.c_str(),
                                         settings.strPassword.c_str());
      if (nError != MOSQ_ERR_SUCCESS) {
        strWhy = "cannot use the credentials: " + ErrorText(nError);
        return false;
      }
    }
    if (settings.url.bTls) {
      // Exactly one source of trust is passed: the given file or the system's folder, never both.
      const bool bOwnCa = !settings.strCaFile.empty();
      nError = mosquitto_tls_set(m_pClient, bOwnCa ? settings.strCaFile.c_str() : nullptr,
                                 bOwnCa ? nullptr : kSystemCaFolder, nullptr, nullptr, nullptr);
      // Each step runs only if the one before succeeded, so nError keeps the first failure.
      if (nError == MOSQ_ERR_SUCCESS)
        nError = mosquitto_tls_opts_set(m_pClient, 1 /* verify the broker */, nullptr, nullptr);
      if (nError == MOSQ_ERR_SUCCESS)
        nError = mosquitto_tls_insecure_set(m_pClient, false);  // its name must match too
      if (nError != MOSQ_ERR_SUCCESS) {
        strWhy = "cannot set up TLS" +
                 (bOwnCa ? " with the certificates in " + settings.strCaFile : std::string()) +
                 ": " + ErrorText(nError);
        return false;
      }
    }
    nError = mosquitto_connect_bind_async(m_pClient, settings.url.strHost.c_str(),
                                          settings.url.nPort, kKeepAliveSeconds, nullptr);
    if (nError != MOSQ_ERR_SUCCESS) {
      // Goes through TakeWhy because the log callback may already have heard a more exact reason.
      strWhy = TakeWhy(ErrorText(nError));
      return false;
    }
    return true;
  }

  ELinkState Run(int nTimeoutMs, std::vector<CLinkEvent>& events, std::string& strWhy) override {
    // Callbacks can add events only while the loop runs. The list is the caller's, so the pointer
    // is dropped straight after; events already in it stay.
    m_pEvents = &events;
    const int nError = mosquitto_loop(m_pClient, nTimeoutMs, 1);
    m_pEvents = nullptr;
    // An older broker may answer an MQTT 5 connection in a form this version cannot read.
    const bool bUnreadable = nError == MOSQ_ERR_PROTOCOL || nError == MOSQ_ERR_MALFORMED_PACKET;
    // Tested before the general end, since a refused version sets m_bEnded too. An unreadable
    // answer counts as a refusal only until the broker has accepted the connection; later it is an
    // ordinary kDown.
    if (m_bProtocolRefused || (m_bMqtt5 && !m_bConnected && bUnreadable)) {
      strWhy = TakeWhy(ErrorText(nError));
      return ELinkState::kProtocolRefused;
    }
    // The loop can succeed although a callback or a failed Publish has ended the link. m_bEnded is
    // never cleared, so no later Run reports kUp.
    if (nError == MOSQ_ERR_SUCCESS && !m_bEnded)
      return ELinkState::kUp;
    strWhy = TakeWhy(nError == MOSQ_ERR_SUCCESS ? std::string("the broker ended the connection")
                                                : ErrorText(nError));
    return ELinkState::kDown;
  }

  bool Publish(std::string_view strPayload, int& nId, std::string& strWhy) override {
    // Sent with QoS 1, so the broker must acknowledge it, and not retained. The library fills nId,
    // which the kAcked or kRefused event repeats.
    const int nError =
        mosquitto_publish(m_pClient, &nId, m_strTopic.c_str(), static_cast<int>(strPayload.size()),
                          strPayload.data(), 1, false);
    if (nError == MOSQ_ERR_SUCCESS)
      return true;
    strWhy = TakeWhy(ErrorText(nError));
    // One failed publish ends the whole link. Its reason has been taken here, so the next Run may
    // have only a general text to give.
    m_bEnded = true;
    return false;
  }

 private:
  // The pointer given to mosquitto_new comes back here; the library takes plain functions, hence
  // the static callbacks.
  static CMosquittoLink& Of(void* pObject) { return *static_cast<CMosquittoLink*>(pObject); }

  // What the library or the broker said, before the bare error code.
  std::string TakeWhy(std::string strFallback) {
    // OpenSSL's text comes first as the more exact one. Taking a reason empties it, so it is told
    // once.
    if (!m_strTlsWhy.empty())
      return std::exchange(m_strTlsWhy, {});
    if (!m_strWhy.empty())
      return std::exchange(m_strWhy, {});
    return strFallback;
  }

  void Add(CLinkEvent event) {
    if (m_pEvents != nullptr)
      m_pEvents->push_back(std::move(event));
  }

  static void OnConnect(mosquitto*, void* pObject, int nCode, int, const mosquitto_property*) {
    CMosquittoLink& link = Of(pObject);
    if (nCode == 0) {
      link.m_bConnected = true;
      link.Add(CLinkEvent{CLinkEvent::EKind::kConnected, 0, {}});
      return;
    }
    // A broker of MQTT 3.1.1 answers a version it does not know with code 1.
    if (nCode == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || nCode == CONNACK_REFUSED_PROTOCOL_VERSION)
      link.m_bProtocolRefused = true;
    // The two versions number their refusals differently: "not authorised" is 5 in MQTT 3.1.1 and
    // 135 in MQTT 5, and each range has its own text function.
    link.m_strWhy = link.m_bMqtt5 && nCode >= 128 ? mosquitto_reason_string(nCode)
                                                  : mosquitto_connack_string(nCode);
    link.m_bEnded = true;
  }

  static void OnPublish(mosquitto*, void* pObject, int nId, int nReason,
                        const mosquitto_property*) {
    CMosquittoLink& link = Of(pObject);
    // Codes below 128 are successes, even 16, which says that nobody subscribes to the topic.
    if (nReason < 128)
      link.Add(CLinkEvent{CLinkEvent::EKind::kAcked, nId, {}});
    else
      link.Add(CLinkEvent{CLinkEvent::EKind::kRefused, nId, mosquitto_reason_string(nReason)});
  }

  static void OnDisconnect(mosquitto*, void* pObject, int nCode, const mosquitto_property*) {
    CMosquittoLink& link = Of(pObject);
    link.m_bEnded = true;
    // A reason that OnConnect stored is kept, because it says more than the disconnect that
    // follows it.
    if (nCode != 0 && link.m_strWhy.empty())
      link.m_strWhy = ReasonText(nCode);
  }

  static void OnLog(mosquitto*, void* pObject, int nLevel, const char* pszText) {
    // OpenSSL's words ("certificate verify failed") say why a TLS connection was refused.
    constexpr std::string_view kOpenSsl = "OpenSSL Error";
    if (nLevel != MOSQ_LOG_ERR || pszText == nullptr)
      return;
    const std::string_view strText = pszText;
    if (strText.substr(0, kOpenSsl.size()) != kOpenSsl)
      return;
    CMosquittoLink& link = Of(pObject);
    // Only the first OpenSSL line is kept until it is taken. The text after the last colon is
    // used, so "error:0A000086:SSL routines::certificate verify failed" gives "TLS: certificate
    // verify failed".
    if (link.m_strTlsWhy.empty()) {
      const std::size_t nColons = strText.rfind(':');
      link.m_strTlsWhy =
          "TLS: " +
          std::string(nColons == std::string_view::npos ? strText : strText.substr(nColons + 1));
    }
  }

  // Fixed for the link's life: trying the other protocol version takes a new link.
  const bool m_bMqtt5;
  mosquitto* m_pClient = nullptr;
  std::string m_strTopic;
  std::vector<CLinkEvent>* m_pEvents = nullptr;  // during Run
  // Stays true once the broker has accepted, even after the connection ends.
  bool m_bConnected = false;
  bool m_bEnded = false;
  bool m_bProtocolRefused = false;
  std::string m_strWhy;     // the broker's or the library's reason for an end
  std::string m_strTlsWhy;  // OpenSSL's reason, which the library's error code does not carry
};

}  // namespace

std::unique_ptr<CBrokerLink> ConnectBroker(const CBrokerSettings& settings, std::string& strWhy) {
  UseLibrary();
  auto pLink = std::make_unique<CMosquittoLink>(settings);
  // On failure strWhy holds the reason, and the half-made link is destroyed on return.
  if (!pLink->Start(settings, strWhy))
    return nullptr;
  return pLink;
}

bool CanForward(std::string& strWhy) {
  // Cleared so that an earlier reason is not left beside a yes.
  strWhy.clear();
  return true;
}
