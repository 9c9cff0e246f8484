// Today's file with any content: the store reloads it without a crash, lists only whole
// lines, counts its records, sets a torn end aside and appends the next record after the
// rest.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "logstore/CDailyLogStore.h"
#include "logstore/LogLine.h"
#include "tests/support/CFakeClock.h"

namespace {

void Check(bool bHolds) {
  if (!bHolds)
    std::abort();
}

// One folder for the whole run, made at the first input and removed when the run ends.
class CRunFolder {
 public:
  CRunFolder() {
    char szTemplate[] = "/tmp/ts-fuzz-dayfile-XXXXXX";
    Check(::mkdtemp(szTemplate) != nullptr);
    m_strPath = szTemplate;
  }
  ~CRunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_strPath, ignored);
  }
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

const std::string& Folder() {
  static const CRunFolder folder;
  return folder.Path();
}

std::string ReadWhole(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const CLocalTime now{2024, 7, 9, 6, 5, 4};
  const std::string strPath = Folder() + "/" + MakeDayFileName(now, false);
  const std::string strOld(reinterpret_cast<const char*>(pData), nSize);
  const std::string strSide = strPath + ".torn";
  std::filesystem::remove(strSide);
  {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strOld;
  }

  CFakeClock clock(now);
  const std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  CDailyLogStore store(*pFileSystem, clock);
  store.SetTornSettleChecks(0);  // no other writer here
  Check(store.SetFolder(Folder()));
  Check(store.OpenToday().IsOk());
  store.CloseFile();

  // What stays: everything up to the last CR LF; the rest went to the side file. A file of
  // ours ends in CR LF, and one with none in its last 64 KiB is not ours: it stays whole.
  const std::size_t nWindow = std::min<std::size_t>(strOld.size(), 64 * 1024);
  const std::size_t nLineEnd = strOld.rfind("\r\n");
  const bool bInWindow = nLineEnd != std::string::npos && nLineEnd >= strOld.size() - nWindow;
  std::size_t nKept = bInWindow ? nLineEnd + 2 : 0;
  if (!bInWindow && nWindow < strOld.size())
    nKept = strOld.size();
  const std::string strKept = strOld.substr(0, nKept);
  const std::string strTorn = strOld.substr(nKept);
  Check((std::filesystem::exists(strSide) ? ReadWhole(strSide) : std::string()) == strTorn);

  CDayTail tail;
  Check(store.TakeReload(tail));
  Check(tail.nRecords == strKept.size() / kRecordSize);
  Check(tail.lines.size() <= 100 && tail.lines.size() <= tail.nRecords);
  for (const std::string& strLine : tail.lines)
    Check(strLine.size() <= kLineTextSize);

  SerialFrame frame;
  for (std::size_t i = 0; i < kFrameSize && i < nSize; ++i)
    frame.abBytes[i] = pData[i];
  std::string strLine;
  Check(store.AppendFrame(frame, &strLine).IsOk());
  const LogLine record = LogLine::FromFrame(frame, now);
  const std::string strNew = ReadWhole(strPath);
  // Every kept byte stays where it was; the new record follows the last of them.
  Check(strNew.size() == strKept.size() + kRecordSize);
  Check(strNew.compare(0, strKept.size(), strKept) == 0);
  Check(strNew.compare(strKept.size(), kRecordSize,
                       std::string(record.acRecord.begin(), record.acRecord.end())) == 0);
  // A file as the store left it is not read back; another store reads the new end.
  Check(store.OpenToday().IsOk() && !store.TakeReload(tail));
  store.CloseFile();
  CDailyLogStore reader(*pFileSystem, clock);
  Check(reader.SetFolder(Folder()) && reader.OpenToday().IsOk() && reader.TakeReload(tail));
  Check(tail.nRecords == strNew.size() / kRecordSize && !tail.lines.empty() &&
        tail.lines.back() == strLine);
  return 0;
}
