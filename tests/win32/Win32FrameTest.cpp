// The Win32 frame under Wine (on a virtual X screen): the status bar shows the same panes and
// texts as the Qt window, from the same description of the acquisition; the view repaints only
// the rows of new lines and still shows the newest ones.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/win32/CWin32MainFrame.h"
#include "res/resource.h"
#include "tests/support/CFakeLineSource.h"

namespace {

using EKind = CAcquisitionStatus::EKind;
using EPortState = CAcquisitionStatus::EPortState;

// Runs the message loop until done() holds, for up to ten seconds.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      (void)::TranslateMessage(&msg);
      (void)::DispatchMessageA(&msg);
    }
    if (done())
      return true;
    (void)::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return done();
}

bool StartsWith(const std::string& strText, const std::string& strHead) {
  return strText.compare(0, strHead.size(), strHead) == 0;
}

// A window's client area (or the part rcPart of it) as it is on the screen, read back pixel
// by pixel as 0x00RRGGBB.
std::vector<std::uint32_t> Capture(HWND hView, const RECT* pPart = nullptr) {
  RECT rc{};
  (void)::GetClientRect(hView, &rc);
  if (pPart != nullptr)
    rc = RECT{0, 0, pPart->right - pPart->left, pPart->bottom - pPart->top};
  const int nLeft = pPart != nullptr ? pPart->left : 0;
  const int nTop = pPart != nullptr ? pPart->top : 0;
  std::vector<std::uint32_t> pixels;
  if (rc.right <= 0 || rc.bottom <= 0)
    return pixels;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
  bmi.bmiHeader.biWidth = rc.right;
  bmi.bmiHeader.biHeight = -rc.bottom;  // top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  const HDC hWindowDC = ::GetDC(hView);
  const HDC hMemDC = ::CreateCompatibleDC(hWindowDC);
  void* pBits = nullptr;
  const HBITMAP hBitmap = ::CreateDIBSection(hMemDC, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
  if (hBitmap != nullptr && pBits != nullptr) {
    const HGDIOBJ hOld = ::SelectObject(hMemDC, hBitmap);
    if (::BitBlt(hMemDC, 0, 0, rc.right, rc.bottom, hWindowDC, nLeft, nTop, SRCCOPY)) {
      (void)::GdiFlush();
      pixels.resize(static_cast<std::size_t>(rc.right) * static_cast<std::size_t>(rc.bottom));
      std::memcpy(pixels.data(), pBits, pixels.size() * sizeof(std::uint32_t));
    }
    (void)::SelectObject(hMemDC, hOld);
    (void)::DeleteObject(hBitmap);
  }
  (void)::DeleteDC(hMemDC);
  (void)::ReleaseDC(hView, hWindowDC);
  return pixels;
}

// The view's row height: its lines are spaced by the font a fresh context of it has.
int RowHeight(HWND hView) {
  const HDC hDC = ::GetDC(hView);
  TEXTMETRICA tm{};
  (void)::GetTextMetricsA(hDC, &tm);
  (void)::ReleaseDC(hView, hDC);
  return tm.tmHeight + tm.tmExternalLeading;
}

// Sees each message a window gets before the window's own procedure does. One at a time.
class CMessageProbe {
 public:
  using OnMessage = std::function<void(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)>;
  CMessageProbe(HWND hWnd, OnMessage onMessage) : m_hWnd(hWnd), m_onMessage(std::move(onMessage)) {
    s_pProbe = this;
    m_pfnOld = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
  CMessageProbe(const CMessageProbe&) = delete;
  CMessageProbe& operator=(const CMessageProbe&) = delete;
  ~CMessageProbe() {
    (void)::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnOld));
    s_pProbe = nullptr;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    s_pProbe->m_onMessage(hWnd, nMsg, wParam, lParam);
    return ::CallWindowProcA(s_pProbe->m_pfnOld, hWnd, nMsg, wParam, lParam);
  }
  static inline CMessageProbe* s_pProbe = nullptr;
  HWND m_hWnd;
  OnMessage m_onMessage;
  WNDPROC m_pfnOld = nullptr;
};

// Adds up the height of every area the view is asked to paint, seen from its window procedure.
class CPaintProbe {
 public:
  explicit CPaintProbe(HWND hView)
      : m_probe(hView, [this](HWND hWnd, UINT nMsg, WPARAM, LPARAM) {
          RECT rc{};
          if (nMsg == WM_PAINT && ::GetUpdateRect(hWnd, &rc, FALSE))
            m_nRows += rc.bottom - rc.top;
        }) {}
  int TakePaintedRows() { return std::exchange(m_nRows, 0); }

