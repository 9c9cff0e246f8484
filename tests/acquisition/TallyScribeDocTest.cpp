/*
 * Drives the document through whole sessions with fake ports, a fake clock, a recording listener
 * and a real temporary folder whose file system can be told to fail. A test sets the port and
 * folder in the fake settings, opens the document, sends bytes on a wire and waits until the
 * worker thread has reported lines or status events. It then checks the listener's record, the
 * files on disk and the document's counters. Because the worker runs on its own, each step waits
 * for an observable effect of the one before it, and the state shared with the worker is behind
 * locks or atomics.
 */
#include "acquisition/TallyScribeDoc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logstore/LogLine.h"
#include "tests/logstore/CFaultyFileSystem.h"
#include "tests/support/CFakeClock.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

// The wire of one fake device: what it has sent and not yet been read, and whether it is
// unplugged. Shared by the test and every device opened on it.
struct CFakeWire {
  std::mutex mx;
  std::condition_variable cv;
  std::deque<unsigned char> bytes;
  bool bUnplugged = false;
  bool bStuck = false;  // a read hangs in the driver until this is cleared
  int nHanging = 0;     // reads hanging now

  int Hanging() {
    std::lock_guard lock(mx);
    return nHanging;
  }
  std::size_t Pending() {
    std::lock_guard lock(mx);
    return bytes.size();
  }
  void SetStuck(bool bStuckNow) {
    {
      std::lock_guard lock(mx);
      bStuck = bStuckNow;
    }
    // Notified after the lock is released, so that a woken read can take the mutex at once.
    cv.notify_all();
  }

  void Send(const std::string& strBytes) {
    std::lock_guard lock(mx);
    bytes.insert(bytes.end(), strBytes.begin(), strBytes.end());
  }
};

class CFakeDevice final : public CSerialDevice {
 public:
  explicit CFakeDevice(std::shared_ptr<CFakeWire> pWire) : m_pWire(std::move(pWire)) {}

  bool GetQueueSize(std::size_t& nBytes) override {
    std::lock_guard lock(m_pWire->mx);
    if (m_pWire->bUnplugged) {
      // The device learns of the unplugging from a queue query, not from a read, and stays gone
      // from then on, even if a new wire is plugged in under the same name.
      m_bGone = true;
      return false;
    }
    nBytes = m_pWire->bytes.size();
    return true;
  }
  bool Read(unsigned char* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
    std::unique_lock lock(m_pWire->mx);
    // Counted before the wait, which releases the mutex, so Hanging() can see a blocked read; a
    // read that is not blocked goes through without releasing it and is never seen.
    ++m_pWire->nHanging;
    m_pWire->cv.wait(lock, [this] { return !m_pWire->bStuck; });
    --m_pWire->nHanging;
    nRead = 0;
    while (nRead < nBytes && !m_pWire->bytes.empty()) {
      pBuffer[nRead++] = m_pWire->bytes.front();
      m_pWire->bytes.pop_front();
    }
    // Handing over fewer bytes than asked for counts as a failed read, though the bytes delivered
    // are already off the wire.
    return nRead == nBytes;
  }
  bool IsGone() const override { return m_bGone; }
  bool ApplyLineSettings() override { return !m_bGone; }

 private:
  std::shared_ptr<CFakeWire> m_pWire;
  bool m_bGone = false;
};

// Ports by name; a name without a plugged-in wire opens nothing.
class CFakeOpener final : public CSerialPortOpener {
 public:
  std::shared_ptr<CFakeWire> Plug(const std::string& strName) {
    std::lock_guard lock(m_mx);
    // Each plugging makes a fresh wire, without leftover bytes or the unplugged mark. Devices
    // opened earlier keep the old wire through their own shared pointer.
    auto pWire = std::make_shared<CFakeWire>();
    m_wires[strName] = pWire;
    return pWire;
  }
  void Unplug(const std::string& strName) {
    std::lock_guard lock(m_mx);
    auto it = m_wires.find(strName);
    if (it == m_wires.end())
      return;
    std::lock_guard wireLock(it->second->mx);
    it->second->bUnplugged = true;
    m_wires.erase(it);
  }
  std::unique_ptr<CSerialDevice> Open(std::string_view strName, std::string& strWhy,
                                      EPortError& eError) override {
    std::lock_guard lock(m_mx);
    // Noted before the lookup, so failed attempts count too; the tests use this to see retries on
    // a port that is not there.
    m_opens.emplace_back(strName);
    auto it = m_wires.find(std::string(strName));
    if (it == m_wires.end()) {
      strWhy = "no such port";
      eError = EPortError::kNotFound;
      return nullptr;
    }
    eError = EPortError::kNone;
    return std::make_unique<CFakeDevice>(it->second);
  }
  std::vector<std::string> Opens() {
    std::lock_guard lock(m_mx);
    return m_opens;
  }

