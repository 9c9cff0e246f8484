#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "forward/CBrokerLink.h"
#include "forward/CDayFileOutbox.h"
#include "forward/CForwardCursor.h"
#include "forward/CForwardShared.h"
#include "forward/CStampZone.h"
#include "forward/ForwardSettings.h"

// The forwarder's thread: connects, publishes the records after the cursor with a bounded
// number in flight, moves the cursor on as the broker acknowledges them, and after a lost
// connection starts over from the cursor once the broker is back.
class CForwardRun {
 public:
  CForwardRun(CForwardShared& shared, CBrokerSettings broker, std::string strCursorPath,
              FForwardStatus status);
  void Run();

  // Lines in flight at most: enough to keep a local broker busy, few enough to send again.
  static constexpr int kMaxInFlight = 1000;

 private:
  struct CInFlight {
    int nId = 0;
    CForwardPosition position;
    bool bAcked = false;
  };

  void LoadCursor();
  void TakeMark();
  // Runs the connection once; false when it ended (told, and the backoff waited).
  bool Step();
  void OnEvent(const CLinkEvent& event, std::string& strDownWhy);
  void Acked(int nId);
  void Publish(std::string& strDownWhy);
  void LinkDown(const std::string& strWhy);
  void SaveCursor(bool bNow);
  void UpdateWaiting(bool bNow);
  std::string BrokerText() const;

  CForwardShared& m_shared;
  CBrokerSettings m_broker;
  CForwardCursor m_cursor;
  FForwardStatus m_status;

  CDayFileOutbox m_outbox;
  CStampZone m_zone;
  std::unique_ptr<CBrokerLink> m_pLink;
  bool m_bConnected = false;
  bool m_bDownTold = false;  // one line per outage
  bool m_bCaughtUp = false;  // told since the last connect
  bool m_bIdle = false;      // everything stored is acknowledged
  std::chrono::seconds m_backoff{1};
  std::deque<CInFlight> m_inFlight;

  CForwardPosition m_acked;  // the cursor as the broker's acknowledgements moved it
  CForwardPosition m_saved;  // the cursor as last saved
  bool m_bSaveFailTold = false;
  std::chrono::steady_clock::time_point m_connectStart;
  std::chrono::steady_clock::time_point m_lastSave;
  std::chrono::steady_clock::time_point m_lastCount;
};
