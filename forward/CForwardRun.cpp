#include "forward/CForwardRun.h"

#include <optional>
#include <utility>

#include "forward/ForwardPayload.h"

namespace {

// How long a round waits on the connection while lines are in flight with more to send.
constexpr int kRunMs = 100;
// Caught up, the thread waits this long for the next pass's mark; the connection is looked
// after at least this often.
constexpr auto kLiveWait = std::chrono::seconds(1);
constexpr auto kSaveInterval = std::chrono::seconds(1);
constexpr auto kCountInterval = std::chrono::seconds(1);
constexpr auto kMaxBackoff = std::chrono::seconds(30);
// How long a stop waits for the broker to take the lines stored last.
constexpr auto kDrainBound = std::chrono::seconds(2);
// A broker that does not answer at all (packets dropped on the way) is given up on after this.
constexpr auto kConnectTimeout = std::chrono::seconds(30);

std::string Lines(std::uint64_t nCount) {
  return std::to_string(nCount) + (nCount == 1 ? " line" : " lines");
}

}  // namespace

CForwardRun::CForwardRun(CForwardShared& shared, CBrokerSettings broker, std::string strCursorPath,
                         FForwardStatus status)
    : m_shared(shared),
      m_broker(std::move(broker)),
      m_cursor(std::move(strCursorPath)),
      m_status(std::move(status)) {
  m_broker.nMaxInFlight = kMaxInFlight;
}

std::string CForwardRun::BrokerText() const {
  return "MQTT broker " + m_broker.url.Text();
}

void CForwardRun::LoadCursor() {
  bool bMissing = false;
  std::string strWhy;
  if (m_cursor.Load(m_acked, bMissing, strWhy)) {
    m_saved = m_acked;
    return;
  }
  m_acked = {};
  if (!bMissing)
    m_status(strWhy + "; forwarding starts with the day file in use");
}

void CForwardRun::TakeMark() {
  std::optional<CStoredMark> mark = m_shared.TakeMark();
  if (!mark)
    return;
  const bool bFirst = !m_outbox.HasMark();
  const CForwardPosition read = m_outbox.ReadPosition();
  m_outbox.SetMark(*mark);
  m_bIdle = false;  // the new lines are not acknowledged yet
  // Only the folder in use is read: what another one still holds is left to the operator.
  if (bFirst && !m_acked.strFile.empty() && !m_outbox.IsInStoreFolder(m_acked)) {
    m_status("forwarding starts with " + mark->strPath + ": the output folder is not the one of " +
             m_acked.strFile + ", where it stopped");
  } else if (!bFirst && !read.strFile.empty() && !m_outbox.IsInStoreFolder(read)) {
    m_status("forwarding goes on with " + mark->strPath + ": the output folder changed; lines of " +
             read.strFile + " after record " + std::to_string(read.nRecord) + " are not forwarded");
  }
}

void CForwardRun::Run() {
  LoadCursor();
  m_outbox.Rewind(m_acked);
  m_lastSave = Clock::now();
  std::optional<Clock::time_point> stopBy;
  for (;;) {
    if (!stopBy && m_shared.IsStopping())
      stopBy = Clock::now() + kDrainBound;
    TakeMark();
    // At a stop, the last lines stored still go out while the broker is there to take them.
    if (stopBy && (!m_bConnected || m_bIdle || Clock::now() >= *stopBy))
      break;
    Step(stopBy.has_value());
    SaveCursor(false);
    UpdateWaiting(false);
  }
  SaveCursor(true);
  m_shared.bConnected.store(false);
}

void CForwardRun::Step(bool bStopping) {
  std::string strWhy;
  if (!m_pLink) {
    const auto now = Clock::now();
    if (now < m_retryAt) {
      // Marks still come in meanwhile, and the lines waiting are counted from them.
      (void)m_shared.WaitForMark(std::min<Clock::duration>(kLiveWait, m_retryAt - now));
      return;
    }
    m_bConnected = false;
    m_pLink = ConnectBroker(m_broker, strWhy);
    if (!m_pLink) {
      LinkDown(strWhy);
      return;
    }
    m_connectStart = now;
  }
  if (!m_bConnected && Clock::now() - m_connectStart > kConnectTimeout) {
    LinkDown("no answer within " + std::to_string(kConnectTimeout.count()) + " s");
    return;
  }
  // Caught up, nothing blocks here: the acknowledgements that came are read, and the thread
  // then waits for the next pass.
  const bool bLive = m_bConnected && m_bDry && !bStopping;
  std::vector<CLinkEvent> events;
  const ELinkState eState = m_pLink->Run(bLive ? 0 : kRunMs, events, strWhy);
  std::string strDownWhy;
  for (const CLinkEvent& event : events)
    OnEvent(event, strDownWhy);
  if (eState == ELinkState::kProtocolRefused && m_broker.bMqtt5) {
    // A broker of MQTT 3.1.1 only: the same again in its version, at once.
    m_broker.bMqtt5 = false;
    m_pLink.reset();
    return;
  }
  if (eState != ELinkState::kUp || !strDownWhy.empty()) {
    LinkDown(strDownWhy.empty() ? strWhy : strDownWhy);
    return;
  }
  if (!m_bConnected)
    return;
  // All that the last publish found was acknowledged: caught up as of the mark before.
  m_bIdle = m_bDry && m_inFlight.empty();
  if (m_bIdle && !m_bCaughtUp) {
    m_bCaughtUp = true;
    m_shared.nWaiting.store(0);
    m_status(BrokerText() + ": caught up, " + Lines(m_shared.nForwarded.load()) + " forwarded");
  }
  const std::size_t nWere = m_inFlight.size();
  Publish(strDownWhy);
  if (!strDownWhy.empty()) {
    LinkDown(strDownWhy);
    return;
  }
  if (m_inFlight.size() != nWere)
    m_bIdle = false;
  if (m_bDry && !bStopping)
    (void)m_shared.WaitForMark(kLiveWait);
}