 private:
  std::mutex m_mx;
  std::map<std::string, std::shared_ptr<CFakeWire>> m_wires;
  std::vector<std::string> m_opens;
};

// Settings the tests change directly between calls to the document. The getters always succeed;
// just Save can be made to fail.
class CFakeApp final : public CDocSettingsSource {
 public:
  bool GetPort(std::string& strPort) override {
    strPort = m_strPort;
    return true;
  }
  bool GetFolder(std::string& strFolder) override {
    strFolder = m_strFolder;
    return true;
  }
  bool GetCompatOldVer(int& bCompatOldVer) override {
    bCompatOldVer = m_bCompatOldVer;
    return true;
  }
  bool Save() override {
    // Attempts are counted, whether or not they succeed.
    ++m_nSaves;
    return m_bSaveSucceeds;
  }

  std::string m_strPort;
  std::string m_strFolder;
  int m_bCompatOldVer = 0;
  bool m_bSaveSucceeds = true;
  int m_nSaves = 0;
};

// Keeps what the document reports, for the test thread to look at while the worker is still
// running; that is why the accessors lock and return copies.
class CRecordingListener final : public CDocListener {
 public:
  void OnLineStored(std::string_view strLine) override {
    std::lock_guard lock(m_mx);
    m_lines.emplace_back(strLine);
    if (m_pSyncs != nullptr)
      m_syncsAtLine.push_back(m_pSyncs->load());
  }
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override {
    std::lock_guard lock(m_mx);
    m_kinds.push_back(status.eKind);
    m_statuses.push_back(status);
    // What a view that repaints on the event shows.
    if (m_pShown != nullptr) {
      // The document is asked from inside the event, so the snapshot shows that very moment and
      // not what a later look would find.
      CShown shown{status.eKind, {}, 0};
      EXPECT_TRUE(m_pShown->GetRecentLines(100, shown.lines, shown.nTotal));
      m_shown.push_back(std::move(shown));
    }
  }
  void OnSaveFailed() override {
    std::lock_guard lock(m_mx);
    // True when no stop event has been recorded yet, which fixes the order of the two reports.
    m_bSaveFailedBeforeStop = std::find(m_kinds.begin(), m_kinds.end(),
                                        CAcquisitionStatus::EKind::kStopped) == m_kinds.end();
    ++m_nSaveFailures;
  }

  std::size_t LineCount() {
    std::lock_guard lock(m_mx);
    return m_lines.size();
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(m_mx);
    return m_lines;
  }
  bool Saw(CAcquisitionStatus::EKind eKind) {
    std::lock_guard lock(m_mx);
    return std::find(m_kinds.begin(), m_kinds.end(), eKind) != m_kinds.end();
  }
  std::size_t Count(CAcquisitionStatus::EKind eKind) {
    std::lock_guard lock(m_mx);
    return static_cast<std::size_t>(std::count(m_kinds.begin(), m_kinds.end(), eKind));
  }
  // The last event of that kind (a default one when there is none).
  CAcquisitionStatus Last(CAcquisitionStatus::EKind eKind) {
    std::lock_guard lock(m_mx);
    for (auto it = m_statuses.rbegin(); it != m_statuses.rend(); ++it) {
      if (it->eKind == eKind)
        return *it;
    }
    return {};
  }
  int SaveFailures() {
    std::lock_guard lock(m_mx);
    return m_nSaveFailures;
  }
  // An atomic of its own, without the mutex. Tests read it, wait until it has grown by a few, and
  // so know that the worker had time to do something it should not do.
  void OnWorkerAlive() override { m_nPasses.fetch_add(1); }
  int Passes() const { return m_nPasses.load(); }
  bool SaveFailedBeforeStop() {
    std::lock_guard lock(m_mx);
    return m_bSaveFailedBeforeStop;
  }
  // What the document shows at each event, as a view repainting on it would find it.
  struct CShown {
    CAcquisitionStatus::EKind eKind;
    std::vector<std::string> lines;
    unsigned nTotal;
  };
  // To be called before the document starts, since the pointer is set without the lock.
  void WatchShown(const TallyScribeDoc& doc) { m_pShown = &doc; }
  std::vector<CShown> Shown() {
    std::lock_guard lock(m_mx);
    return m_shown;
  }
  // Before the document starts: each line then notes how many syncs were done when it came.
  void WatchSyncs(const std::atomic<int>& nSyncs) { m_pSyncs = &nSyncs; }
  std::vector<int> SyncsAtLine() {
    std::lock_guard lock(m_mx);
    return m_syncsAtLine;
  }

