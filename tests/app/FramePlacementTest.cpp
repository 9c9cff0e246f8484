#include "app/FramePlacement.h"

#include <gtest/gtest.h>

namespace {

// 1024 x 700 where the work area holds it; otherwise as much as the work area gives in each
// direction, so that title, menus and status bar stay on the screen; centred either way.
TEST(FramePlacementTest, KeepsTheSizeWhereItFitsAndShrinksToTheWorkAreaElsewhere) {
  const struct {
    const char* pszName;
    CScreenRect workArea;
    CScreenRect placed;
  } cases[] = {
      {"1920 x 1080, taskbar below", {0, 0, 1920, 1040}, {448, 170, 1024, 700}},
      {"exactly the size", {0, 0, 1024, 700}, {0, 0, 1024, 700}},
      {"1366 x 768 at 125 %, panel on top", {0, 27, 1093, 587}, {34, 27, 1024, 587}},
      {"1366 x 768 at 200 %", {0, 0, 683, 360}, {0, 0, 683, 360}},
      {"too narrow only", {0, 0, 800, 1000}, {0, 150, 800, 700}},
      {"second screen left of the first", {-1280, 100, 1280, 984}, {-1152, 242, 1024, 700}},
      {"no work area", {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const CScreenRect placed = PlaceFrame(1024, 700, c.workArea);
    EXPECT_EQ(placed.x, c.placed.x) << c.pszName;
    EXPECT_EQ(placed.y, c.placed.y) << c.pszName;
    EXPECT_EQ(placed.cx, c.placed.cx) << c.pszName;
    EXPECT_EQ(placed.cy, c.placed.cy) << c.pszName;
  }
}

}  // namespace
