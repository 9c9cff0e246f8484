#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

// The rows of the log view, whatever draws them: a client area nHeight high holds this many
// rows of nRowHeight, the last one cut where the height is not a whole number of rows.
inline unsigned RowCount(int nHeight, int nRowHeight) {
  if (nHeight <= 0 || nRowHeight <= 0)
    return 0;
  return static_cast<unsigned>(nHeight / nRowHeight + (nHeight % nRowHeight != 0 ? 1 : 0));
}

// Where the first row starts once the view is full: the newest line ends at the bottom edge,
// so the oldest row is cut at the top (0 when the rows fit exactly).
inline int FullViewTop(int nHeight, int nRowHeight) {
  if (nHeight <= 0 || nRowHeight <= 0)
    return 0;
  const int r = nHeight % nRowHeight;
  return r != 0 ? r - nRowHeight : 0;
}

// How many of the lines now are new since the lines shown, where now is what was shown moved
// up by that many lines: at least 1, and now.size() when no such move leads from one to the
// other (nothing in common, or another number of lines).
inline std::size_t NewLinesSince(const std::vector<std::string>& shown,
                                 const std::vector<std::string>& now) {
  const std::size_t nLines = now.size();
  if (shown.size() != nLines)
    return nLines;
  std::size_t nNew = 1;
  while (nNew < nLines && !std::equal(std::next(shown.begin(), static_cast<std::ptrdiff_t>(nNew)),
                                      shown.end(), now.begin()))
    ++nNew;
  return nNew;
}
