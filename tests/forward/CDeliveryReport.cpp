/*
 * Compares the lines a subscriber received with the records in the day files and writes up the
 * differences as text. ReadDayFileRecords loads a folder's .CSV files into lists keyed by file
 * name. CheckDelivery looks up each message there by file and record number, then goes through the
 * stored records for those that no message named. Both passes add to one CFaultList, whose text
 * follows any problem met while reading the files.
 */
#include "tests/forward/CDeliveryReport.h"

#include <filesystem>
#include <set>
#include <utility>

#include "tests/faults/CLoggerHarness.h"

namespace {

// Faults listed per kind before the rest are only counted.
constexpr std::size_t kListedFaults = 5;

// Details stay in the order they were added, and totals come after them: eight faults of one kind
// give five detail lines and a closing "8 in all", while exactly five give no total.
class CFaultList {
 public:
  void Add(const std::string& strKind, const std::string& strDetail) {
    std::size_t& nCount = m_counts[strKind];
    if (++nCount <= kListedFaults)
      m_strText += strKind + ": " + strDetail + "\n";
  }
  std::string Text() const {
    std::string strText = m_strText;
    for (const auto& [strKind, nCount] : m_counts) {
      if (nCount > kListedFaults)
        strText += strKind + ": " + std::to_string(nCount) + " in all\n";
    }
    return strText;
  }

 private:
  std::map<std::string, std::size_t> m_counts;
  std::string m_strText;
};

// Text that ends early gives false instead of a read past its end.
bool IsDigits(const std::string& strText, std::size_t nAt, std::size_t nCount) {
  for (std::size_t n = nAt; n < nAt + nCount; ++n) {
    if (n >= strText.size() || strText[n] < '0' || strText[n] > '9')
      return false;
  }
  return true;
}

// "2026-12-18T03:10:08+01:00" (or "...Z") that names the moment the record
// "2026/12/18,03:10:08,..." was stamped with, in the same local time.
bool TimeMatchesRecord(const std::string& strTime, const std::string& strRecord) {
  if (strTime.size() < 20 || strRecord.size() < 19)
    return false;
  std::string strLocal = strRecord.substr(0, 19);
  strLocal[4] = strLocal[7] = '-';
  strLocal[10] = 'T';
  if (strTime.compare(0, 19, strLocal) != 0)
    return false;
  const std::string strOffset = strTime.substr(19);
  return strOffset == "Z" ||
         (strOffset.size() == 6 && (strOffset[0] == '+' || strOffset[0] == '-') &&
          IsDigits(strOffset, 1, 2) && strOffset[3] == ':' && IsDigits(strOffset, 4, 2));
}

}  // namespace

std::size_t CDayFileRecords::Count() const {
  std::size_t nCount = 0;
  for (const auto& [strName, records] : files)
    nCount += records.size();
  return nCount;
}

CDayFileRecords ReadDayFileRecords(const std::string& strFolder) {
  CDayFileRecords result;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() != ".CSV")
      continue;
    CStoredRecords stored;
    AddDayFileRecords(entry.path().string(), stored);
    result.strProblem += stored.strProblem;
    result.files[entry.path().filename().string()] = std::move(stored.lines);
  }
  return result;
}

CDeliveryReport CheckDelivery(const CDayFileRecords& stored,
                              const std::vector<CReceivedMessage>& messages) {
  CDeliveryReport report;
  report.nStored = stored.Count();
  report.nMessages = messages.size();
  CFaultList faults;
  std::set<std::pair<std::string, std::uint64_t>> seen;
  std::pair<std::string, std::uint64_t> lastNew;
  for (const CReceivedMessage& message : messages) {
    if (!message.line) {
      faults.Add("not a forwarded line", message.strPayload);
      continue;
    }
    const CForwardedLine& line = *message.line;
    const auto key = std::make_pair(line.strFile, line.nRecord);
    const auto file = stored.files.find(line.strFile);
    // Record numbers start at 1. Zero has to be refused here, as the subtraction below would wrap
    // around and index far outside the vector.
    if (file == stored.files.end() || line.nRecord == 0 || line.nRecord > file->second.size()) {
      faults.Add("key of no stored record", message.strPayload);
      continue;
    }
    const std::string& strRecord = file->second[line.nRecord - 1];
    if (line.strLine != strRecord)
      faults.Add("line differs from the stored record",
                 message.strPayload + " stored: " + strRecord);
    if (!TimeMatchesRecord(line.strTime, strRecord))
      faults.Add("time is not the record's stamp with an offset", message.strPayload);
    // Repeats are skipped only after their content was compared, so a second copy with a wrong
    // line is still reported. They leave lastNew alone: records 1, 2, 1, 3 count one duplicate and
    // no disorder.
    if (!seen.insert(key).second) {
      ++report.nDuplicates;
      continue;
    }
    if (seen.size() > 1 && key < lastNew)
      faults.Add("arrived out of order",
                 KeyOf(line) + " after " + lastNew.first + "#" + std::to_string(lastNew.second));
    // Moves on even after a disorder, so one step back is reported once: 1, 5, 2, 3 gives only 2
    // after 5.
    lastNew = key;
  }
  for (const auto& [strName, records] : stored.files) {
    for (std::uint64_t nRecord = 1; nRecord <= records.size(); ++nRecord) {
      // A message with a wrong line or time has still marked its key as seen, so its record is not
      // listed here as well.
      if (seen.count({strName, nRecord}) == 0)
        faults.Add("stored but never arrived", strName + "#" + std::to_string(nRecord));
    }
  }
  report.strProblem = stored.strProblem + faults.Text();
  return report;
}
