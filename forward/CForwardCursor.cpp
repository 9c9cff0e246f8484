/*
 * Keeps the forwarding position as one line of text, the record number first, so that the path
 * after the first space may itself hold spaces.
 */
#include "forward/CForwardCursor.h"

#include <charconv>

#include "platform/WholeFile.h"

namespace {

constexpr std::size_t kMaxCursorBytes = 4096;

}  // namespace

bool CForwardCursor::Load(CForwardPosition& position, bool& bMissing, std::string& strWhy) const {
  std::string strText;
  if (!ReadKeyFile(m_strPath, kMaxCursorBytes, strText, bMissing, strWhy))
    return false;
  const std::size_t nSpace = strText.find(' ');
  const std::size_t nEnd = strText.find('\n');
  std::uint64_t nRecord = 0;
  const char* pFirst = strText.data();
  const char* pSpace = strText.data() + (nSpace == std::string::npos ? 0 : nSpace);
  // For "17 /logs/20240105.CSV\n" the space is at 2 and the line end at 21, so the path is the 18
  // characters from 3. position is written only after these checks, so a damaged file leaves it
  // untouched.
  if (nSpace == std::string::npos || nEnd == std::string::npos || nEnd <= nSpace + 1 ||
      std::from_chars(pFirst, pSpace, nRecord).ptr != pSpace) {
    strWhy = "the forwarding cursor " + m_strPath + " is damaged";
    return false;
  }
  position.nRecord = nRecord;
  position.strFile = strText.substr(nSpace + 1, nEnd - nSpace - 1);
  return true;
}

bool CForwardCursor::Save(const CForwardPosition& position, std::string& strWhy) const {
  const std::string strText = std::to_string(position.nRecord) + " " + position.strFile + "\n";
  return ReplaceWholeFile(m_strPath, strText, EReplace::kDurable, strWhy);
}