 private:
  std::mutex m_mx;
  std::vector<std::string> m_lines;
  std::vector<CAcquisitionStatus::EKind> m_kinds;
  std::vector<CAcquisitionStatus> m_statuses;
  int m_nSaveFailures = 0;
  bool m_bSaveFailedBeforeStop = false;
  std::atomic<int> m_nPasses{0};
  const std::atomic<int>* m_pSyncs = nullptr;
  std::vector<int> m_syncsAtLine;
  const TallyScribeDoc* m_pShown = nullptr;
  std::vector<CShown> m_shown;
};

// A missing file counts as size 0, so a test can poll for a file that has not been created yet.
std::uintmax_t FileSize(const std::string& strPath) {
  std::error_code error;
  const auto nSize = std::filesystem::file_size(strPath, error);
  return error ? 0 : nSize;
}

// The real file system with faults a test can switch on, owned together.
struct CFaultyFileSystemOwner {
  std::unique_ptr<CFileSystem> pReal = CreateFileSystem();
  CFaultyFileSystem faulty{*pReal};
};

std::shared_ptr<CFaultyFileSystem> MakeFaultyFileSystem() {
  auto pOwner = std::make_shared<CFaultyFileSystemOwner>();
  // The returned pointer addresses the faulty file system but shares ownership of the whole owner,
  // so the real one beneath it lives as long as anyone holds the pointer.
  return std::shared_ptr<CFaultyFileSystem>(pOwner, &pOwner->faulty);
}

// The document is the last member, so the objects it is given are built before it and outlive it.
// The plain references next to the shared pointers are shorthand for the tests and have to be
// declared after the pointers they are taken from.
class TallyScribeDocTest : public ::testing::Test {
 protected:
  TallyScribeDocTest() : m_doc(m_app, m_listener, m_pOpener, m_pFileSystem, m_pClock) {
    m_app.m_strFolder = m_dir.Path();
  }

  // The fake clock reads 9 July 2024.
  std::string DayFile(const std::string& strFolder, bool bCompat = false) const {
    return strFolder + (bCompat ? "/CC20240709.CSV" : "/20240709.CSV");
  }

  CTempDir m_dir;
  std::shared_ptr<CFakeClock> m_pClock = std::make_shared<CFakeClock>();
  std::shared_ptr<CFakeOpener> m_pOpener = std::make_shared<CFakeOpener>();
  CFakeOpener& m_opener = *m_pOpener;
  std::shared_ptr<CFaultyFileSystem> m_pFileSystem = MakeFaultyFileSystem();
  CFaultyFileSystem& m_fileSystem = *m_pFileSystem;
  CFakeApp m_app;
  CRecordingListener m_listener;
  TallyScribeDoc m_doc;
};

// Nine bytes, logged as 1,23,AF,4,56: ':' becomes 'A', and the closing 'x' does not appear in the
// line.
const std::string kFrame = "123:F456x";

TEST_F(TallyScribeDocTest, StoresEachFrameAndTellsTheListenerInOrder) {
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  ASSERT_TRUE(m_doc.HasWorker());
  // The start hand-over has prepared today's file before OnNewDocument returned.
  EXPECT_TRUE(std::filesystem::exists(DayFile(m_dir.Path())));

  // The bytes are 9 + 10 + 8 = 27, and the frame borders do not follow the pieces: the '0' that
  // ends the second piece begins the third frame, "0123:F456".
  pWire->Send(kFrame + "ABC<=?7890" + kFrame.substr(0, 8));  // three frames
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 3; }));
  const auto lines = m_listener.Lines();
  EXPECT_EQ(lines[0], "2024/07/09,06:05:04,1,23,AF,4,56");
  // In "ABC<=?789" the fourth and fifth bytes are hex digits, so '<' and '=' become C and D, while
  // the '?' in sixth place is copied as it is.
  EXPECT_EQ(lines[1], "2024/07/09,06:05:04,A,BC,CD,?,78");
  // A record is the 32 characters of the line and two more bytes, 34 in all.
  EXPECT_EQ(FileSize(DayFile(m_dir.Path())), 3u * 34u);

  std::vector<std::string> recent;
  unsigned nTotal = 0;
  // Two of the three lines are asked for: the latest two come back, oldest first, while the total
  // still counts all three.
  ASSERT_TRUE(m_doc.GetRecentLines(2, recent, nTotal));
  EXPECT_EQ(nTotal, 3u);
  EXPECT_EQ(recent, std::vector<std::string>(lines.begin() + 1, lines.end()));

  m_doc.OnCloseDocument();
  EXPECT_EQ(m_app.m_nSaves, 1);
  EXPECT_TRUE(m_listener.Saw(CAcquisitionStatus::EKind::kStopped));
}

