// The document on the real Windows file system and a real COM port: the day file is flushed
// once per pass that stored lines, before they are announced, and never while idle.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "acquisition/TallyScribeDoc.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SerialDevice.h"
#include "tests/logstore/CFaultyFileSystem.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"
#include "tests/win32/CComPortFixture.h"

namespace {

using EKind = CAcquisitionStatus::EKind;

// Gives the document the test port and the test's own folder; every call succeeds, so a failure
// seen in a test does not come from the settings.
class CSettings final : public CDocSettingsSource {
 public:
  explicit CSettings(std::string strFolder) : m_strFolder(std::move(strFolder)) {}
  bool GetPort(std::string& strPort) override {
    strPort = CComPortFixture::PortName();
    return true;
  }
  bool GetFolder(std::string& strFolder) override {
    strFolder = m_strFolder;
    return true;
  }
  bool GetCompatOldVer(int& bCompatOldVer) override {
    bCompatOldVer = 0;
    return true;
  }
  bool Save() override { return true; }

 private:
  std::string m_strFolder;
};

// Which pass announced each line, and the store's failures.
class CPassListener final : public CDocListener {
 public:
  void OnLineStored(std::string_view) override {
    std::lock_guard lock(m_mx);
    ++m_nLines;
    // The pass number is the count of OnWorkerAlive calls so far. Three lines announced after the
    // 7th call insert 7 three times, and the set counts them as one pass.
    m_passesWithLines.insert(m_nPasses.load());
  }
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override {
    std::lock_guard lock(m_mx);
    // Other statuses are dropped, so a later one cannot wipe out the failure a test is waiting
    // for.
    if (status.eKind == EKind::kStoreFailed)
      m_lastFailure = status;
  }
  void OnSaveFailed() override {}
  void OnWorkerAlive() override { m_nPasses.fetch_add(1); }

  int Passes() const { return m_nPasses.load(); }
  int Lines() {
    std::lock_guard lock(m_mx);
    return m_nLines;
  }
  int PassesWithLines() {
    std::lock_guard lock(m_mx);
    return static_cast<int>(m_passesWithLines.size());
  }
  CAcquisitionStatus LastFailure() {
    std::lock_guard lock(m_mx);
    return m_lastFailure;
  }

 private:
  // Atomic because Passes() reads it without the lock; m_mx guards the fields below it.
  std::atomic<int> m_nPasses{0};
  std::mutex m_mx;
  int m_nLines = 0;
  std::set<int> m_passesWithLines;
  CAcquisitionStatus m_lastFailure;
};

// The counting file system refers to the real one, so pReal must stay declared first: it is then
// made before counting and destroyed after it.
struct CFileSystems {
  std::unique_ptr<CFileSystem> pReal = CreateFileSystem();
  CFaultyFileSystem counting{*pReal};
};

class Win32DurableStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CComPortFixture::PortName().empty()) << "run through ctest: TS_TEST_COM_PTY unset";
    ASSERT_TRUE(m_device.IsOpen()) << "cannot open " << CComPortFixture::DevicePath();
    ASSERT_TRUE(m_doc.OnNewDocument());
    ASSERT_TRUE(m_doc.HasWorker());
  }
  void TearDown() override { m_doc.OnCloseDocument(); }

  void WaitPasses(int nPasses) {
    // Counts from now, not from the start: called at pass 12, WaitPasses(5) returns once pass 17
    // is reached.
    const int nFrom = m_listener.Passes();
    ASSERT_TRUE(WaitFor([&] { return m_listener.Passes() >= nFrom + nPasses; }));
  }

  // The order of these members matters: each is built from ones above it, and m_doc, declared
  // last, is destroyed first. The file system it gets points at counting but shares ownership of
  // the whole CFileSystems, which keeps the real one alive as well.
  CTempDir m_dir;
  CSettings m_settings{m_dir.Path()};
  CPassListener m_listener;
  std::shared_ptr<CFileSystems> m_pFileSystems = std::make_shared<CFileSystems>();
  CFaultyFileSystem& m_fileSystem = m_pFileSystems->counting;
  CDeviceWriter m_device;
  TallyScribeDoc m_doc{m_settings, m_listener,
                       std::shared_ptr<CSerialPortOpener>(CreateSerialPortOpener()),
                       std::shared_ptr<CFileSystem>(m_pFileSystems, &m_pFileSystems->counting),
                       std::shared_ptr<const CClock>(CreateSystemClock())};
};

TEST_F(Win32DurableStoreTest, FlushesOncePerPassThatStoredLinesAndNeverWhenIdle) {
  WaitPasses(5);
  EXPECT_EQ(m_fileSystem.m_nSyncs, 0) << "idle";

  for (int nBurst = 1; nBurst <= 3; ++nBurst) {
    // 27 digits make three lines of nine. Waiting for 3, 6 and then 9 lines keeps a burst from
    // being sent before the one ahead of it is announced.
    ASSERT_TRUE(m_device.Send("123456789123456789123456789"));
    ASSERT_TRUE(WaitFor([&] { return m_listener.Lines() == 3 * nBurst; }));
  }
  // Each pass that announced lines flushed exactly once before it did.
  EXPECT_EQ(m_fileSystem.m_nSyncs, m_listener.PassesWithLines());
  // A lower bound only, since a burst may arrive split over several passes.
  EXPECT_GE(m_fileSystem.m_nSyncs, 3);
  const int nSyncs = m_fileSystem.m_nSyncs;
  WaitPasses(5);
  EXPECT_EQ(m_fileSystem.m_nSyncs, nSyncs) << "idle again";
}

TEST_F(Win32DurableStoreTest, FailedFlushIsToldAndItsLinesAreNeverAnnounced) {
  m_fileSystem.m_bFailSync = true;
  ASSERT_TRUE(m_device.Send("123456789"));
  // Waits for the failure status, because the line count stays at 0 here and cannot show that the
  // pass is over.
  ASSERT_TRUE(WaitFor([&] { return m_listener.LastFailure().nUnsyncedLines > 0; }));
  EXPECT_EQ(m_listener.LastFailure().nSyncFailed, 1u);
  EXPECT_EQ(m_listener.Lines(), 0);

  m_fileSystem.m_bFailSync = false;
  ASSERT_TRUE(m_device.Send("123456789"));
  // One line, not two: the new record is announced, while the one whose flush failed is not made
  // up for later.
  ASSERT_TRUE(WaitFor([&] { return m_listener.Lines() == 1; }));
}

}  // namespace