void CForwardRun::OnEvent(const CLinkEvent& event, std::string& strDownWhy) {
  switch (event.eKind) {
    case CLinkEvent::EKind::kConnected:
      m_bConnected = true;
      m_bDownTold = false;
      m_backoff = std::chrono::seconds(1);
      m_shared.bConnected.store(true);
      m_status(BrokerText() + " reached: forwarding to " + m_broker.strTopic);
      // "Caught up" is news only after a backlog.
      UpdateWaiting(true);
      m_bCaughtUp = m_shared.nWaiting.load() == 0;
      break;
    case CLinkEvent::EKind::kAcked:
      Acked(event.nId);
      break;
    case CLinkEvent::EKind::kRefused:
      // A line the broker will not take is never skipped: it is offered again after a while.
      if (strDownWhy.empty())
        strDownWhy = "it refused a line: " + event.strWhy;
      break;
  }
}

void CForwardRun::Acked(int nId) {
  for (CInFlight& inFlight : m_inFlight) {
    if (inFlight.nId == nId && !inFlight.bAcked) {
      inFlight.bAcked = true;
      break;
    }
  }
  // The cursor moves only over lines that all came before: acknowledgements may overtake.
  while (!m_inFlight.empty() && m_inFlight.front().bAcked) {
    m_acked = std::move(m_inFlight.front().position);
    m_inFlight.pop_front();
    m_shared.nForwarded.fetch_add(1);
  }
}

void CForwardRun::Publish(std::string& strDownWhy) {
  CDayFileOutbox::CRecord record;
  m_bDry = false;
  while (m_inFlight.size() < static_cast<std::size_t>(kMaxInFlight)) {
    if (!m_outbox.Next(record)) {
      m_bDry = true;
      return;
    }
    if (record.nRecord == 1)
      m_zone.Reset();
    const std::string strPayload = MakeForwardPayload(
        record.strName, record.nRecord, record.strBytes, m_zone.IsoStamp(record.strBytes));
    int nId = 0;
    if (!m_pLink->Publish(strPayload, nId, strDownWhy))
      return;
    m_inFlight.push_back(CInFlight{nId, CForwardPosition{record.strPath, record.nRecord}, false});
  }
}

void CForwardRun::LinkDown(const std::string& strWhy) {
  m_bIdle = false;
  m_bDry = false;
  m_pLink.reset();
  m_inFlight.clear();
  m_shared.bConnected.store(false);
  // What was in flight goes out again from the cursor, each line with its key.
  m_outbox.Rewind(m_acked);
  m_zone.Reset();
  if (!m_bDownTold) {
    m_bDownTold = true;
    UpdateWaiting(true);
    const std::string strWaiting = Lines(m_shared.nWaiting.load()) + " waiting";
    if (m_bConnected)
      m_status(BrokerText() + " lost (" + strWhy + "): " + strWaiting);
    else
      m_status(BrokerText() + " cannot be reached (" + strWhy + "): " + strWaiting +
               "; trying again");
  }
  m_bConnected = false;
  SaveCursor(true);
  m_retryAt = Clock::now() + m_backoff;
  m_backoff = std::min(m_backoff * 2, kMaxBackoff);
}

void CForwardRun::SaveCursor(bool bNow) {
  if (m_acked == m_saved || m_acked.strFile.empty())
    return;
  const auto now = Clock::now();
  if (!bNow && now - m_lastSave < kSaveInterval)
    return;
  m_lastSave = now;
  std::string strWhy;
  if (!m_cursor.Save(m_acked, strWhy)) {
    if (!m_bSaveFailTold)
      m_status("cannot save where forwarding is (" + strWhy +
               "): after a restart, lines since the last save are sent again");
    m_bSaveFailTold = true;
    return;
  }
  m_bSaveFailTold = false;
  m_saved = m_acked;
}

void CForwardRun::UpdateWaiting(bool bNow) {
  const auto now = Clock::now();
  if (!bNow && now - m_lastCount < kCountInterval)
    return;
  m_lastCount = now;
  m_shared.nWaiting.store(m_outbox.CountAfter(m_acked));
}
