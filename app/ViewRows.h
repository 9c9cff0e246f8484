#pragma once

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
