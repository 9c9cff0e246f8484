// The Win32 frame's status bar under Wine (on a virtual X screen): the same panes and texts as
// the Qt window, from the same description of the acquisition.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/TallyScribeDoc.h"
#include "app/CPlatform.h"
#include "app/win32/CWin32MainFrame.h"

namespace {

using EKind = CAcquisitionStatus::EKind;
using EPortState = CAcquisitionStatus::EPortState;

class CNoSettings : public CDocSettingsSource {
 public:
  bool GetPort(std::string&) override { return false; }
  bool GetFolder(std::string&) override { return false; }
  bool GetCompatOldVer(int&) override { return false; }
  bool Save() override { return true; }
};

class CNoListener : public CDocListener {
 public:
  void OnLineStored(std::string_view) override {}
  void OnAcquisitionStatus(const CAcquisitionStatus&) override {}
  void OnSaveFailed() override {}
};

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

class Win32FrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_BAR_CLASSES | ICC_STANDARD_CLASSES;
    (void)::InitCommonControlsEx(&controls);
    ASSERT_TRUE(CWin32MainFrame::Register(::GetModuleHandleA(nullptr)));
  }
  void TearDown() override { m_pFrame.reset(); }

  // A new frame, placed nWidth wide (a shown window keeps its size under Wine without a
  // window manager).
  bool Open(int nWidth) {
    m_pFrame.reset();
    m_pFrame = std::make_unique<CWin32MainFrame>(
        m_doc, [](UINT) {}, [this] { ++m_nClosed; });
    if (!m_pFrame->Create(::GetModuleHandleA(nullptr)))
      return false;
    m_pFrame->ShowPlaced(nWidth, 500);
    return true;
  }
  std::vector<std::string> Texts() const { return m_pFrame->StatusTexts(); }

  CPlatform m_platform;
  CNoSettings m_settings;
  CNoListener m_listener;
  TallyScribeDoc m_doc{m_settings, m_listener, m_platform.pPortOpener, m_platform.pFileSystem,
                       m_platform.pClock};
  std::unique_ptr<CWin32MainFrame> m_pFrame;
  int m_nClosed = 0;
};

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
  EXPECT_TRUE(StartsWith(texts[1], "Cannot store: the disk is full - C:\\")) << texts[1];
  EXPECT_TRUE(StartsWith(texts[2], "Lost, waiting for it: port C")) << texts[2];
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