TEST_F(TallyScribeDocTest, FolderAndNamingChangeSendTheNextLineToTheNewFile) {
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  pWire->Send(kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 1; }));

  // The port stays open: a device that sends on loses no byte at the change.
  CTempDir second;
  m_app.m_strFolder = second.Path();
  m_app.m_bCompatOldVer = 1;
  m_doc.ApplySettings();
  // The event is reported although the port was not opened again, as the list of opens below
  // confirms. Waiting for it makes sure the new settings are in force before the next frame is
  // sent.
  ASSERT_TRUE(WaitFor([&] { return m_listener.Saw(CAcquisitionStatus::EKind::kPortOpened); }));
  pWire->Send(kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 2; }));
  EXPECT_EQ(m_opener.Opens(), std::vector<std::string>{"A"});

  // One record in each file: the first frame stayed in the old folder, and the second went to the
  // new folder under the other naming.
  EXPECT_EQ(FileSize(DayFile(m_dir.Path())), 34u);
  EXPECT_EQ(FileSize(DayFile(second.Path(), true)), 34u);
  m_doc.OnCloseDocument();
}

TEST_F(TallyScribeDocTest, PortChangeOpensTheNewPort) {
  m_opener.Plug("A");
  auto pWireB = m_opener.Plug("B");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  m_app.m_strPort = "B";
  m_doc.ApplySettings();
  // The second open shows that the change has been taken up; the worker may do so some time after
  // ApplySettings has returned.
  ASSERT_TRUE(WaitFor([&] { return m_opener.Opens().size() == 2; }));
  EXPECT_EQ(m_opener.Opens(), (std::vector<std::string>{"A", "B"}));
  pWireB->Send(kFrame);
  EXPECT_TRUE(WaitFor([&] { return m_listener.LineCount() == 1; }));
  m_doc.OnCloseDocument();
}

TEST_F(TallyScribeDocTest, SecondNewDocumentReconfiguresTheRunningWorker) {
  m_opener.Plug("A");
  auto pWireB = m_opener.Plug("B");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  m_app.m_strPort = "B";
  // The document is opened again without a close in between, so this call has to hand the new port
  // to the worker that already runs.
  ASSERT_TRUE(m_doc.OnNewDocument());
  ASSERT_TRUE(WaitFor([&] { return m_opener.Opens().size() == 2; }));
  pWireB->Send(kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 1; }));
  // One worker only: one start reported, and B was opened by a reconfiguration, not a start.
  EXPECT_TRUE(m_listener.Saw(CAcquisitionStatus::EKind::kPortOpened));
  EXPECT_EQ(m_opener.Opens().size(), 2u);
  m_doc.OnCloseDocument();
}

TEST_F(TallyScribeDocTest, LatestOfManyQuickChangesIsTakenUp) {
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  CTempDir other;
  CTempDir last;
  // The loop alternates between two folders and never names the third, so a file in that one can
  // only come from the final change.
  for (int i = 0; i < 200; ++i) {
    m_app.m_strFolder = (i % 2 == 0) ? other.Path() : m_dir.Path();
    m_app.m_bCompatOldVer = i % 2;
    m_doc.ApplySettings();
  }
  m_app.m_strFolder = last.Path();
  m_app.m_bCompatOldVer = 1;
  m_doc.ApplySettings();
  // Frames keep coming; if the last change were lost, none would ever reach its folder.
  EXPECT_TRUE(WaitFor([&] {
    if (FileSize(DayFile(last.Path(), true)) > 0)
      return true;
    // The condition feeds the worker itself: each check that finds the file still empty sends one
    // more frame, so the test does not depend on when the change is taken up.
    pWire->Send(kFrame);
    return false;
  }));
  m_doc.OnCloseDocument();
}

TEST_F(TallyScribeDocTest, VanishedDeviceIsReopenedWhenItReturns) {
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  pWire->Send(kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 1; }));

  m_opener.Unplug("A");
  // The loss has to be noticed before the port comes back. The new frame goes out on the new wire,
  // because the old one stays unplugged for good.
  ASSERT_TRUE(WaitFor([&] { return m_listener.Saw(CAcquisitionStatus::EKind::kPortLost); }));
  auto pNewWire = m_opener.Plug("A");
  pNewWire->Send(kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 2; }));
  EXPECT_TRUE(m_listener.Saw(CAcquisitionStatus::EKind::kPortOpened));
  EXPECT_EQ(m_doc.GetCounters().nPortLosses, 1u);
  m_doc.OnCloseDocument();
}

