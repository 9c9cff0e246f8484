#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "acquisition/CAcquisitionStatus.h"
#include "app/CLineStoredNotices.h"
#include "app/win32/CWin32StatusBar.h"
#include "app/win32/CWin32View.h"

// The worker's "a line was stored", posted to the main frame.
inline constexpr UINT WM_LINE_STORED = WM_USER + 1001;

// The main frame: title, menu, accelerators and icon of resource 128, the view in the client
// area and the status bar (CWin32StatusBar) along the bottom. The worker's WM_LINE_STORED for
// the first line of a pass starts a short timer; the rest of the pass rides on it, and at the
// timer the view moves its rows and paints the new ones, once per pass.
//
// Window thread only, except that the worker posts messages to Handle(). The line source
// must outlive the frame.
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
  const CWin32StatusBar& StatusBar() const { return m_statusBar; }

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
  void OnAcquisitionStatus();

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
  CWin32StatusBar m_statusBar;
  ULONGLONG m_nCountShownAt = 0;  // GetTickCount64 at the count's last showing
  bool m_bCountDue = false;       // the count's timer runs
};
