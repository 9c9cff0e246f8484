#pragma once

#include <atomic>
#include <cstdint>

// What a window keeps of the worker's "a line was stored": at most one notice on the window's
// queue for a burst of lines, and the count of lines stored, which is the last status event's
// count plus the lines announced after that event.
//
// Announce and AnnouncedSoFar: any thread, never waiting. The rest: the window's thread.
class CLineStoredNotices {
 public:
  // The worker stores the frames of one pass in a burst of about a millisecond; the view
  // repaints once for the burst, this long after its first line. Passes come every 100 ms.
  static constexpr int kBurstDelayMs = 20;

  // Counts a line. true for the first line of a burst: the caller posts the one notice, and
  // calls NoticeTaken when the post fails. The rest of the burst rides on that notice.
  [[nodiscard]] bool Announce();
  // The window takes the burst's lines now (or the notice could not be posted): a line
  // announced after this posts anew. Called before the view reads the lines, so that none is
  // left without a notice.
  void NoticeTaken();

  // Lines announced so far, read when a status event is posted and handed back with it to
  // EventShown: the lines announced after that read are those the event's count lacks.
  std::uint64_t AnnouncedSoFar() const;
  void EventShown(std::uint64_t nStoredAtEvent, std::uint64_t nAnnouncedAtEvent);
  // The lines stored by now, for the count's pane.
  std::uint64_t LinesStored() const;

 private:
  std::atomic<bool> m_bPending{false};
  std::atomic<std::uint64_t> m_nAnnounced{0};
  std::uint64_t m_nStoredAtEvent = 0;
  std::uint64_t m_nAnnouncedAtEvent = 0;
};
