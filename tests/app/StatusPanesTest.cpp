#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/CStatusPanes.h"

namespace {

using EKind = CAcquisitionStatus::EKind;
using EPortState = CAcquisitionStatus::EPortState;

// One column a byte, the ellipsis one column.
int Columns(std::string_view strText) {
  int n = 0;
  for (const char c : strText)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string Fit(const CPaneText& pane, int nWidth) {
  return FitPane(pane, nWidth, &Columns, "\xE2\x80\xA6");
}

}  // namespace

TEST(StatusPanes, ALongPathLosesItsMiddleNeverTheLeadOrTheFileName) {
  const CPaneText pane{"Writing ", "/srv/tally/plant-7/line-3/20261216.CSV", "", true, 7};
  const struct {
    int nWidth;
    const char* pszShown;
  } cases[] = {
      {100, "Writing /srv/tally/plant-7/line-3/20261216.CSV"},
      {46, "Writing /srv/tally/plant-7/line-3/20261216.CSV"},
      {40, "Writing /srv/tall\xE2\x80\xA6-7/line-3/20261216.CSV"},
      {22, "Writing \xE2\x80\xA6/20261216.CSV"},
      // No room even for the file name: it loses its middle too; the lead stays whole.
      {16,
       "Writing /srv\xE2\x80\xA6"
       "CSV"},
      {3, "Writing\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    const std::string strShown = Fit(pane, c.nWidth);
    EXPECT_EQ(strShown, c.pszShown) << c.nWidth;
    EXPECT_EQ(strShown.rfind("Writing", 0), 0u);
  }
}

TEST(StatusPanes, AShortenedPathNeverEndsInsideACharacter) {
  const CPaneText pane{"Writing ", "/data/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/x.CSV", "",
                       true};
  for (int nWidth = 8; nWidth < 30; ++nWidth) {
    const std::string strShown = Fit(pane, nWidth);
    // Every multi-byte character is whole: a lead byte is followed by its continuation.
    for (std::size_t i = 0; i < strShown.size(); ++i) {
      const auto b = static_cast<unsigned char>(strShown[i]);
      if (b >= 0xC0) {
        ASSERT_TRUE(i + 1 < strShown.size() &&
                    (static_cast<unsigned char>(strShown[i + 1]) & 0xC0) == 0x80)
            << nWidth << ": " << strShown;
      }
    }
  }
}

TEST(StatusPanes, StateAndReasonComeFirst) {
  CAcquisitionStatus status;
  status.eKind = EKind::kStoreFailed;
  status.ePort = EPortState::kLost;
  status.strPort = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K";
  status.strFolder = "/srv/tally/";
  status.strFile = "/srv/tally/20261216.CSV";
  status.bStoring = false;
  status.strStoreWhy = "cannot store in /srv/tally/20261216.CSV: No space left on device";
  status.strWhy = status.strStoreWhy;
  CStatusPanes panes;
  panes.Show(status);
  EXPECT_EQ(panes.Port().strLead, "Lost, waiting for it: port ");
  EXPECT_EQ(panes.Port().strPath, status.strPort);
  EXPECT_EQ(panes.Store().strLead, "Cannot store: No space left on device - ");
  EXPECT_EQ(panes.Store().strPath, "/srv/tally/20261216.CSV");
  EXPECT_EQ(panes.Store().strTip, status.strStoreWhy);
  EXPECT_TRUE(panes.Store().bVisible);
  // While storing fails, the file pane says that nothing reaches the file.
  EXPECT_EQ(panes.File().Whole(), "Nothing written to /srv/tally/20261216.CSV");

  // A folder that went away names the folder; a reason of another shape stays whole.
  status.strStoreWhy = "cannot store in /srv/tally/: the folder does not exist";
  status.eKind = EKind::kStoreFailed;
  panes.Show(status);
  EXPECT_EQ(panes.Store().Whole(), "Cannot store: the folder does not exist - /srv/tally/");
  status.strStoreWhy = "sync failed";
  panes.Show(status);
  EXPECT_EQ(panes.Store().Whole(), "Cannot store: sync failed");

  status.eKind = EKind::kStoreResumed;
  status.bStoring = true;
  status.strStoreWhy.clear();
  panes.Show(status);
  EXPECT_FALSE(panes.Store().bVisible);
  EXPECT_EQ(panes.File().Whole(), "Writing /srv/tally/20261216.CSV");
}

TEST(StatusPanes, FirstStartSaysWhatToDo) {
  CAcquisitionStatus status;
  status.eKind = EKind::kStarted;
  status.strFolder = "/srv/tally/";
  CStatusPanes panes;
  EXPECT_FALSE(panes.IsShown());
  panes.Show(status);
  EXPECT_EQ(panes.Port().Whole(), "No port: choose one with Settings > Port");
}

// Short of room, a pane that wants little more shows whole, and the long ones share the rest;
// never below the least, never above the wanted.
TEST(StatusPanes, ShortPanesShowWholeWhileLongOnesShareTheRest) {
  struct SCase {
    std::vector<int> wanted;
    std::vector<int> least;
    int nRoom;
    std::vector<int> expected;
  };
  const SCase cases[] = {
      {{300, 100, 400, 80}, {100, 60, 120, 80}, 2000, {300, 100, 400, 80}},  // room for all
      {{300, 100, 400, 80}, {100, 60, 120, 80}, 300, {100, 60, 120, 80}},    // not even the least
      // The port (100) wants 40 more and gets them; store and file share the 200 left.
      {{300, 100, 400, 80}, {100, 60, 120, 80}, 600, {200, 100, 220, 80}},
      // The store wants 80 more, less than its share: whole; the file takes the rest.
      {{180, 100, 400, 80}, {100, 60, 120, 80}, 600, {180, 100, 240, 80}},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(ShareWidths(c.wanted, c.least, c.nRoom), c.expected) << c.nRoom;
}
