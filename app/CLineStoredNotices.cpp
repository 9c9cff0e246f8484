/*
 * Counts stored lines and lets one pending flag stand for a whole burst of them.
 */
#include "app/CLineStoredNotices.h"

bool CLineStoredNotices::Announce() {
  m_nAnnounced.fetch_add(1, std::memory_order_acq_rel);
  return !m_bPending.exchange(true, std::memory_order_acq_rel);
}

void CLineStoredNotices::NoticeTaken() {
  m_bPending.store(false, std::memory_order_release);
}

std::uint64_t CLineStoredNotices::AnnouncedSoFar() const {
  return m_nAnnounced.load(std::memory_order_acquire);
}

void CLineStoredNotices::EventShown(std::uint64_t nStoredAtEvent, std::uint64_t nAnnouncedAtEvent) {
  m_nStoredAtEvent = nStoredAtEvent;
  m_nAnnouncedAtEvent = nAnnouncedAtEvent;
}

std::uint64_t CLineStoredNotices::LinesStored() const {
  // With 10 lines stored at an event that had read 4 announced, 7 announced by now give 13.
  return m_nStoredAtEvent + (AnnouncedSoFar() - m_nAnnouncedAtEvent);
}
