#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "logstore/DayTail.h"

// The newest lines of today's file that are on the disk, and its record count: what the
// window shows. Filled by the worker from what the store read back and from each pass once its
// lines are durable, so a line whose sync failed is never shown. The worker writes, any thread
// reads; a reader never sees a half-made change.
class CRecentLines {
 public:
  // The file was read back (a start, a new day, another program's lines): its end replaces
  // what was listed.
  void Reset(const CDayTail& tail);
  // Lines of a pass, in order, now on the disk.
  void Add(const std::vector<std::string>& lines);
  // The last min(n, listed) lines, oldest first, and the record count. false when the copy
  // ran out of memory; out keeps the lines copied so far.
  [[nodiscard]] bool Get(unsigned n, std::vector<std::string>& out, unsigned& total) const;

 private:
  mutable std::mutex m_cs;
  std::deque<std::string> m_lines;  // oldest first, at most kTailLines
  std::uint64_t m_nCount = 0;
};