 private:
  int m_nRows = 0;
  CMessageProbe m_probe;
};

// Counts the texts a status bar is given that are counts of lines ("N lines stored").
class CCountProbe {
 public:
  explicit CCountProbe(HWND hBar)
      : m_probe(hBar, [this](HWND, UINT nMsg, WPARAM wParam, LPARAM lParam) {
          constexpr std::string_view kTail = " lines stored";
          if (nMsg != SB_SETTEXTA || (wParam & SBT_OWNERDRAW) != 0 || lParam == 0)
            return;
          const std::string_view text(reinterpret_cast<const char*>(lParam));
          if (text.size() > kTail.size() && text.substr(text.size() - kTail.size()) == kTail)
            ++m_nCounts;
        }) {}
  int Counts() const { return m_nCounts; }

 private:
  int m_nCounts = 0;
  CMessageProbe m_probe;
};

class Win32FrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_BAR_CLASSES | ICC_STANDARD_CLASSES;
    (void)::InitCommonControlsEx(&controls);
    // Once per process: the classes stay registered through repeated runs.
    static const bool bRegistered = CWin32MainFrame::Register(::GetModuleHandleA(nullptr));
    ASSERT_TRUE(bRegistered);
  }
  void TearDown() override { m_pFrame.reset(); }

  // A new frame, placed nWidth wide (a shown window keeps its size under Wine without a
  // window manager).
  bool Open(int nWidth) {
    m_pFrame.reset();
    m_pFrame = std::make_unique<CWin32MainFrame>(
        m_lines, [](UINT) {}, [this] { ++m_nClosed; });
    if (!m_pFrame->Create(::GetModuleHandleA(nullptr)))
      return false;
    m_pFrame->ShowPlaced(nWidth, 500);
    return true;
  }
  std::vector<std::string> Texts() const { return m_pFrame->StatusBar().Texts(); }

  // Today's file holds nTotal lines; the source gives the last 200 of them.
  void SetTotal(int nTotal) {
    m_nTotal = nTotal;
    m_lines.Set(TestLines(std::max(nTotal - 200, 0), std::min(nTotal, 200)),
                static_cast<unsigned>(nTotal));
  }
  bool HasText(const std::string& strText) const {
    const std::vector<std::string> texts = Texts();
    return std::find(texts.begin(), texts.end(), strText) != texts.end();
  }
  // Pumps until the count pane shows nTotal and the view has nothing left to paint.
  bool Settle() {
    const std::string strCount = std::to_string(m_nTotal) + " lines stored";
    return PumpUntil([&] {
      return HasText(strCount) && !::GetUpdateRect(m_pFrame->View().Handle(), nullptr, FALSE);
    });
  }
  // One pass of the worker: nNew lines stored, each announced as the worker does. Pumps until
  // the view has drawn them; the count's pane may follow later.
  bool StorePass(int nNew) {
    SetTotal(m_nTotal + nNew);
    for (int i = 0; i < nNew; ++i)
      m_pFrame->PostLineStored();
    const std::string strNewest = TestLine(m_nTotal - 1);
    return PumpUntil([&] {
      const std::vector<std::string> given = m_lines.LastGiven();
      return !given.empty() && given.back() == strNewest &&
             !::GetUpdateRect(m_pFrame->View().Handle(), nullptr, FALSE);
    });
  }
  // The view on the screen against a fresh paint of the whole view, which draws the newest
  // lines. The row where they first differ, or -1.
  long FirstRowUnlikeFreshPaint() {
    const HWND hView = m_pFrame->View().Handle();
    const std::vector<std::uint32_t> shown = Capture(hView);
    (void)::InvalidateRect(hView, nullptr, TRUE);
    (void)::UpdateWindow(hView);
    const std::vector<std::string> given = m_lines.LastGiven();
    EXPECT_TRUE(!given.empty() && given.back() == TestLine(m_nTotal - 1));
    const std::vector<std::uint32_t> fresh = Capture(hView);
    // Text on its background: a picture read back blank would compare equal to anything.
    EXPECT_NE(std::find_if(fresh.begin(), fresh.end(),
                           [&](std::uint32_t n) { return n != fresh.front(); }),
              fresh.end());
    if (shown.size() != fresh.size())
      return 0;
    RECT rc{};
    (void)::GetClientRect(hView, &rc);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] != fresh[i])
        return static_cast<long>(i / static_cast<std::size_t>(rc.right));
    }
    return -1;
  }

  CFakeLineSource m_lines;
  int m_nTotal = 0;
  std::unique_ptr<CWin32MainFrame> m_pFrame;
  int m_nClosed = 0;
};

