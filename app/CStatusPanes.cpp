#include "app/CStatusPanes.h"

#include <algorithm>
#include <string>

namespace {

using EKind = CAcquisitionStatus::EKind;
using EPortState = CAcquisitionStatus::EPortState;

// The port's state as the event tells it. The kind carries it too, so an event that names a
// port but leaves ePort at its default still reads true.
EPortState PortState(const CAcquisitionStatus& status) {
  if (status.ePort != EPortState::kNone)
    return status.ePort;
  if (status.eKind == EKind::kPortLost)
    return EPortState::kLost;
  return status.strPort.empty() ? EPortState::kNone : EPortState::kCannotOpen;
}

bool IsStoreEvent(EKind eKind) {
  return eKind == EKind::kStoreFailed || eKind == EKind::kStoreResumed ||
         eKind == EKind::kDayFile || eKind == EKind::kStoreNotice;
}

// "cannot store in PATH: REASON" becomes the reason first, then the path it concerns. The
// path is the file or the folder in force; anything else stays whole.
CPaneText StorePane(const CAcquisitionStatus& status) {
  CPaneText pane;
  pane.strTip = status.strStoreWhy;
  const std::string& strWhy = status.strStoreWhy;
  constexpr std::string_view kPrefix = "cannot store in ";
  for (const std::string* pPath : {&status.strFile, &status.strFolder}) {
    const std::string strHead = std::string(kPrefix) + *pPath;
    if (pPath->empty() || strWhy.compare(0, strHead.size(), strHead) != 0)
      continue;
    const std::size_t nColon = strWhy.find(": ", strHead.size());
    if (nColon == std::string::npos)
      continue;
    pane.strLead = "Cannot store: " + strWhy.substr(nColon + 2) + " - ";
    pane.nState = 12;
    pane.strPath = strWhy.substr(kPrefix.size(), nColon - kPrefix.size());
    return pane;
  }
  pane.strLead = "Cannot store: " + strWhy;
  pane.nState = 12;
  return pane;
}

}  // namespace

CStatusPanes::CStatusPanes() {
  SetLinesStored(0);
}

CPaneText CStatusPanes::PortPane(const CAcquisitionStatus& status) {
  CPaneText pane;
  pane.bVisible = true;
  const bool bStoreEvent = IsStoreEvent(status.eKind);
  switch (status.eKind) {
    case EKind::kStartFailed:
      pane.strLead = "Not logging";
      pane.strTip = pane.strLead + (status.strWhy.empty() ? "" : "\n" + status.strWhy);
      return pane;
    case EKind::kStopped:
      pane.strLead = "Stopped";
      return pane;
    default:
      break;
  }
  const EPortState eState = PortState(status);
  switch (eState) {
    case EPortState::kOpen:
      pane.strLead = "Open: port ";
      break;
    case EPortState::kNone:
      pane.strLead = "No port: choose one with Settings > Port";
      pane.nState = 7;
      pane.strTip = pane.strLead;
      return pane;
    case EPortState::kCannotOpen:
      pane.strLead = "Cannot be opened: port ";
      break;
    case EPortState::kInUse:
      pane.strLead = "In use by another program: port ";
      break;
    case EPortState::kLost:
      pane.strLead = "Lost, waiting for it: port ";
      break;
  }
  pane.strPath = status.strPort;
  pane.nState = pane.strLead.find(':');
  pane.strTip = pane.Whole();
  // The reason, with the path it concerns; the store's events leave the port's alone.
  if (eState != EPortState::kOpen && !bStoreEvent && !status.strWhy.empty())
    pane.strTip += "\n" + status.strWhy;
  return pane;
}

void CStatusPanes::Show(const CAcquisitionStatus& status) {
  m_bShown = true;
  const CPaneText port = PortPane(status);
  // A store event says nothing new of the port: its reason, in the tip, stays.
  if (!IsStoreEvent(status.eKind) || port.Whole() != m_port.Whole())
    m_port = port;

  const bool bLogging = status.eKind != EKind::kStartFailed && status.eKind != EKind::kStopped;
  m_file = {};
  if (!status.strFile.empty()) {
    m_file.strLead = status.bStoring ? "Writing " : "Nothing written to ";
    m_file.nState = m_file.strLead.size() - (status.bStoring ? 1 : 4);
    m_file.strPath = status.strFile;
    m_file.strTip = m_file.Whole();
  }
  m_file.bVisible = bLogging && !status.strFile.empty();

  // Until storing works again, whatever else happens meanwhile.
  if (!status.bStoring && (status.eKind == EKind::kStoreFailed || !m_store.bVisible))
    m_store = StorePane(status);
  m_store.bVisible = !status.bStoring;
  m_count.bVisible = status.eKind != EKind::kStartFailed;
}

