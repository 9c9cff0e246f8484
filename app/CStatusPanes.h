#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/CAcquisitionStatus.h"

// One pane of the status bar's account of the acquisition. What matters (the state, the
// reason) comes first in strLead; strPath, when there is one, follows it and is the first to
// be shortened, in the middle, to fit. The first nState bytes of strLead (the state itself)
// always show. strTip is the whole story.
struct CPaneText {
  std::string strLead;
  std::string strPath;
  std::string strTip;
  bool bVisible = false;
  std::size_t nState = std::string::npos;  // all of strLead

  std::string State() const { return strLead.substr(0, nState); }

  std::string Whole() const { return strLead + strPath; }
  bool operator==(const CPaneText&) const = default;
};

// The status bar's account of the acquisition, the same in every window: the port and its
// state, the day file being written, the lines stored since the start, and, while frames
// cannot be stored, why. Nothing shows before the first event: before it nothing is known,
// and a window opened on a file without acquisition gets none.
//
// One thread (the window's).
class CStatusPanes {
 public:
  CStatusPanes();

  // Takes up an event. Each event carries the whole picture; only the store's reason is kept
  // from an earlier one, until storing works again.
  void Show(const CAcquisitionStatus& status);
  void SetLinesStored(std::uint64_t nStored);

  bool IsShown() const { return m_bShown; }
  const CPaneText& Store() const { return m_store; }
  const CPaneText& Port() const { return m_port; }
  const CPaneText& File() const { return m_file; }
  const CPaneText& Count() const { return m_count; }

  // The port pane for one event, state first.
  static CPaneText PortPane(const CAcquisitionStatus& status);

 private:
  bool m_bShown = false;
  CPaneText m_store;
  CPaneText m_port;
  CPaneText m_file;
  CPaneText m_count;
};

// strLead followed by strPath, shortened to fit nWidth as measured by measure: the path loses
// the middle of its folder part first (replaced by strEllipsis), keeping the file name, then
// the file name its middle, then the lead its end; the state always shows.
std::string FitPane(const CPaneText& pane, int nWidth,
                    const std::function<int(std::string_view)>& measure,
                    std::string_view strEllipsis);

// The widths of panes that want wanted[i] each and can make do with least[i], in nRoom. Short
// of room, every pane keeps its least; what is left goes first to the panes that want little
// more, whole, and the rest is shared equally among the others. So a short pane ("Open: port
// COM3") shows whole beside a long one that gives way.
std::vector<int> ShareWidths(const std::vector<int>& wanted, const std::vector<int>& least,
                             int nRoom);
