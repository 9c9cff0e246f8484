#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A broker that speaks MQTT 3.1.1 only, as older ones do: it answers an MQTT 5 CONNECT with
// "unacceptable protocol version" in 3.1.1's form and hangs up, takes a 3.1.1 CONNECT, and
// acknowledges each QoS 1 PUBLISH. Just enough protocol to see a client fall back.
class CFakeOldBroker {
 public:
  CFakeOldBroker();
  ~CFakeOldBroker();
  CFakeOldBroker(const CFakeOldBroker&) = delete;
  CFakeOldBroker& operator=(const CFakeOldBroker&) = delete;

  int Port() const { return m_nPort; }
  // The payloads published so far, in order.
  std::vector<std::string> Payloads() const;
  // The protocol levels of the CONNECTs seen (5, 4), in order.
  std::vector<int> ConnectLevels() const;

 private:
  void Serve();
  void Talk(int hClient);

  int m_hListen = -1;
  int m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  mutable std::mutex m_mx;
  std::vector<std::string> m_payloads;
  std::vector<int> m_levels;
  std::thread m_thread;
};