TEST_F(TallyScribeDocTest, WithoutPortTheWorkerIdlesAndStops) {
  m_app.m_strPort = "";
  ASSERT_TRUE(m_doc.OnNewDocument());
  EXPECT_TRUE(m_doc.HasWorker());
  EXPECT_TRUE(m_opener.Opens().empty());  // an empty name opens nothing at the start
  m_doc.OnCloseDocument();
  EXPECT_FALSE(m_doc.HasWorker());
  EXPECT_TRUE(m_listener.Saw(CAcquisitionStatus::EKind::kStopped));
}

TEST_F(TallyScribeDocTest, MissingPortIsOpenedWhenItAppearsToldOncePerReason) {
  using EKind = CAcquisitionStatus::EKind;
  m_app.m_strPort = "A";  // not plugged in
  ASSERT_TRUE(m_doc.OnNewDocument());
  EXPECT_TRUE(m_doc.HasWorker());
  const CAcquisitionStatus started = m_listener.Last(EKind::kStarted);
  EXPECT_EQ(started.ePort, CAcquisitionStatus::EPortState::kCannotOpen);
  EXPECT_EQ(started.strWhy, "no such port");
  // Tried again at every idle pass, and told no more while the reason stays the same.
  ASSERT_TRUE(WaitFor([&] { return m_opener.Opens().size() >= 3; }));
  // The start event already carried the reason, so repeated failures for the same reason must not
  // produce an event of their own.
  EXPECT_EQ(m_listener.Count(EKind::kNoPort), 0u);

  auto pWire = m_opener.Plug("A");
  ASSERT_TRUE(WaitFor([&] { return m_listener.Saw(EKind::kPortOpened); }));
  EXPECT_EQ(m_listener.Last(EKind::kPortOpened).ePort, CAcquisitionStatus::EPortState::kOpen);
  pWire->Send(kFrame);
  EXPECT_TRUE(WaitFor([&] { return m_listener.LineCount() == 1; }));
  m_doc.OnCloseDocument();
}

TEST_F(TallyScribeDocTest, StoreFailureIsToldOnceAndItsEndAsSoonAsStoringWorks) {
  using EKind = CAcquisitionStatus::EKind;
  const std::string strFolder = m_dir.Path() + "/later";
  m_app.m_strFolder = strFolder;
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  // A folder that does not exist does not keep the document from opening; the start event says
  // that nothing can be stored and names the folder.
  ASSERT_TRUE(m_doc.OnNewDocument());
  const CAcquisitionStatus started = m_listener.Last(EKind::kStarted);
  EXPECT_FALSE(started.bStoring);
  EXPECT_NE(started.strStoreWhy.find(strFolder), std::string::npos) << started.strStoreWhy;

  pWire->Send(kFrame + kFrame + kFrame);  // none can be stored
  ASSERT_TRUE(WaitFor([&] { return pWire->Pending() == 0; }));
  EXPECT_EQ(m_listener.Count(EKind::kStoreFailed), 0u);  // told with the start already

  std::filesystem::create_directory(strFolder);
  // No further frame is sent before this wait, so the recovery has to be found without one.
  ASSERT_TRUE(WaitFor([&] { return m_listener.Saw(EKind::kStoreResumed); }));
  EXPECT_EQ(m_listener.Last(EKind::kStoreResumed).strFile, DayFile(strFolder));
  pWire->Send(kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 1; }));

  // Taken away again while frames come: told once, however many frames are dropped.
  std::filesystem::remove_all(strFolder);
  pWire->Send(kFrame + kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.Saw(EKind::kStoreFailed); }));
  pWire->Send(kFrame + kFrame);
  ASSERT_TRUE(WaitFor([&] { return pWire->Pending() == 0; }));
  EXPECT_EQ(m_listener.Count(EKind::kStoreFailed), 1u);
  EXPECT_FALSE(m_listener.Last(EKind::kStoreFailed).bStoring);

  m_doc.OnCloseDocument();
  const CAcquisitionStatus stopped = m_listener.Last(EKind::kStopped);
  EXPECT_EQ(stopped.nStored, 1u);
  // Seven are 3 before the folder existed and 2 + 2 after it was removed; the one frame in between
  // was stored.
  EXPECT_EQ(stopped.nNotStored, 7u);
  // Every one of them for the folder that is not there, the count for the metrics.
  const CAcquisitionCounters counters = m_doc.GetCounters();
  const EStoreFailure eNoFolder = EStoreFailure::kNoFolder;
  EXPECT_EQ(counters.nNotStoredBy[static_cast<std::size_t>(eNoFolder)], 7u);
  EXPECT_EQ(counters.nNotStored, 7u);
}