void CStatusPanes::SetLinesStored(std::uint64_t nStored) {
  m_count.strLead =
      nStored == 1 ? std::string("1 line stored") : std::to_string(nStored) + " lines stored";
  m_count.strTip = m_count.strLead;
}

std::string FitPane(const CPaneText& pane, int nWidth,
                    const std::function<int(std::string_view)>& measure,
                    std::string_view strEllipsis) {
  std::string strWhole = pane.Whole();
  if (measure(strWhole) <= nWidth)
    return strWhole;
  const std::string& strPath = pane.strPath;
  const std::size_t nSlash = strPath.find_last_of("/\\");
  const std::size_t nName = nSlash == std::string::npos ? 0 : nSlash;  // the name keeps its slash
  // Keeps nKeep bytes of [nFrom, nTo) of the path, half from each end, the ellipsis between.
  const auto cut = [&](std::size_t nFrom, std::size_t nTo, std::size_t nKeep) {
    const std::size_t nHead = (nKeep + 1) / 2;
    const std::size_t nTail = nKeep - nHead;
    std::string strText = pane.strLead + strPath.substr(0, nFrom + nHead);
    // Never cut inside a UTF-8 sequence: back off to the start of a character.
    while (!strText.empty() && (static_cast<unsigned char>(strText.back()) & 0xC0) == 0x80)
      strText.pop_back();
    if (!strText.empty() && static_cast<unsigned char>(strText.back()) >= 0xC0)
      strText.pop_back();
    std::size_t nTailFrom = nTo - nTail;
    while (nTailFrom < nTo && (static_cast<unsigned char>(strPath[nTailFrom]) & 0xC0) == 0x80)
      ++nTailFrom;
    strText += strEllipsis;
    strText += strPath.substr(nTailFrom);
    return strText;
  };
  // The longest cut of [nFrom, nTo) that fits, by halving; none fits: the shortest.
  const auto fit = [&](std::size_t nFrom, std::size_t nTo, std::string& strOut) {
    std::size_t nLow = 0;
    std::size_t nHigh = nTo - nFrom;
    if (measure(cut(nFrom, nTo, 0)) > nWidth) {
      strOut = cut(nFrom, nTo, 0);
      return false;
    }
    while (nLow < nHigh) {
      const std::size_t nMid = (nLow + nHigh + 1) / 2;
      if (measure(cut(nFrom, nTo, nMid)) <= nWidth)
        nLow = nMid;
      else
        nHigh = nMid - 1;
    }
    strOut = cut(nFrom, nTo, nLow);
    return true;
  };
  std::string strText;
  if (!strPath.empty()) {
    if (nName > 0 && fit(0, nName, strText))
      return strText;
    if (fit(0, strPath.size(), strText))
      return strText;
  }
  // Not even the lead: it loses its end, down to the state.
  const std::size_t nState = std::min(pane.nState, pane.strLead.size());
  std::size_t nKeep = pane.strLead.size();
  strText = pane.State() + std::string(strEllipsis);
  while (nKeep > nState) {
    --nKeep;
    while (nKeep > nState && (static_cast<unsigned char>(pane.strLead[nKeep]) & 0xC0) == 0x80)
      --nKeep;
    strText = pane.strLead.substr(0, nKeep) + std::string(strEllipsis);
    if (measure(strText) <= nWidth)
      return strText;
  }
  return strText;
}

std::vector<int> ShareWidths(const std::vector<int>& wanted, const std::vector<int>& least,
                             int nRoom) {
  std::vector<int> widths = least;
  int nLeft = nRoom;
  for (const int n : least)
    nLeft -= n;
  // The panes in the order of what more they want, the least first.
  std::vector<std::size_t> order(wanted.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return wanted[a] - least[a] < wanted[b] - least[b];
  });
  for (std::size_t k = 0; k < order.size() && nLeft > 0; ++k) {
    const std::size_t i = order[k];
    const int nShare = nLeft / static_cast<int>(order.size() - k);
    const int nGiven = std::min(std::max(wanted[i] - least[i], 0), nShare);
    widths[i] += nGiven;
    nLeft -= nGiven;
  }
  return widths;
}
