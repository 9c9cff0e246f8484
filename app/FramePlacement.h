#pragma once

// A rectangle on the desktop, in the window system's pixels.
struct CScreenRect {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  bool operator==(const CScreenRect&) const = default;
};

// Where the main frame goes at its start: its outer size (decorations included) where the
// screen's work area holds it, otherwise shrunk in each direction to the work area, so that
// title, menus and status bar stay on the screen; centred on the work area either way.
CScreenRect PlaceFrame(int cxOuter, int cyOuter, const CScreenRect& workArea);