// Logging from COM3 into C:\\data\\, nStored lines stored so far.
CAcquisitionStatus Started(std::uint64_t nStored) {
  CAcquisitionStatus status;
  status.eKind = EKind::kStarted;
  status.ePort = EPortState::kOpen;
  status.strPort = "COM3";
  status.strFolder = "C:\\data\\";
  status.strFile = "C:\\data\\20240517.CSV";
  status.nStored = nStored;
  return status;
}

CAcquisitionStatus FailingStore() {
  CAcquisitionStatus status;
  status.eKind = EKind::kStoreFailed;
  status.ePort = EPortState::kLost;
  status.strPort = "COM77";
  status.strFolder = "C:\\logs\\plant-7\\hall-b\\line-3\\";
  status.strFile = status.strFolder + "20240517.CSV";
  status.bStoring = false;
  status.strStoreWhy = "cannot store in " + status.strFile + ": the disk is full";
  status.strWhy = status.strStoreWhy;
  return status;
}

}  // namespace

// Before, one sentence showed the last event: a store event replaced the port's state, and
// there was no file pane and no count.
TEST_F(Win32FrameTest, StatusBarShowsEveryPaneAndKeepsThePortStateThroughStoreEvents) {
  ASSERT_TRUE(Open(1024));
  CAcquisitionStatus status = FailingStore();
  m_pFrame->PostAcquisitionStatus(status);
  ASSERT_TRUE(PumpUntil([&] { return Texts().size() == 9; }));
  std::vector<std::string> texts = Texts();
  EXPECT_TRUE(StartsWith(texts[1], "Cannot store: the disk is full - C")) << texts[1];
  // The port's short pane shows whole; the long ones give way.
  EXPECT_EQ(texts[2], "Lost, waiting for it: port COM77");
  EXPECT_TRUE(StartsWith(texts[3], "Nothing written to C:\\")) << texts[3];
  EXPECT_EQ(texts[4], "0 lines stored");

  // The folder changes and storing works again: the port's state stays, the failure goes.
  status.eKind = EKind::kStoreResumed;
  status.bStoring = true;
  status.strStoreWhy.clear();
  status.strFolder = "C:\\data\\";
  status.strFile = "C:\\data\\20240517.CSV";
  status.nStored = 2;
  m_pFrame->PostAcquisitionStatus(status);
  m_pFrame->PostLineStored();
  ASSERT_TRUE(PumpUntil([&] { return Texts().size() == 8 && Texts()[3] == "3 lines stored"; }))
      << Texts().size();
  texts = Texts();
  EXPECT_EQ(texts[1], "Lost, waiting for it: port COM77");
  EXPECT_EQ(texts[2], "Writing C:\\data\\20240517.CSV");
}

TEST_F(Win32FrameTest, NarrowFrameKeepsEveryStateWord) {
  CAcquisitionStatus status = FailingStore();
  status.strPort = "\\\\.\\COM77-a-very-long-device-name-given-by-the-driver";
  for (const int nWidth : {1600, 1024, 800, 640}) {
    ASSERT_TRUE(Open(nWidth));
    m_pFrame->PostAcquisitionStatus(status);
    ASSERT_TRUE(PumpUntil([&] { return Texts().size() == 9; }));
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_TRUE(StartsWith(texts[1], "Cannot store")) << nWidth << texts[1];
    EXPECT_TRUE(StartsWith(texts[2], "Lost, waiting for it")) << nWidth << texts[2];
    EXPECT_TRUE(StartsWith(texts[3], "Nothing written")) << nWidth << texts[3];
  }
}

// The work area starts below a taskbar at the top: the frame is centred in the work area,
// not pushed down by the taskbar's height a second time.
TEST_F(Win32FrameTest, FrameIsCentredInAWorkAreaBelowATaskbar) {
  RECT rcOld{};
  ASSERT_TRUE(::SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcOld, 0));
  RECT rcWork{0, 100, 1920, 1080};
  ASSERT_TRUE(::SystemParametersInfoA(SPI_SETWORKAREA, 0, &rcWork, 0));
  const bool bOpened = Open(1024);
  (void)::SystemParametersInfoA(SPI_SETWORKAREA, 0, &rcOld, 0);
  ASSERT_TRUE(bOpened);
  RECT rcFrame{};
  ASSERT_TRUE(::GetWindowRect(m_pFrame->Handle(), &rcFrame));
  EXPECT_EQ(rcFrame.left, (1920 - 1024) / 2);
  EXPECT_EQ(rcFrame.top, 100 + (980 - 500) / 2);
}

