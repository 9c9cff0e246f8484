#pragma once

#include <string>
#include <vector>

#include "acquisition/TallyScribeDoc.h"
#include "app/CLineSource.h"

// The document as a line source. The document must outlive it.
class CDocLineSource : public CLineSource {
 public:
  explicit CDocLineSource(const TallyScribeDoc& doc) : m_doc(doc) {}
  bool GetRecentLines(unsigned n, std::vector<std::string>& out, unsigned& total) const override {
    return m_doc.GetRecentLines(n, out, total);
  }

 private:
  const TallyScribeDoc& m_doc;
};