// Each pass that stored lines syncs once, before it announces them; an idle pass touches
// nothing.
TEST_F(TallyScribeDocTest, LinesAreAnnouncedAfterOneSyncPerPassAndIdlePassesSyncNothing) {
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  m_listener.WatchSyncs(m_fileSystem.m_nSyncs);
  ASSERT_TRUE(m_doc.OnNewDocument());
  // Five idle passes go by before the counts are checked, so a sync made on every pass would have
  // shown.
  int nPasses = m_listener.Passes();
  ASSERT_TRUE(WaitFor([&] { return m_listener.Passes() >= nPasses + 5; }));
  EXPECT_EQ(m_fileSystem.m_nSyncs + m_fileSystem.m_nFolderSyncs, 0);

  // The three frames are put on the wire in one step, so a single pass finds them all. One sync
  // must cover them, and each of the three lines then notes a count of 1.
  pWire->Send(kFrame + kFrame + kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 3; }));
  EXPECT_EQ(m_listener.SyncsAtLine(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(m_fileSystem.m_nSyncs, 1);
  EXPECT_EQ(m_fileSystem.m_nFolderSyncs, 1);  // the file was made at the start
  nPasses = m_listener.Passes();
  ASSERT_TRUE(WaitFor([&] { return m_listener.Passes() >= nPasses + 5; }));
  EXPECT_EQ(m_fileSystem.m_nSyncs, 1);
  EXPECT_EQ(m_fileSystem.m_nFolderSyncs, 1);
}

// A failed sync is a store failure: its lines are never announced or counted as stored, the
// failure is told once with them, and logging goes on with the next pass.
TEST_F(TallyScribeDocTest, FailedSyncIsToldAndItsLinesAreNeverAnnounced) {
  using EKind = CAcquisitionStatus::EKind;
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  // Switched on before the frames are sent, so that the first pass that stores anything already
  // fails to sync.
  m_fileSystem.m_bFailSync = true;
  pWire->Send(kFrame + kFrame + kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.Saw(EKind::kStoreFailed); }));
  const CAcquisitionStatus failed = m_listener.Last(EKind::kStoreFailed);
  EXPECT_EQ(failed.nUnsyncedLines, 3u);
  EXPECT_EQ(failed.nSyncFailed, 3u);
  EXPECT_FALSE(failed.bStoring);
  EXPECT_EQ(failed.strWhy,
            "cannot store in " + DayFile(m_dir.Path()) + ": sync failed: Input/output error");
  EXPECT_EQ(m_listener.LineCount(), 0u);
  EXPECT_EQ(m_doc.GetCounters().nLastStoredMs, 0);  // nothing stored yet
  // A file that opens again is no recovery; only lines that reach the disk are.
  int nPasses = m_listener.Passes();
  // The fault is still on during these passes, and no new lines come to be synced, so storing must
  // not be reported as resumed.
  ASSERT_TRUE(WaitFor([&] { return m_listener.Passes() >= nPasses + 3; }));
  EXPECT_FALSE(m_listener.Saw(EKind::kStoreResumed));

  m_fileSystem.m_bFailSync = false;
  pWire->Send(kFrame + kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 2; }));
  EXPECT_EQ(m_listener.Count(EKind::kStoreFailed), 1u);
  EXPECT_EQ(m_listener.Count(EKind::kStoreResumed), 1u);
  EXPECT_EQ(m_listener.Last(EKind::kStoreResumed).nStored, 0u);  // told before its lines
  m_doc.OnCloseDocument();
  const CAcquisitionStatus stopped = m_listener.Last(EKind::kStopped);
  EXPECT_EQ(stopped.nStored, 2u);
  EXPECT_EQ(stopped.nSyncFailed, 3u);
  // Lines whose sync failed have a count of their own and are not part of nNotStored: of five
  // frames, 2 are stored, 3 failed to sync and 0 were not stored.
  EXPECT_EQ(stopped.nNotStored, 0u);
  // Both passes' syncs are timed, the failed one too; the last stored line is of now.
  const CAcquisitionCounters counters = m_doc.GetCounters();
  std::uint64_t nSyncs = 0;
  // The counts are added up over all their slots, since the test cannot know how long a sync
  // takes. One pass had three frames and the other two, which makes two syncs.
  for (const std::uint64_t nCount : counters.syncs.nCounts)
    nSyncs += nCount;
  EXPECT_EQ(nSyncs, 2u);
  // Compared with the real system clock, not the fake one that dates the lines; the minute of
  // slack allows for a slow run.
  const auto nNowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_GT(counters.nLastStoredMs, nNowMs - 60'000);
  EXPECT_LE(counters.nLastStoredMs, nNowMs);
}

