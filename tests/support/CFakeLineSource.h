/*
 * Stands in for the source of recent lines, giving out lines set by a test and recording each
 * request under one mutex. The helpers below build numbered lines to fill it with.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/CLineSource.h"

// Lines as a test sets them; remembers what the view asked for and got. Any thread.
class CFakeLineSource : public CLineSource {
 public:
  // nCount is reported as the total as it stands; it need not match lines.size().
  void Set(std::vector<std::string> lines, unsigned nCount) {
    std::lock_guard lock(m_mx);
    m_lines = std::move(lines);
    m_nCount = nCount;
  }
  void SetFailing(bool bFail) {
    std::lock_guard lock(m_mx);
    m_bFail = bFail;
  }
  unsigned LastAsked() const {
    std::lock_guard lock(m_mx);
    return m_nLastAsked;
  }
  std::vector<std::string> LastGiven() const {
    std::lock_guard lock(m_mx);
    return m_lastGiven;
  }

  bool GetRecentLines(unsigned n, std::vector<std::string>& out, unsigned& total) const override {
    std::lock_guard lock(m_mx);
    m_nLastAsked = n;
    out.clear();
    // A failing call records n and empties out, but leaves total and LastGiven() unchanged.
    if (m_bFail)
      return false;
    // Takes the newest lines from the end: asked for 2 of 3 it gives the last two, asked for 5 all
    // three.
    const std::size_t nTake = std::min<std::size_t>(n, m_lines.size());
    out.assign(m_lines.end() - static_cast<std::ptrdiff_t>(nTake), m_lines.end());
    total = m_nCount;
    m_lastGiven = out;
    return true;
  }

 private:
  mutable std::mutex m_mx;
  std::vector<std::string> m_lines;
  unsigned m_nCount = 0;
  bool m_bFail = false;
  mutable unsigned m_nLastAsked = 0;
  mutable std::vector<std::string> m_lastGiven;
};

// Line i in the 32-character form of a stored line.
inline std::string TestLine(int i) {
  // 19 + 1 + 8 + 1 + 3 makes 32 characters, plus the terminator.
  char sz[40];
  std::snprintf(sz, sizeof sz, "2024/05/17,12:00:%02d,L%07d,XYZ", i % 60, i);
  return sz;
}

inline std::vector<std::string> TestLines(int nFirst, int nCount) {
  std::vector<std::string> lines;
  for (int i = nFirst; i < nFirst + nCount; ++i)
    lines.push_back(TestLine(i));
  return lines;
}
