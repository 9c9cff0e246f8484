#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "logstore/SerialFrame.h"
#include "platform/PseudoTerminal.h"

// A simulated measuring device: a pseudo-terminal whose device side sends frames from a
// thread of its own. The logger opens DevicePath() like any serial port. Start, Stop and
// the destructor belong to one thread; FramesSent and IsDone may be read from any thread.
class CDeviceSimulator {
 public:
  // The line's capacity: 9600 baud, 10 bits per byte on the wire, 9 bytes per frame.
  static constexpr double kLineRateFramesPerSecond = 9600.0 / 10.0 / 9.0;
  static constexpr unsigned char kDefaultLastByte = '\r';

  // dFramesPerSecond 0 sends as fast as the pty takes them. byLastByte is the ninth byte of
  // every frame. nCount 0 sends until Stop(), else that many frames.
  explicit CDeviceSimulator(double dFramesPerSecond = kLineRateFramesPerSecond,
                            unsigned char byLastByte = kDefaultLastByte, std::uint64_t nCount = 0);
  ~CDeviceSimulator();
  CDeviceSimulator(const CDeviceSimulator&) = delete;
  CDeviceSimulator& operator=(const CDeviceSimulator&) = delete;

  // Creates the pseudo-terminal without sending yet, so that a reader can open the port
  // before the first frame: a port discards what it holds when it is opened. false (with
  // strWhy) when the pseudo-terminal could not be made, or when it is there already.
  [[nodiscard]] bool Plug(std::string& strWhy);
  // Starts sending, on the pseudo-terminal that Plug made or on a new one. false (with
  // strWhy) when the pseudo-terminal could not be made, or when already started.
  [[nodiscard]] bool Start(std::string& strWhy);
  // Stops sending and unplugs the device (the port side sees a hang-up). Idempotent.
  void Stop();

  // The port to open; empty before Plug() or Start().
  const std::string& DevicePath() const { return m_strDevicePath; }
  // Frames written whole into the pty so far.
  std::uint64_t FramesSent() const { return m_nFramesSent.load(std::memory_order_acquire); }
  // true once nCount frames went out, or the device side failed.
  bool IsDone() const { return m_bDone.load(std::memory_order_acquire); }

  // Frame number nIndex, the same for every run: bytes 7 6 1 2 0 are its decimal digits
  // (two, one, two, one of the five lowest), bytes 3 and 4 its two low hex digits written
  // '0'..'9' ':'..'?' (which the logger turns into '0'..'9' 'A'..'F').
  static SerialFrame MakeFrame(std::uint64_t nIndex, unsigned char byLastByte = kDefaultLastByte);

 private:
  void Run(std::stop_token stopToken);
  // Writes the whole frame, waiting for room; false when stopped or the pty failed.
  bool SendFrame(const SerialFrame& frame, std::stop_token& stopToken);
  // Sleeps until the time given or a stop request, whichever comes first.
  void SleepUntil(std::chrono::steady_clock::time_point until, std::stop_token& stopToken);

  const double m_dFramesPerSecond;
  const unsigned char m_byLastByte;
  const std::uint64_t m_nCount;
  std::unique_ptr<CPseudoTerminal> m_pDevice;
  std::string m_strDevicePath;
  std::atomic<std::uint64_t> m_nFramesSent{0};
  std::atomic<bool> m_bDone{false};
  std::mutex m_mxWake;
  std::condition_variable_any m_cvWake;
  std::jthread m_thread;  // last: it stops and joins before the members it uses go
};
