#pragma once

#include <string>
#include <vector>

// Where the view takes its lines from: the document in the program, a fixed list in tests.
class CLineSource {
 public:
  virtual ~CLineSource() = default;
  // The last min(n, held) lines, oldest first, and the record count of today's file.
  // false when the lines could not be copied; out is then not to be drawn.
  virtual bool GetRecentLines(unsigned n, std::vector<std::string>& out, unsigned& total) const = 0;
};
