/*
 * Tells systemd about the service's state through sd_notify messages when the build has systemd;
 * otherwise the factory hands out CNoServiceNotifier. The watchdog interval is read once, at
 * construction, and Alive() measures against it, so a caller may call Alive() far more often than
 * pings are due. Status texts go through Clean() before Send() puts them on the wire.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ServiceNotifier.h"

#if TALLYSCRIBE_HAS_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace {

#if TALLYSCRIBE_HAS_SYSTEMD

class CSystemdNotifier final : public CServiceNotifier {
 public:
  CSystemdNotifier() {
    std::uint64_t nUsec = 0;
    // Half the interval leaves room for a late call: a watchdog of 30 s gives 30000000 and a ping
    // every 15000000 microseconds. With no watchdog set the field stays 0 and Alive() sends
    // nothing.
    if (sd_watchdog_enabled(0, &nUsec) > 0 && nUsec > 0)
      m_nPingEveryUsec = static_cast<std::int64_t>(nUsec / 2);
  }

  void Ready(std::string_view strStatus) override { Send("READY=1\nSTATUS=" + Clean(strStatus)); }
  void Status(std::string_view strStatus) override { Send("STATUS=" + Clean(strStatus)); }

  void Alive() override {
    if (m_nPingEveryUsec <= 0)
      return;
    const std::int64_t nNow = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
    std::int64_t nLast = m_nLastPingUsec.load();
    // Threads that find the ping due together race to swap in their time; the exchange succeeds
    // for one, and the others return without a second ping.
    if (nNow - nLast < m_nPingEveryUsec || !m_nLastPingUsec.compare_exchange_strong(nLast, nNow))
      return;
    Send("WATCHDOG=1");
  }

  void Stopping() override { Send("STOPPING=1"); }

 private:
  // One message is one line per field: a line break in a status would start a field.
  static std::string Clean(std::string_view strText) {
    std::string strClean(strText);
    for (char& c : strClean) {
      if (c == '\n' || c == '\r')
        c = ' ';
    }
    return strClean;
  }
  static void Send(const std::string& strMessage) {
    (void)sd_notify(0, strMessage.c_str());  // nothing to do when no manager listens
  }

  std::int64_t m_nPingEveryUsec = 0;
  std::atomic<std::int64_t> m_nLastPingUsec{0};
};

#endif

}  // namespace

std::unique_ptr<CServiceNotifier> CreateServiceNotifier() {
#if TALLYSCRIBE_HAS_SYSTEMD
  return std::make_unique<CSystemdNotifier>();
#else
  return std::make_unique<CNoServiceNotifier>();
#endif
}
