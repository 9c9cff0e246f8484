/*
 * Limits the frame's size to the work area, then centres it there.
 */
#include "app/FramePlacement.h"

#include <algorithm>

CScreenRect PlaceFrame(int cxOuter, int cyOuter, const CScreenRect& workArea) {
  CScreenRect placed;
  // The max keeps clamp's upper bound from falling below its lower one, 0, which would be
  // undefined.
  placed.cx = std::clamp(cxOuter, 0, std::max(workArea.cx, 0));
  placed.cy = std::clamp(cyOuter, 0, std::max(workArea.cy, 0));
  placed.x = workArea.x + (workArea.cx - placed.cx) / 2;
  placed.y = workArea.y + (workArea.cy - placed.cy) / 2;
  return placed;
}
