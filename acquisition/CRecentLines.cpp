/*
 * Keeps a bounded tail of lines beside the full record count, both under one mutex so that a
 * reader gets a matching pair.
 */
#include "acquisition/CRecentLines.h"

#include <algorithm>
#include <limits>
#include <new>

void CRecentLines::Reset(const CDayTail& tail) {
  const std::size_t nFirst = tail.lines.size() > kTailLines ? tail.lines.size() - kTailLines : 0;
  // Copied before the lock is taken; after the swap the old lines are freed once it is released,
  // as locals die in reverse order.
  std::deque<std::string> lines(tail.lines.begin() + static_cast<std::ptrdiff_t>(nFirst),
                                tail.lines.end());
  std::lock_guard lock(m_cs);
  m_lines.swap(lines);
  m_nCount = tail.nRecords;
}

void CRecentLines::Add(const std::vector<std::string>& lines) {
  std::lock_guard lock(m_cs);
  for (const std::string& strLine : lines) {
    m_lines.push_back(strLine);
    if (m_lines.size() > kTailLines)
      m_lines.pop_front();
  }
  m_nCount += lines.size();
}

bool CRecentLines::Get(unsigned n, std::vector<std::string>& out, unsigned& total) const {
  out.clear();
  std::lock_guard lock(m_cs);
  total = static_cast<unsigned>(
      std::min<std::uint64_t>(m_nCount, std::numeric_limits<std::uint32_t>::max()));
  const std::size_t nLines = m_lines.size();
  // Asking for 10 of 4 lines starts at 0; the test keeps the unsigned subtraction from wrapping.
  const std::size_t nFirst = n < nLines ? nLines - n : 0;
  try {
    out.reserve(nLines - nFirst);
    for (std::size_t i = nFirst; i < nLines; ++i)
      out.push_back(m_lines[i]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
