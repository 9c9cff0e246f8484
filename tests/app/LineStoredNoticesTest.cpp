#include <gtest/gtest.h>

#include "app/CLineStoredNotices.h"

TEST(LineStoredNotices, OneNoticeABurstUntilTheWindowTakesIt) {
  CLineStoredNotices notices;
  EXPECT_TRUE(notices.Announce());
  EXPECT_FALSE(notices.Announce());
  EXPECT_FALSE(notices.Announce());
  notices.NoticeTaken();
  EXPECT_TRUE(notices.Announce()) << "a line after the window took the burst is told anew";
  notices.NoticeTaken();  // as after a failed post
  EXPECT_TRUE(notices.Announce());
  EXPECT_EQ(notices.AnnouncedSoFar(), 5u);
}

TEST(LineStoredNotices, TheCountIsTheEventsPlusTheLinesAnnouncedAfterItsPost) {
  CLineStoredNotices notices;
  for (int i = 0; i < 3; ++i)
    (void)notices.Announce();
  EXPECT_EQ(notices.LinesStored(), 3u) << "lines before any event count alone";

  // A new run starts (its count from 0) and its event is posted; two lines of the new run
  // are announced before the window shows the event.
  const auto nAtPost = notices.AnnouncedSoFar();
  (void)notices.Announce();
  (void)notices.Announce();
  notices.EventShown(0, nAtPost);
  EXPECT_EQ(notices.LinesStored(), 2u);
  (void)notices.Announce();
  EXPECT_EQ(notices.LinesStored(), 3u);

  // A later event of that run already counts the lines announced before its post.
  notices.EventShown(3, notices.AnnouncedSoFar());
  EXPECT_EQ(notices.LinesStored(), 3u);
}
