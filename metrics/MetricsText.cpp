/*
 * Turns one snapshot into the text of the metrics file, in a fixed order. FormatMetrics announces
 * a family through CWriter and then adds its samples, which CWriter appends to one string behind
 * the port label it escaped at the start. Times stay integers and become decimal seconds by
 * integer arithmetic alone. Calls share no state but the constant table of reasons.
 */
#include "metrics/MetricsText.h"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace {

using EFailure = EStoreFailure;

struct CReason {
  EFailure eFailure;
  const char* pszLabel;
};
// One row for each failure kind except kNone, which counts no failure. A kind added to
// EStoreFailure needs a row here, or its count never reaches the file.
constexpr std::array<CReason, 5> kReasons = {{
    {EFailure::kNoFolder, "no_folder"},
    {EFailure::kDiskFull, "disk_full"},
    {EFailure::kLocked, "lock"},
    {EFailure::kSyncFailed, "sync_failed"},
    {EFailure::kOther, "other"},
}};

// A whole number of units as a decimal fraction of nPerUnit, without trailing zeros:
// Decimal(1500, 1000) is "1.5". Exact, where a double would print 0.1 as 0.1000000000000000055.
std::string Decimal(std::uint64_t nValue, std::uint64_t nPerUnit, int nDigits) {
  std::string strText = std::to_string(nValue / nPerUnit);
  std::uint64_t nFraction = nValue % nPerUnit;
  if (nFraction == 0)
    return strText;
  // nDigits has to be the number of zeros in nPerUnit, because the padding keeps the fraction's
  // leading zeros: Decimal(1050, 1000, 3) has the remainder 50, padded to "050" and trimmed to
  // "05", which gives "1.05"; unpadded it would read "1.5". The buffer has room for the 20 digits
  // of the largest 64-bit value.
  char szFraction[24];
  std::snprintf(szFraction, sizeof szFraction, "%0*" PRIu64, nDigits, nFraction);
  std::string strFraction = szFraction;
  // Ends before the string is empty, since a remainder of 0 has returned above and some digit is
  // therefore not '0'.
  while (strFraction.back() == '0')
    strFraction.pop_back();
  return strText + "." + strFraction;
}

std::string Seconds(std::int64_t nMs) {
  // A time before 1970 is shown as 0; cast to unsigned without the test it would become a huge
  // number.
  return Decimal(nMs < 0 ? 0 : static_cast<std::uint64_t>(nMs), 1000, 3);
}

// 2500000 ns gives "0.0025".
std::string NsAsSeconds(std::uint64_t nNs) {
  return Decimal(nNs, 1'000'000'000, 9);
}

// Collects the text. Family has to come before the samples of its name, and those have to follow
// without another family between them, as the format wants them in one group; the class does not
// check this.
class CWriter {
 public:
  explicit CWriter(std::string_view strPort)
      : m_strPortLabel("port=\"" + EscapeLabelValue(strPort) + "\"") {}

  void Family(const char* pszName, const char* pszType, const char* pszHelp) {
    m_strText += std::string("# HELP ") + pszName + " " + pszHelp + "\n";
    m_strText += std::string("# TYPE ") + pszName + " " + pszType + "\n";
  }
  // A sample with the port label and, when given, one more.
  void Sample(std::string_view strName, const std::string& strValue,
              std::string_view strMoreLabels = {}) {
    m_strText += strName;
    m_strText += '{';
    m_strText += m_strPortLabel;
    // strMoreLabels goes in as it is, so the caller passes finished name="value" text whose value
    // is already escaped.
    if (!strMoreLabels.empty()) {
      m_strText += ',';
      m_strText += strMoreLabels;
    }
    m_strText += "} ";
    m_strText += strValue;
    m_strText += '\n';
  }
  // Also takes the 1 or 0 of the yes-or-no gauges, which convert to the unsigned type.
  void Sample(std::string_view strName, std::uint64_t nValue) {
    Sample(strName, std::to_string(nValue));
  }
  // Moves the text out, so it is the last call on a writer.
  std::string Take() { return std::move(m_strText); }

 private:
  std::string m_strPortLabel;
  std::string m_strText;
};

}  // namespace

std::string EscapeLabelValue(std::string_view strValue) {
  std::string strOut;
  strOut.reserve(strValue.size());
  // One pass over the input, so the backslashes added here are not escaped again: \\.\COM10
  // becomes \\\\.\\COM10. Other bytes, those of UTF-8 text included, are copied unchanged.
  for (const char c : strValue) {
    if (c == '\\')
      strOut += "\\\\";
    else if (c == '"')
      strOut += "\\\"";
    else if (c == '\n')
      strOut += "\\n";
    else
      strOut += c;
  }
  return strOut;
}

