/*
 * Turns acquisition events into the text of status lines. DescribeStatus chooses the wording by
 * the event's kind and lets DescribePort add where the frames come from; both put folder names,
 * port names and reasons in as they stand. The escaping happens later, in MakeStatusLine, so text
 * that reaches a terminal or a log by another path has to pass ShowControlBytes itself.
 */
#include "app/StatusText.h"

#include <cstdio>

namespace {

using EKind = CAcquisitionStatus::EKind;

std::string DescribePort(const CAcquisitionStatus& status) {
  // The reason appears only for a port that has a name but is not open; an open port and a missing
  // name are settled first.
  if (status.ePort == CAcquisitionStatus::EPortState::kOpen)
    return "from port " + status.strPort;
  if (status.strPort.empty())
    return "no port (none configured)";
  return "no port (" + status.strPort + ": " + status.strWhy + ")";
}

}  // namespace

std::string ShowControlBytes(std::string_view strText) {
  std::string strShown;
  strShown.reserve(strText.size());
  for (const char c : strText) {
    // Where char is signed, a byte such as 0xE9 would be negative, fall below 0x20 and be escaped
    // as a control byte.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      strShown += c;
      continue;
    }
    switch (c) {
      case '\n':
        strShown += "\\n";
        break;
      case '\r':
        strShown += "\\r";
        break;
      case '\t':
        strShown += "\\t";
        break;
      default: {
        // Room for the backslash, the x, two hex digits and the terminating zero; a byte never
        // needs a third digit.
        char szHex[5];
        std::snprintf(szHex, sizeof szHex, "\\x%02X", b);
        strShown += szHex;
      }
    }
  }
  return strShown;
}

std::string MakeStatusLine(std::string_view strText, std::string_view strTag) {
  std::string strLine(strTag);
  strLine += ": ";
  // Only the text is escaped, not the tag, and the closing newline is added afterwards so that it
  // stays a real one.
  strLine += ShowControlBytes(strText);
  strLine += '\n';
  return strLine;
}

std::string DescribeStatus(const CAcquisitionStatus& status) {
  switch (status.eKind) {
    case EKind::kStarted:
      // Never claims a file that is not ready: then it says why it waits.
      if (!status.bStoring)
        return "waiting to log to " + status.strFolder + " " + DescribePort(status) + ": " +
               status.strStoreWhy;
      return "logging to " + status.strFolder + " " + DescribePort(status);
    case EKind::kStartFailed:
      return "cannot start logging: " + status.strWhy;
    case EKind::kPortOpened:
    case EKind::kNoPort:
      return "now logging to " + status.strFolder + " " + DescribePort(status);
    case EKind::kPortLost:
      return "port " + status.strPort + " lost; waiting for it to come back";
    case EKind::kStoreFailed:
      if (status.nUnsyncedLines > 0)
        return status.strWhy + "; " + std::to_string(status.nUnsyncedLines) +
               (status.nUnsyncedLines == 1 ? " line" : " lines") + " of this pass may be lost";
      return status.strWhy + "; frames are not stored until this is fixed";
    case EKind::kStoreNotice:
    case EKind::kPortNotice:
      return status.strWhy;
    case EKind::kStoreResumed:
      return "storing again, in " + status.strFile;
    case EKind::kDayFile:
      return "now writing " + status.strFile;
    case EKind::kStopped:
      return "stopped: " + std::to_string(status.nStored) + " lines stored, " +
             std::to_string(status.nNotStored) + " frames not stored, " +
             (status.nSyncFailed > 0
                  ? std::to_string(status.nSyncFailed) + " lines whose sync failed, "
                  : std::string()) +
             "port lost " + std::to_string(status.nPortLosses) + " times";
  }
  return {};
}