TEST_F(Win32FrameTest, FirstStartSaysWhatToDo) {
  ASSERT_TRUE(Open(1024));
  CAcquisitionStatus status;
  status.eKind = EKind::kStarted;
  status.strFolder = "C:\\data\\";
  m_pFrame->PostAcquisitionStatus(status);
  ASSERT_TRUE(PumpUntil([&] { return Texts().size() == 7; }));
  EXPECT_EQ(Texts()[1], "No port: choose one with Settings > Port");
}

// Before, every stored line repainted the whole view. A pass of the worker now moves the rows
// already drawn and paints only the new ones; the picture stays that of the newest lines,
// through more lines than rows, a failing store and a resize.
TEST_F(Win32FrameTest, StoredLinesPaintOnlyTheirRowsAndTheViewShowsTheNewest) {
  SetTotal(400);
  ASSERT_TRUE(Open(1024));
  CAcquisitionStatus status = Started(400);
  m_pFrame->PostAcquisitionStatus(status);
  ASSERT_TRUE(Settle());
  const HWND hView = m_pFrame->View().Handle();
  EXPECT_NE(::GetWindowLongA(hView, GWL_STYLE) & WS_VSCROLL, 0);
  const int h = RowHeight(hView);
  ASSERT_GT(h, 0);
  CPaintProbe probe(hView);

  std::string strOverPainted;
  const auto passes = [&](int nPasses, int nMostNew) {
    for (int nPass = 0; nPass < nPasses; ++nPass) {
      const int nNew = 1 + nPass % nMostNew;
      ASSERT_TRUE(StorePass(nNew)) << "pass " << nPass;
      const int nRows = probe.TakePaintedRows();
      if (nRows > nNew * h && strOverPainted.empty()) {
        strOverPainted = std::to_string(nNew) + " lines painted " + std::to_string(nRows) +
                         " pixel rows of " + std::to_string(h) + " each";
      }
    }
  };
  passes(40, 12);
  EXPECT_EQ(strOverPainted, "");
  EXPECT_EQ(FirstRowUnlikeFreshPaint(), -1) << "after 40 passes";

  // More new lines than the view has rows.
  ASSERT_TRUE(StorePass(100));
  EXPECT_EQ(FirstRowUnlikeFreshPaint(), -1) << "after more lines than rows";

  // Storing fails: nothing more is stored and the last lines stay.
  const std::vector<std::uint32_t> before = Capture(hView);
  status = FailingStore();
  status.nStored = static_cast<std::uint64_t>(m_nTotal);
  m_pFrame->PostAcquisitionStatus(status);
  ASSERT_TRUE(
      PumpUntil([&] { return Texts().size() > 1 && StartsWith(Texts()[1], "Cannot store"); }));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(Capture(hView) == before) << "the lines went when storing failed";
  status.eKind = EKind::kStoreResumed;
  status.bStoring = true;
  status.strStoreWhy.clear();
  m_pFrame->PostAcquisitionStatus(status);
  ASSERT_TRUE(Settle());

  // A smaller frame: other rows, the top one cut elsewhere.
  ASSERT_TRUE(::SetWindowPos(m_pFrame->Handle(), nullptr, 0, 0, 700, 377,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  ASSERT_TRUE(Settle());
  (void)probe.TakePaintedRows();
  passes(20, 5);
  EXPECT_EQ(strOverPainted, "");
  EXPECT_EQ(FirstRowUnlikeFreshPaint(), -1) << "after a resize";
}

// Passes in quick succession give the count's pane a new text at most every half second (each
// one repaints the whole bar), and the last count shows once they end; a line after a quiet
// spell shows in the count at once.
TEST_F(Win32FrameTest, CountFollowsABurstOfPassesAtMostTwiceASecond) {
  SetTotal(10);
  ASSERT_TRUE(Open(1024));
  m_pFrame->PostAcquisitionStatus(Started(10));
  ASSERT_TRUE(Settle());
  HWND hBar = nullptr;
  (void)::EnumChildWindows(
      m_pFrame->Handle(),
      [](HWND hChild, LPARAM lParam) {
        char szClass[64] = {};
        (void)::GetClassNameA(hChild, szClass, sizeof(szClass));
        if (std::string_view(szClass) != STATUSCLASSNAMEA)
          return TRUE;
        *reinterpret_cast<HWND*>(lParam) = hChild;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&hBar));
  ASSERT_NE(hBar, nullptr);

  // After a quiet spell: at once, with the view.
  (void)PumpUntil([start = std::chrono::steady_clock::now()] {
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(600);
  });
  ASSERT_TRUE(StorePass(1));
  EXPECT_TRUE(HasText("11 lines stored"));

  CCountProbe probe(hBar);
  const auto start = std::chrono::steady_clock::now();
  constexpr int kPasses = 20;
  for (int nPass = 0; nPass < kPasses; ++nPass)
    ASSERT_TRUE(StorePass(3)) << "pass " << nPass;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(Settle());
  // One text per half second begun, and the last one.
  EXPECT_LE(probe.Counts(), elapsed.count() / 500 + 2)
      << kPasses << " passes in " << elapsed.count() << " ms";
  EXPECT_TRUE(HasText(std::to_string(11 + 3 * kPasses) + " lines stored"));
}

// The store's pane stands out as in the Qt window (bold, dark red), and every pane of the
// acquisition has its whole text as a tip, also where the pane shows it cut, at every width.
TEST_F(Win32FrameTest, StorePaneStandsOutAndEveryPaneTipsItsWholeText) {
  CAcquisitionStatus status = FailingStore();
  status.strPort = "\\\\.\\COM77-a-very-long-device-name-given-by-the-driver";
  ASSERT_TRUE(Open(800));
  m_pFrame->PostAcquisitionStatus(status);
  ASSERT_TRUE(PumpUntil([&] { return Texts().size() == 9; }));
  const CStatusPanes& panes = m_pFrame->StatusBar().Panes();
  const std::vector<std::string> wanted = {"",
                                           panes.Store().strTip,
                                           panes.Port().strTip,
                                           panes.File().strTip,
                                           panes.Count().strTip,
                                           "",
                                           "",
                                           "",
                                           ""};
  EXPECT_NE(panes.Port().strTip.find("COM77-a-very-long-device-name-given-by-the-driver"),
            std::string::npos);
  EXPECT_NE(Texts()[2], panes.Port().Whole());  // cut, so the tip is the only whole text
  EXPECT_EQ(m_pFrame->StatusBar().Tips(), wanted);

  EXPECT_TRUE(m_pFrame->StatusBar().IsPartOwnerDrawn(1));
  EXPECT_FALSE(m_pFrame->StatusBar().IsPartOwnerDrawn(2));
  EXPECT_TRUE(StartsWith(Texts()[1], "Cannot store"));
  const HWND hBar = ::GetDlgItem(m_pFrame->Handle(), ID_VIEW_STATUS_BAR);
  ASSERT_NE(hBar, nullptr);
  (void)::UpdateWindow(hBar);
  const auto darkRedPixels = [&](int nPart) {
    RECT rc{};
    (void)::SendMessageA(hBar, SB_GETRECT, static_cast<WPARAM>(nPart),
                         reinterpret_cast<LPARAM>(&rc));
    const std::vector<std::uint32_t> pixels = Capture(hBar, &rc);
    return std::count(pixels.begin(), pixels.end(), std::uint32_t{0xb00020});
  };
  EXPECT_GT(darkRedPixels(1), 20);
  EXPECT_EQ(darkRedPixels(2), 0);

  // The tips move with the parts.
  ASSERT_TRUE(::SetWindowPos(m_pFrame->Handle(), nullptr, 0, 0, 1400, 500,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  ASSERT_TRUE(PumpUntil([&] { return m_pFrame->StatusBar().Tips() == wanted; }));
}

// Log-off and shutdown end the process without a WM_CLOSE: the document is closed (settings
// saved) at WM_ENDSESSION, once, and a cancelled end changes nothing.
TEST_F(Win32FrameTest, SessionEndClosesTheDocumentOnce) {
  ASSERT_TRUE(Open(1024));
  EXPECT_EQ(::SendMessageA(m_pFrame->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  (void)::SendMessageA(m_pFrame->Handle(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_EQ(m_nClosed, 0);
  (void)::SendMessageA(m_pFrame->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(m_nClosed, 1);
  (void)::SendMessageA(m_pFrame->Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(m_nClosed, 1);
}
