#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "acquisition/CAcquisitionStatus.h"
#include "app/CStatusPanes.h"

// The frame's status bar: the message pane, the acquisition's panes (CStatusPanes, as in every
// window) and the KANA/CAP/NUM/SCRL indicators. The store's pane is drawn in bold dark red at
// its owner's WM_DRAWITEM; over each acquisition pane a tip holds its whole text, since the
// bar's own tips show only for cut texts.
//
// Window thread only. The bar and its tips are children of the frame, which destroys them:
// the frame calls Forget at its WM_NCDESTROY.
class CWin32StatusBar {
 public:
  CWin32StatusBar() = default;
  CWin32StatusBar(const CWin32StatusBar&) = delete;
  CWin32StatusBar& operator=(const CWin32StatusBar&) = delete;

  // Creates the bar along the bottom of hParent, with nId as its control id. false when the
  // bar, its font, its tips or an indicator's text cannot be made.
  bool Create(HWND hParent, HINSTANCE hInstance, UINT nId);
  void Forget();

  bool IsVisible() const;
  void SetVisible(bool bVisible);
  // Fits the bar to its parent's width and lays its parts out again; its height, or 0 when it
  // is hidden.
  int Layout();

  // The message pane: a menu item's prompt while one is highlighted, else "Ready".
  void SetMessageText(const std::string& strText);
  void ShowIdleMessage();
  // Follows the lock keys' toggle states; a pane changes only when its key's state does.
  void UpdateIndicators();

  // Takes up an acquisition event (each carries the whole picture); shown at ShowAcquisition.
  void TakeUp(const CAcquisitionStatus& status);
  // Shows the events taken up, with nLinesStored in the count's pane.
  void ShowAcquisition(std::uint64_t nLinesStored);
  // Shows nLinesStored in the count's pane, laying the bar out again only when the text grows.
  void ShowCount(std::uint64_t nLinesStored);

  // The owner's WM_DRAWITEM; false when the item is not the bar's.
  bool DrawItem(const DRAWITEMSTRUCT& item) const;

  const CStatusPanes& Panes() const { return m_panes; }
  // For a test: the panes as shown, left to right; whether the bar leaves part nPart to its
  // owner to draw; the tip over each part, left to right ("" where none lies over exactly
  // that part).
  std::vector<std::string> Texts() const;
  bool IsPartOwnerDrawn(int nPart) const;
  std::vector<std::string> Tips() const;

 private:
  void SetParts();
  void SetTips(const std::vector<const CPaneText*>& panes);

  HINSTANCE m_hInstance = nullptr;
  HWND m_hWnd = nullptr;
  HWND m_hTips = nullptr;
  CStatusPanes m_panes;
  std::string m_strIdle;      // "Ready"
  int m_nFirstIndicator = 1;  // the part of the first key indicator
  unsigned m_nIndicatorState = ~0u;
  // The store's pane, drawn by the owner: its part, or -1, and its text as fitted.
  int m_nStorePart = -1;
  std::string m_strStoreText;
  struct CFontDeleter {
    void operator()(HFONT hFont) const { (void)::DeleteObject(hFont); }
  };
  std::unique_ptr<std::remove_pointer_t<HFONT>, CFontDeleter> m_pStoreFont;
};