// The window shows only lines on the disk: lines whose sync failed are neither listed nor
// counted, at the failure's event or later.
TEST_F(TallyScribeDocTest, LinesWhoseSyncFailedAreNeverShown) {
  using EKind = CAcquisitionStatus::EKind;
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  m_listener.WatchShown(m_doc);
  ASSERT_TRUE(m_doc.OnNewDocument());
  pWire->Send(kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 1; }));
  m_fileSystem.m_bFailSync = true;
  pWire->Send(kFrame + kFrame + kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.Saw(EKind::kStoreFailed); }));
  const int nPasses = m_listener.Passes();
  // A few more passes are awaited so that lines published late, after the failure's event, would
  // be caught as well.
  ASSERT_TRUE(WaitFor([&] { return m_listener.Passes() >= nPasses + 3; }));
  const auto shown = [&] {
    std::vector<std::string> lines;
    unsigned nTotal = 0;
    EXPECT_TRUE(m_doc.GetRecentLines(100, lines, nTotal));
    return std::make_pair(lines.size(), nTotal);
  };
  EXPECT_EQ(shown(), std::make_pair(std::size_t{1}, 1u)) << "passes after the failure";
  // The snapshots taken at the events are checked apart from the present state, because a line
  // shown at the failure and withdrawn afterwards would be gone by now.
  for (const auto& at : m_listener.Shown()) {
    if (at.eKind == EKind::kStoreFailed) {
      EXPECT_EQ(at.lines.size(), 1u) << "at the failure's event";
      EXPECT_EQ(at.nTotal, 1u) << "at the failure's event";
    }
  }

  m_fileSystem.m_bFailSync = false;
  pWire->Send(kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 2; }));
  EXPECT_EQ(shown(), std::make_pair(std::size_t{2}, 2u));
  m_doc.OnCloseDocument();
  // The file holds 1 + 3 + 1 records: the three lines whose sync failed were written and are not
  // taken out again, though the view never counts them.
  EXPECT_EQ(FileSize(DayFile(m_dir.Path())), 5 * kRecordSize) << "written, if not vouched for";
}

// A new folder the store refuses leaves the one in force, and what is told names that one and
// why the new one was refused, never the refused one as if it were in use.
TEST_F(TallyScribeDocTest, RefusedFolderAtAReconfigurationIsToldAndTheOldOneStays) {
  using EKind = CAcquisitionStatus::EKind;
  const struct {
    const char* pszName;
    std::string strFolder;
    std::string strWhy;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"too long", std::string(300, 'd'), "it is too long (300 characters, at most 259)"},
  };
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  std::size_t nLines = 0;
  for (const auto& c : cases) {
    // Both cases raise the same kind of event, so the count from before the change tells the new
    // notice from that of the previous case.
    const std::size_t nNotices = m_listener.Count(EKind::kStoreNotice);
    m_app.m_strFolder = c.strFolder;
    m_doc.ApplySettings();
    ASSERT_TRUE(WaitFor([&] { return m_listener.Count(EKind::kStoreNotice) > nNotices; }))
        << c.pszName;
    EXPECT_EQ(m_listener.Last(EKind::kStoreNotice).strWhy,
              "cannot log to the output folder \"" + c.strFolder + "\": " + c.strWhy +
                  "; the folder " + m_dir.Path() + " stays in force")
        << c.pszName;
    ASSERT_TRUE(WaitFor([&] { return m_listener.Saw(EKind::kPortOpened); })) << c.pszName;
    EXPECT_EQ(m_listener.Last(EKind::kPortOpened).strFolder, m_dir.Path()) << c.pszName;
    pWire->Send(kFrame);
    ++nLines;
    ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == nLines; })) << c.pszName;
    // The file in the first folder grows by one record per case, which proves that the refused
    // folder was not taken up.
    EXPECT_EQ(FileSize(DayFile(m_dir.Path())), nLines * 34u) << c.pszName;
  }
}

TEST_F(TallyScribeDocTest, ANewDayIsTakenUpWithoutWaitingForAFrame) {
  using EKind = CAcquisitionStatus::EKind;
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  pWire->Send(kFrame);
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() == 1; }));

  // Just the clock moves, to one second past midnight; no frame is sent, so the worker has to
  // notice the new date by itself.
  m_pClock->Set(CLocalTime{2024, 7, 10, 0, 0, 1});
  ASSERT_TRUE(WaitFor([&] { return m_listener.Saw(EKind::kDayFile); }));
  EXPECT_EQ(m_listener.Last(EKind::kDayFile).strFile, m_dir.Path() + "/20240710.CSV");
  std::vector<std::string> recent;
  // Starts at 99 so that the check for 0 below proves the call wrote the total.
  unsigned nTotal = 99;
  ASSERT_TRUE(m_doc.GetRecentLines(10, recent, nTotal));
  EXPECT_TRUE(recent.empty());  // yesterday's lines have left the view
  EXPECT_EQ(nTotal, 0u);
  m_doc.OnCloseDocument();
}

