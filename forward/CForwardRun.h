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
//
// With a backlog it runs on the broker's acknowledgements, to catch up fast; once caught up it
// wakes with each pass's mark (or once a second, to keep the connection alive), so the lines of
// a pass go out together and their acknowledgements are read at the next wake.
class CForwardRun {
 public:
  CForwardRun(CForwardShared& shared, CBrokerSettings broker, std::string strCursorPath,
              FForwardStatus status);
  void Run();

  // Lines in flight at most: enough to keep a local broker busy, few enough to send again.
  static constexpr int kMaxInFlight = 1000;

 private:
  using Clock = std::chrono::steady_clock;

  struct CInFlight {
    int nId = 0;
    CForwardPosition position;
    bool bAcked = false;
  };

  void LoadCursor();
  void TakeMark();
  // One round: connects when due, runs the connection, publishes. bStopping: the last lines
  // are being handed over, so nothing waits for a new mark.
  void Step(bool bStopping);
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
  bool m_bDry = false;       // the last publish found nothing more stored
  bool m_bIdle = false;      // everything stored is acknowledged
  std::chrono::seconds m_backoff{1};
  Clock::time_point m_retryAt;
  Clock::time_point m_connectStart;
  std::deque<CInFlight> m_inFlight;

  CForwardPosition m_acked;  // the cursor as the broker's acknowledgements moved it
  CForwardPosition m_saved;  // the cursor as last saved
  bool m_bSaveFailTold = false;
  Clock::time_point m_lastSave;
  Clock::time_point m_lastCount;
};