std::string FormatMetrics(const CMetricsSnapshot& snapshot) {
  const CAcquisitionCounters& counters = snapshot.counters;
  CWriter out(snapshot.strPort);

  out.Family("tallyscribe_build_info", "gauge", "The logger's version; always 1.");
  out.Sample("tallyscribe_build_info", "1",
             "version=\"" + EscapeLabelValue(snapshot.strVersion) + "\"");
  out.Family("tallyscribe_start_time_seconds", "gauge",
             "When the logger started, in seconds since 1970 (UTC).");
  out.Sample("tallyscribe_start_time_seconds", Seconds(snapshot.nStartMs));

  out.Family("tallyscribe_lines_stored_total", "counter",
             "Lines stored in the day files and on the disk.");
  out.Sample("tallyscribe_lines_stored_total", counters.nStored);
  out.Family("tallyscribe_frames_not_stored_total", "counter",
             "Frames read from the port that could not be stored, by reason.");
  // A reason with a count of 0 is written too, so its series exists before the first failure and
  // an increase from 0 can be seen.
  for (const CReason& reason : kReasons) {
    out.Sample("tallyscribe_frames_not_stored_total",
               std::to_string(counters.nNotStoredBy[static_cast<std::size_t>(reason.eFailure)]),
               std::string("reason=\"") + reason.pszLabel + "\"");
  }
  out.Family("tallyscribe_lines_sync_failed_total", "counter",
             "Lines written whose sync to the disk failed: they may be lost.");
  out.Sample("tallyscribe_lines_sync_failed_total", counters.nSyncFailed);
  out.Family("tallyscribe_torn_records_set_aside_total", "counter",
             "Records cut short by a crash and moved to the day file's .torn side file.");
  out.Sample("tallyscribe_torn_records_set_aside_total", counters.nTornSetAside);
  out.Family("tallyscribe_storing_failing", "gauge",
             "1 while frames cannot be stored, 0 while storing works.");
  out.Sample("tallyscribe_storing_failing", snapshot.bStoringFailing ? 1 : 0);
  out.Family("tallyscribe_last_stored_line_timestamp_seconds", "gauge",
             "When the last line was stored, in seconds since 1970 (UTC); 0 before the first.");
  out.Sample("tallyscribe_last_stored_line_timestamp_seconds", Seconds(counters.nLastStoredMs));

  out.Family("tallyscribe_port_up", "gauge", "1 while the serial port is open, else 0.");
  out.Sample("tallyscribe_port_up", snapshot.bPortUp ? 1 : 0);
  out.Family("tallyscribe_port_losses_total", "counter",
             "Times the open serial port vanished (the device unplugged).");
  out.Sample("tallyscribe_port_losses_total", counters.nPortLosses);
  out.Family("tallyscribe_incomplete_frames_dropped_total", "counter",
             "Incomplete frames dropped after the line stayed idle mid-frame.");
  out.Sample("tallyscribe_incomplete_frames_dropped_total", counters.nIncompleteFrames);

  // Without a value the family is left out altogether, which a reader can tell from a count of 0.
  if (snapshot.nStdoutDropped) {
    out.Family("tallyscribe_stdout_lines_dropped_total", "counter",
               "Stored lines left out of stdout because it was not read fast enough or closed.");
    out.Sample("tallyscribe_stdout_lines_dropped_total", *snapshot.nStdoutDropped);
  }

  if (snapshot.forward) {
    out.Family("tallyscribe_forwarded_lines_total", "counter",
               "Stored lines the MQTT broker acknowledged since the start.");
    out.Sample("tallyscribe_forwarded_lines_total", snapshot.forward->nForwarded);
    out.Family("tallyscribe_forward_waiting_lines", "gauge",
               "Stored lines the MQTT broker has not acknowledged yet.");
    out.Sample("tallyscribe_forward_waiting_lines", snapshot.forward->nWaiting);
    out.Family("tallyscribe_forward_broker_connected", "gauge",
               "1 while the MQTT broker is connected, else 0.");
    out.Sample("tallyscribe_forward_broker_connected", snapshot.forward->bConnected ? 1 : 0);
  }

  out.Family("tallyscribe_sync_duration_seconds", "histogram",
             "How long the sync of a poll's stored lines to the disk took.");
  const CSyncHistogram::CSnapshot& syncs = counters.syncs;
  // nCounts holds a separate count for each bucket, while the format wants each "le" bucket to
  // include the smaller ones: counts of 3, 2 and 1 are written as 3, 5 and 6.
  std::uint64_t nCumulative = 0;
  for (std::size_t i = 0; i < CSyncHistogram::kBoundsNs.size(); ++i) {
    nCumulative += syncs.nCounts[i];
    out.Sample(
        "tallyscribe_sync_duration_seconds_bucket", std::to_string(nCumulative),
        "le=\"" + NsAsSeconds(static_cast<std::uint64_t>(CSyncHistogram::kBoundsNs[i])) + "\"");
  }
  // The last entry counts the syncs above the highest bound, so nCounts has to be one entry longer
  // than kBoundsNs.
  nCumulative += syncs.nCounts.back();
  out.Sample("tallyscribe_sync_duration_seconds_bucket", std::to_string(nCumulative),
             "le=\"+Inf\"");
  out.Sample("tallyscribe_sync_duration_seconds_sum", NsAsSeconds(syncs.nSumNs));
  // The running total serves as the count, so it equals the "+Inf" bucket, as the format demands.
  out.Sample("tallyscribe_sync_duration_seconds_count", nCumulative);
  return out.Take();
}
