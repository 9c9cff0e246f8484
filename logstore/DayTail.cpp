#include "logstore/DayTail.h"

#include <algorithm>
#include <deque>

#include "logstore/LogLine.h"

namespace {

// Where a file with odd bytes is searched for its last whole records: room for the records to
// list and for as many odd bytes again.
constexpr std::size_t kScanBytes = 8192;

bool ByLayout(std::uint64_t nSize) {
  return nSize % kRecordSize != 0;
}

}  // namespace

CStoreResult ReadTailBytes(CFile& file, std::uint64_t nSize, const std::string& strPath,
                           std::string& strBytes) {
  // Whole records are read as pieces counted back from the end, so a big file costs no more
  // than a small one; a file with odd bytes is searched in its last few KB instead, since
  // pieces counted back from its end would straddle its records.
  const std::uint64_t nWanted =
      ByLayout(nSize) ? std::min<std::uint64_t>(nSize, kScanBytes)
                      : std::min<std::uint64_t>(nSize / kRecordSize, kTailLines) * kRecordSize;
  strBytes.clear();
  // The position is at the start after the open.
  if (nWanted < nSize) {
    if (const CIoResult result = file.Seek(nSize - nWanted); !result)
      return CStoreResult::FromIo(result);
  }
  strBytes.resize(static_cast<std::size_t>(nWanted));
  std::size_t nRead = 0;
  // One read for all pieces: the same bytes as piece by piece, at a fraction of the calls.
  const CIoResult result = file.Read(strBytes.data(), strBytes.size(), nRead);
  strBytes.resize(nRead);
  if (!result)
    return CStoreResult::FromIo(result);
  if (nRead != nWanted)
    return CStoreResult::Failed("cannot read " + strPath + ": it became shorter while being read");
  return {};
}

CDayTail ListTail(std::string_view bytes, std::uint64_t nSize) {
  CDayTail tail;
  tail.nRecords = nSize / kRecordSize;
  LogLine piece;
  if (!ByLayout(nSize)) {
    for (std::size_t nAt = 0; nAt + kRecordSize <= bytes.size(); nAt += kRecordSize) {
      std::copy_n(bytes.data() + nAt, kRecordSize, piece.acRecord.data());
      if (piece.HasLineEnd())
        tail.lines.push_back(piece.Text());
    }
    return tail;
  }
  // Back from the end: where a record starts, the one before it should end; anywhere else the
  // search moves on by one byte. A record without its layout is passed over like odd bytes.
  std::deque<std::string> found;
  std::size_t nEnd = bytes.size();
  while (nEnd >= kRecordSize && found.size() < kTailLines) {
    std::copy_n(bytes.data() + nEnd - kRecordSize, kRecordSize, piece.acRecord.data());
    if (piece.HasRecordLayout()) {
      found.push_front(piece.Text());
      nEnd -= kRecordSize;
    } else {
      --nEnd;
    }
  }
  tail.lines.assign(found.begin(), found.end());
  return tail;
}
