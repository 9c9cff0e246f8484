// Today's file with any content: the store reloads it without a crash, lists only whole
// lines, counts its records, and appends the next record at the very end.
#include <stdlib.h>
#include <unistd.h>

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
  {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strOld;
  }

  CFakeClock clock(now);
  const std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  CDailyLogStore store(*pFileSystem, clock);
  Check(store.SetFolder(Folder()));
  Check(store.OpenToday());
  store.CloseFile();

  std::vector<std::string> lines;
  unsigned nTotal = 0;
  Check(store.GetRecentLines(1000, lines, nTotal));
  Check(nTotal == strOld.size() / kRecordSize);
  Check(lines.size() <= 100 && lines.size() <= nTotal);
  for (const std::string& strLine : lines)
    Check(strLine.size() <= kLineTextSize);

  SerialFrame frame;
  for (std::size_t i = 0; i < kFrameSize && i < nSize; ++i)
    frame.abBytes[i] = pData[i];
  std::string strLine;
  Check(store.AppendFrame(frame, &strLine));
  const LogLine record = LogLine::FromFrame(frame, now);
  const std::string strNew = ReadWhole(strPath);
  // Every old byte stays where it was; the new record follows the last of them.
  Check(strNew.size() == strOld.size() + kRecordSize);
  Check(strNew.compare(0, strOld.size(), strOld) == 0);
  Check(strNew.compare(strOld.size(), kRecordSize,
                       std::string(record.acRecord.begin(), record.acRecord.end())) == 0);
  Check(store.GetRecentLines(1000, lines, nTotal));
  Check(nTotal == strNew.size() / kRecordSize && !lines.empty() && lines.back() == strLine);
  return 0;
}
