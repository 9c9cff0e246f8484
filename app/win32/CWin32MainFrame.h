#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "acquisition/CAcquisitionStatus.h"
#include "app/CLineStoredNotices.h"
#include "app/CStatusPanes.h"

#include "app/win32/CWin32View.h"

// The main frame: title, menu, accelerators and icon of resource 128, the view in the client
// area and the status bar along the bottom (message pane, the acquisition's panes as in every
// window, and the KANA/CAP/NUM/SCRL indicators). The worker's WM_LINE_STORED for the first line
// of a pass starts a short timer; the rest of the pass rides on it, and at the timer the view
// moves its rows and paints the new ones, once per pass.
//
// Window thread only, except that the worker posts messages to Handle(). The line source
// must outlive the frame.
// The worker's "a line was stored", posted to the main frame.
inline constexpr UINT WM_LINE_STORED = WM_USER + 1001;

class CWin32MainFrame {
 public:
  static constexpr const char* kClassName = "TallyScribeFrame";
  // Posted when an acquisition event waits (see PostAcquisitionStatus).
  static constexpr UINT kMsgAcquisition = WM_APP + 1;
  static bool Register(HINSTANCE hInstance);

  // onCommand gets the id of every menu item and accelerator; onClose runs once, at the close
  // box and Quit before the window goes, or when the session ends.
  CWin32MainFrame(const CLineSource& source, std::function<void(UINT)> onCommand,
                  std::function<void()> onClose);
  CWin32MainFrame(const CWin32MainFrame&) = delete;
  CWin32MainFrame& operator=(const CWin32MainFrame&) = delete;
  ~CWin32MainFrame();

  // Creates the frame (hidden), its view and status bar. false when any of them fails.
  bool Create(HINSTANCE hInstance);
  HWND Handle() const { return m_hWnd; }
  CWin32View& View() { return m_view; }
  // The restored rectangle becomes nWidth by nHeight; then shown and centred on the desktop.
  void ShowPlaced(int nWidth, int nHeight);
  // Any thread, never waiting: a line was stored. One WM_LINE_STORED is pending at most, until
  // the view has shown the lines; later ones merge into it.
  void PostLineStored();
  // Any thread, never waiting: the acquisition's panes show the event from the next message
  // on; the count is the event's plus the lines posted after it.
  void PostAcquisitionStatus(const CAcquisitionStatus& status);
  const CStatusPanes& Panes() const { return m_panes; }
  // The status bar's panes as shown, left to right (for a test).
  std::vector<std::string> StatusTexts() const;
  // For a test: whether the bar leaves part nPart to the frame to draw, and the tip shown
  // over each part, left to right ("" where none lies over exactly that part).
  bool IsPartOwnerDrawn(int nPart) const;
  std::vector<std::string> StatusTips() const;

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam);
  bool OnCreate();
  void OnSize();
  void OnMenuSelect(UINT nId, UINT nFlags, HMENU hMenu);
  void OnInitMenuPopup(HMENU hMenu);
  void OnLineStored();
  void RepaintForLines();
  // Shows the lines announced so far in the count's pane.
  void ShowCount();
  void ToggleStatusBar();
  void SetStatusParts();
  void UpdateIndicators();
  void SetMessageText(const std::string& strText);
  void OnAcquisitionStatus();
  void ShowLinesStored();
  void DrawStorePart(const DRAWITEMSTRUCT& item);
  void SetTips(const std::vector<const CPaneText*>& panes);

  CWin32View m_view;
  std::function<void(UINT)> m_onCommand;
  std::function<void()> m_onClose;
  HINSTANCE m_hInstance = nullptr;
  HWND m_hWnd = nullptr;
  std::atomic<HWND> m_hPostTarget = nullptr;  // m_hWnd, for the worker's posts
  CLineStoredNotices m_lineNotices;
  std::mutex m_mxAcquisition;
  // Under m_mxAcquisition: the events not yet shown, each with the lines announced at its post.
  std::vector<std::pair<CAcquisitionStatus, std::uint64_t>> m_pendingEvents;
  CStatusPanes m_panes;
  ULONGLONG m_nCountShownAt = 0;  // GetTickCount64 at the count's last showing
  bool m_bCountDue = false;       // the count's timer runs
  int m_nFirstIndicator = 1;      // the status bar's part of the first key indicator
  HWND m_hStatusBar = nullptr;
  // Over each acquisition pane, its whole text: the bar's own tips show only for cut texts.
  HWND m_hTips = nullptr;  // owned by the frame's window, which destroys it
  // The store's pane, drawn by the frame in bold: its part, or -1, and its text as fitted.
  int m_nStorePart = -1;
  std::string m_strStoreText;
  struct CFontDeleter {
    void operator()(HFONT hFont) const { (void)::DeleteObject(hFont); }
  };
  std::unique_ptr<std::remove_pointer_t<HFONT>, CFontDeleter> m_pStoreFont;
  std::string m_strIdle;  // "Ready"
  unsigned m_nIndicatorState = ~0u;
};