TEST_F(TallyScribeDocTest, WorkerLeftBehindByTheCloseKeepsWhatItUses) {
  // This test uses an opener and a document of its own, not the fixture's, which keeps its opener
  // alive until the test ends and would hide when the worker lets go.
  auto pOpener = std::make_shared<CFakeOpener>();
  auto pWire = pOpener->Plug("A");
  m_app.m_strPort = "A";
  auto pDoc = std::make_unique<TallyScribeDoc>(m_app, m_listener, pOpener, CreateFileSystem(),
                                               std::make_shared<CFakeClock>());
  ASSERT_TRUE(pDoc->OnNewDocument());
  // Set before the frame is sent, otherwise the read could go through before it is told to hang.
  pWire->SetStuck(true);
  pWire->Send(kFrame);  // the worker's next read hangs in the "driver"
  ASSERT_TRUE(WaitFor([&] { return pWire->Hanging() == 1; }));
  pDoc->OnCloseDocument();  // gives up on the worker after its bound
  pDoc.reset();
  // A weak pointer watches the opener without keeping it alive. With the document destroyed and
  // the test's own pointer reset, the worker is the one holder left, so expiry marks its end.
  const std::weak_ptr<CFakeOpener> wpOpener = pOpener;
  pOpener.reset();
  EXPECT_FALSE(wpOpener.expired());  // the worker still holds what it uses
  pWire->SetStuck(false);            // it finishes its read, finds the stop and ends
  EXPECT_TRUE(WaitFor([&] { return wpOpener.expired(); }));
}

TEST_F(TallyScribeDocTest, CloseEndsAWorkerWhoseLinesNobodyConsumes) {
  auto pWire = m_opener.Plug("A");
  m_app.m_strPort = "A";
  ASSERT_TRUE(m_doc.OnNewDocument());
  std::atomic<bool> bFeeding{true};
  // The feeder sends three frames about every millisecond from a thread of its own, so the worker
  // may find new input at each pass and must still notice the stop.
  std::thread feeder([&] {
    while (bFeeding) {
      pWire->Send(kFrame + kFrame + kFrame);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(WaitFor([&] { return m_listener.LineCount() > 10; }));
  m_doc.OnCloseDocument();  // returns while frames keep coming
  EXPECT_FALSE(m_doc.HasWorker());
  bFeeding = false;
  feeder.join();
  // No remainder means that the close did not cut a record in half, however many were written.
  EXPECT_EQ(FileSize(DayFile(m_dir.Path())) % 34u, 0u);
}

TEST_F(TallyScribeDocTest, FailedSaveIsReportedBeforeTheWorkerStops) {
  m_app.m_bSaveSucceeds = false;
  // No port is set in this test; the worker runs all the same, so there is a stop for the failed
  // save to come before.
  ASSERT_TRUE(m_doc.OnNewDocument());
  m_doc.OnCloseDocument();
  EXPECT_EQ(m_listener.SaveFailures(), 1);
  EXPECT_TRUE(m_listener.SaveFailedBeforeStop());
}

TEST_F(TallyScribeDocTest, EmptyFolderFailsWithoutAWorker) {
  m_app.m_strFolder = "";
  // An empty folder makes opening fail outright, unlike a folder name that is too long, which the
  // next test covers.
  EXPECT_FALSE(m_doc.OnNewDocument());
  EXPECT_FALSE(m_doc.HasWorker());
}

TEST_F(TallyScribeDocTest, FolderTheStoreRefusesOpensTheDocumentWithoutAcquisition) {
  m_opener.Plug("A");
  m_app.m_strPort = "A";
  // At 260 characters the name is one over the limit of 259 that the store states when it refuses
  // a folder.
  m_app.m_strFolder = std::string(260, 'd');
  // The document counts as open although acquisition could not start: the failure is reported as
  // an event, and the view can still be asked and is empty.
  EXPECT_TRUE(m_doc.OnNewDocument());
  EXPECT_FALSE(m_doc.HasWorker());
  EXPECT_TRUE(m_listener.Saw(CAcquisitionStatus::EKind::kStartFailed));
  std::vector<std::string> recent;
  unsigned nTotal = 99;
  EXPECT_TRUE(m_doc.GetRecentLines(10, recent, nTotal));
  EXPECT_TRUE(recent.empty());
  EXPECT_EQ(nTotal, 0u);
  m_doc.OnCloseDocument();  // no worker to stop; the settings are still saved
  EXPECT_EQ(m_app.m_nSaves, 1);
}

}  // namespace
