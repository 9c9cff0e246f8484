/*
 * Exercises the main frame from outside: menus, accelerators, status bar, acquisition panes,
 * repaints and closing. Every test function and data row gets its own line source, printer and
 * frame. Tests feed the frame in two ways: they set lines on the fake source and call
 * NotifyLineStored, or they send a whole status with NotifyAcquisitionStatus, in some cases from a
 * worker thread. The effects appear once the main thread handles its events, so the checks that
 * follow a notice wait with the QTRY macros.
 */
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <atomic>
#include <thread>

#include "app/qt/CAcquisitionPanes.h"
#include "app/qt/CMainFrame.h"
#include "app/qt/TallyScribeView.h"
#include "tests/app/qt/TestSuites.h"
#include "tests/support/CFakeLineSource.h"

namespace {

// Counts the events of one type that reach an object.
class CEventCounter : public QObject {
 public:
  // Counts for whatever object it is installed on, and one counter may watch several. Installing
  // gives no ownership; Qt drops the filter when the counter is destroyed, so a local counter may
  // go before the frame does.
  explicit CEventCounter(QEvent::Type eType) : m_eType(eType) {}
  int Count() const { return m_nCount; }
  void Reset() { m_nCount = 0; }

 protected:
  bool eventFilter(QObject*, QEvent* pEvent) override {
    if (pEvent->type() == m_eType)
      ++m_nCount;
    // False lets the event travel on to its object. True would swallow it, and the paints being
    // counted would never happen.
    return false;
  }

 private:
  QEvent::Type m_eType;
  // A plain int is enough: Qt calls a filter in the thread of the watched object, which is the
  // main thread here even when a worker sent the notice.
  int m_nCount = 0;
};

using EKind = CAcquisitionStatus::EKind;
using EPortState = CAcquisitionStatus::EPortState;

// A made-up event as the document sends it: the whole picture in each.
CAcquisitionStatus Status(EKind eKind, EPortState ePort, const char* pszPort,
                          const char* pszWhy = "", bool bStoring = true, std::uint64_t nStored = 0,
                          const char* pszStoreWhy = "") {
  CAcquisitionStatus status;
  status.eKind = eKind;
  status.ePort = ePort;
  status.strPort = pszPort;
  // Folder and file are fixed; a test that needs others overwrites the fields in the returned
  // copy.
  status.strFolder = "/srv/tally/";
  status.strFile = "/srv/tally/20240517.CSV";
  // strWhy is the reason for this one event. strStoreWhy is the store's own reason, which later
  // port events still carry while storing fails.
  status.strWhy = pszWhy;
  status.bStoring = bStoring;
  status.strStoreWhy = pszStoreWhy;
  status.nStored = nStored;
  return status;
}

QStringList Texts(const QList<QAction*>& actions) {
  QStringList texts;
  for (const QAction* pAction : actions)
    texts << pAction->text();
  return texts;
}

}  // namespace

class FrameTest : public QObject {
  Q_OBJECT

 private slots:
  // Source and printer come first because the frame is constructed from references to them.
  void init() {
    m_pSource = std::make_unique<CFakeLineSource>();
    m_pPrinter = std::make_unique<QPrinter>();
    m_pFrame = std::make_unique<CMainFrame>(*m_pSource, *m_pPrinter);
  }
  // The reverse of init: the frame goes first, so it does not outlive the source and printer it
  // was given.
  void cleanup() {
    m_pFrame.reset();
    m_pPrinter.reset();
    m_pSource.reset();
  }

  void titleAndMenuBar() {
    QCOMPARE(m_pFrame->windowTitle(), QString("TallyScribe"));
    // The ampersand marks the Alt letter of each title, so this fixes the mnemonics and the order
    // as well as the words.
    QCOMPARE(Texts(m_pFrame->menuBar()->actions()),
             QStringList({"File(&F)", "Settings(&S)", "Display(&V)", "Help(&H)"}));
  }

  void menuItems_data() {
    // nMenu and nItem are positions counted from 0, so a row also pins where its item stands.
    QTest::addColumn<int>("nMenu");
    QTest::addColumn<int>("nItem");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QString>("strPrompt");
    QTest::addColumn<int>("nCommand");
    QTest::newRow("File > Quit Application")
        << 0 << 0 << "Quit Application(&X)"
        << "Quit the application; prompts to save documents" << int(ECommand::kAppExit);
    QTest::newRow("Settings > Port")
        << 1 << 0 << "Port(&P)..."
        << "Selection of the serial port" << int(ECommand::kSettingsPort);
    QTest::newRow("Settings > Folder")
        << 1 << 1 << "Folder(&F)..."
        << "Specifying the file creation folder" << int(ECommand::kSettingsFolder);
    QTest::newRow("Display > Statusbar")
        << 2 << 0 << "Statusbar(&S)"
        << "Show or hide the status bar" << int(ECommand::kViewStatusBar);
    QTest::newRow("Help > Version")
        << 3 << 0 << "TallyScribe Version(&A)..."
        << "Display program information, version number and copyright" << int(ECommand::kAppAbout);
  }

  void menuItems() {
    QFETCH(int, nMenu);
    QFETCH(int, nItem);
    QFETCH(QString, strText);
    QFETCH(QString, strPrompt);
    QFETCH(int, nCommand);
    const QMenu* pMenu = m_pFrame->menuBar()->actions().at(nMenu)->menu();
    QVERIFY(pMenu != nullptr);
    // value gives a null pointer for a position past the end, which the next check reports; at
    // would not allow such a position.
    QAction* pItem = pMenu->actions().value(nItem);
    QVERIFY(pItem != nullptr);
    QCOMPARE(pItem->text(), strText);
    QCOMPARE(pItem->statusTip(), strPrompt);
    // Compares pointers: the menu must hold the very action that Action returns, so that
    // triggering or ticking one is seen in the other.
    QCOMPARE(pItem, m_pFrame->Action(static_cast<ECommand>(nCommand)));
    QVERIFY(pItem->isEnabled());
    QVERIFY(!pItem->isSeparator());
    // Menu items have no shortcut of their own; the accelerators belong to other commands, none of
    // which is in a menu.
    QCOMPARE(pItem->shortcut(), QKeySequence());
  }

  void menuSizes() {
    QList<int> sizes;
    for (const QAction* pTitle : m_pFrame->menuBar()->actions()) {
      sizes << pTitle->menu()->actions().size();
    }
    // Catches an extra item, which the row by row test above would not notice.
    QCOMPARE(sizes, QList<int>({1, 2, 1, 1}));
  }

  // 14 key sequences on 10 commands: undo, cut, copy and paste have two each.
  void acceleratorTable() {
    const struct {
      const char* pszKeys;
      ECommand eCommand;
    } table[] = {
        {"Ctrl+N", ECommand::kFileNew},
        {"Ctrl+O", ECommand::kFileOpen},
        {"Ctrl+S", ECommand::kFileSave},
        {"Ctrl+P", ECommand::kFilePrint},
        {"Ctrl+Z", ECommand::kEditUndo},
        {"Ctrl+X", ECommand::kEditCut},
        {"Ctrl+C", ECommand::kEditCopy},
        {"Ctrl+V", ECommand::kEditPaste},
        {"Alt+Backspace", ECommand::kEditUndo},
        {"Shift+Del", ECommand::kEditCut},
        {"Ctrl+Ins", ECommand::kEditCopy},
        {"Shift+Ins", ECommand::kEditPaste},
        {"F6", ECommand::kNextPane},
        {"Shift+F6", ECommand::kPrevPane},
    };
    // findChildren searches the whole tree below the frame. The equal count, together with finding
    // each entry below, means that no action carries a key sequence missing from the table.
    QList<QKeySequence> all;
    for (const QAction* pAction : m_pFrame->findChildren<QAction*>())
      all << pAction->shortcuts();
    QCOMPARE(all.size(), int(std::size(table)));
    for (const auto& entry : table) {
      const QAction* pAction = m_pFrame->Action(entry.eCommand);
      QVERIFY2(pAction != nullptr, entry.pszKeys);
      QVERIFY2(pAction->shortcuts().contains(QKeySequence(entry.pszKeys)), entry.pszKeys);
      // With this context a key works whichever child has the focus, as long as the frame's window
      // is active.
      QVERIFY2(pAction->shortcutContext() == Qt::WindowShortcut, entry.pszKeys);
    }
  }

  void keysReachTheirCommands() {
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowActive(m_pFrame.get()));
    const struct {
      const char* pszCase;
      Qt::Key eKey;
      Qt::KeyboardModifiers modifiers;
      ECommand eCommand;
    } table[] = {
        {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, ECommand::kFileNew},
        {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, ECommand::kFileOpen},
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, ECommand::kFileSave},
        {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier, ECommand::kEditPaste},
        {"F6", Qt::Key_F6, Qt::NoModifier, ECommand::kNextPane},
    };
    for (const auto& entry : table) {
      // A new spy for each entry, so its count starts at 0 and an earlier key cannot help a later
      // one pass.
      QSignalSpy spy(m_pFrame->Action(entry.eCommand), &QAction::triggered);
      QTest::keyClick(m_pFrame.get(), entry.eKey, entry.modifiers);
      QVERIFY2(spy.count() == 1, entry.pszCase);
    }
    QCOMPARE(m_pFrame->windowTitle(), QString("TallyScribe"));
  }

  void statusBarShowsReadyOrThePrompt() {
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    QStatusBar* pBar = m_pFrame->statusBar();
    // Direct children only: the labels of the acquisition panes sit deeper, inside their own
    // widget, and must not shift the indexes used here.
    const QList<QLabel*> panes = pBar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    QVERIFY(panes.size() >= 5);
    QCOMPARE(panes.at(0)->text(), QString("Ready"));
    QVERIFY(panes.at(0)->isVisible());

    QMenu* pSettings = m_pFrame->menuBar()->actions().at(1)->menu();
    // popup returns at once, whereas exec would block here until the menu closed.
    pSettings->popup(m_pFrame->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(pSettings));
    QAction* pPort = m_pFrame->Action(ECommand::kSettingsPort);
    QTest::mouseMove(pSettings, pSettings->actionGeometry(pPort).center());
    QTRY_COMPARE(pBar->currentMessage(), QString("Selection of the serial port"));

    pSettings->hide();
    // While a message shows, a QStatusBar hides its normal widgets, so the Ready pane has to be
    // visible again once the message is gone.
    QTRY_COMPARE(pBar->currentMessage(), QString());
    QVERIFY(panes.at(0)->isVisible());
  }

  void lockPanesAreEmptyWhereTheStateIsUnknown() {
    const QList<QLabel*> panes =
        m_pFrame->statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(panes.size(), 5);
    // Index 0 is the Ready pane; the four after it must be blank.
    for (int i = 1; i < 5; ++i)
      QCOMPARE(panes.at(i)->text(), QString());
  }

  void statusbarItemTogglesTheBar() {
    m_pFrame->resize(600, 400);
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    QAction* pItem = m_pFrame->Action(ECommand::kViewStatusBar);
    // The height with the bar showing is the baseline: the view must grow when the bar goes and
    // return to exactly this height afterwards. Visibility changes at once, but the layout follows
    // with later events, so the heights are waited for.
    const int nHeightWithBar = m_pFrame->View()->height();
    QVERIFY(pItem->isChecked());

    pItem->trigger();
    QVERIFY(!m_pFrame->statusBar()->isVisible());
    QVERIFY(!pItem->isChecked());
    QTRY_VERIFY(m_pFrame->View()->height() > nHeightWithBar);

    pItem->trigger();
    QVERIFY(m_pFrame->statusBar()->isVisible());
    QVERIFY(pItem->isChecked());
    QTRY_COMPARE(m_pFrame->View()->height(), nHeightWithBar);
  }

  void burstOfStoredLinesGivesOneRepaint() {
    // Enough lines from the start: the scroll bar, shown at the first paint, adds no paint later.
    m_pSource->Set(TestLines(0, 100), 100);
    m_pFrame->resize(600, 400);
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    QTRY_VERIFY(m_pFrame->View()->ScrollBar().isVisible());
    CEventCounter paints(QEvent::Paint);
    CEventCounter notices(WM_LINE_STORED);
    m_pFrame->View()->installEventFilter(&paints);
    m_pFrame->installEventFilter(&notices);
    // Works off the paints still due from showing the window before the count is set back to 0.
    QCoreApplication::processEvents();
    paints.Reset();

    constexpr int kBurst = 200;
    // Announces 100 lines, 101 to 200. Each round sets the source before it notifies, so a repaint
    // never looks for a line that is not there yet.
    std::thread worker([this] {
      for (int i = 101; i <= kBurst; ++i) {
        m_pSource->Set(TestLines(i - 100, 100), i);
        m_pFrame->NotifyLineStored();
      }
    });
    // The main thread handles no event until the worker is done. The whole burst is then announced
    // before the first notice is handled, which makes a count of one exact and not a matter of
    // timing.
    worker.join();

    QTRY_COMPARE(paints.Count(), 1);
    // A few more rounds give a late second paint the chance to show itself before the final
    // counts.
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
    // 100 calls give a single event, so a call made while a notice is pending must not post
    // another.
    QCOMPARE(notices.Count(), 1);
    QCOMPARE(paints.Count(), 1);
    const std::vector<std::string> shown = m_pSource->LastGiven();
    QVERIFY(!shown.empty());
    // Lines count from 0, so the 200th is TestLine(199). The one repaint must show the newest
    // line, not the one current at the first notice.
    QCOMPARE(shown.back(), TestLine(kBurst - 1));

    // The next line after the repaint is noticed again.
    m_pSource->Set(TestLines(150, 51), kBurst + 1);
    m_pFrame->NotifyLineStored();
    QTRY_COMPARE(paints.Count(), 2);
    QCOMPARE(m_pSource->LastGiven().back(), TestLine(200));
  }

  // The repaint for stored lines touches what changed: the rows' text and the count, not the
  // frozen scroll bar, and the status bar is not laid out again for a new count.
  void burstRepaintsOnlyWhatChanged() {
    m_pSource->Set(TestLines(0, 100), 100);
    m_pFrame->resize(600, 400);
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    QTRY_VERIFY(m_pFrame->View()->ScrollBar().isVisible());
    // A day file that already counts 100 lines: the bursts below add no digit.
    m_pFrame->NotifyAcquisitionStatus(
        Status(EKind::kStarted, EPortState::kOpen, "ttyUSB0", "", true, 100));
    QLabel* pCount = m_pFrame->AcquisitionPanes()->CountPane();
    QTRY_VERIFY(pCount->isVisible());
    CEventCounter viewPaints(QEvent::Paint);
    CEventCounter barPaints(QEvent::Paint);
    CEventCounter layouts(QEvent::LayoutRequest);
    m_pFrame->View()->installEventFilter(&viewPaints);
    // The view gives its scroll bar only as const, and installing a filter needs a non-const
    // object.
    const_cast<QScrollBar&>(m_pFrame->View()->ScrollBar()).installEventFilter(&barPaints);
    m_pFrame->AcquisitionPanes()->installEventFilter(&layouts);
    // The same counter watches the panes and the status bar, so a layout request to either one
    // counts.
    m_pFrame->statusBar()->installEventFilter(&layouts);
    // Let the panes' own showing settle: a layout request may post another one.
    for (int nRound = 0; nRound < 100; ++nRound) {
      layouts.Reset();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      // Settled means one whole round without a request. The limit of 100 rounds keeps a layout
      // that never settles from hanging the test.
      if (layouts.Count() == 0)
        break;
    }
    viewPaints.Reset();
    barPaints.Reset();
    layouts.Reset();

    for (int nBurst = 1; nBurst <= 3; ++nBurst) {
      m_pSource->Set(TestLines(nBurst * 10, 100), 100 + nBurst * 10);
      for (int i = 0; i < 10; ++i)
        m_pFrame->NotifyLineStored();
      // The paint count runs on over the bursts, so burst 2 must stand at 2: ten notices add
      // exactly one paint.
      QTRY_COMPARE(viewPaints.Count(), nBurst);
      QTRY_COMPARE(pCount->text(), QString("%1 lines stored").arg(100 + nBurst * 10));
    }
    QCOMPARE(barPaints.Count(), 0);
    QCOMPARE(layouts.Count(), 0);
  }

  // Each new digit widens the count pane: a long count is never cut.
  void countPaneFitsEveryCount() {
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    // The panes stay hidden until a first status arrives, so one is sent to bring up the count
    // pane.
    m_pFrame->NotifyAcquisitionStatus(Status(EKind::kStarted, EPortState::kOpen, "ttyUSB0"));
    CAcquisitionPanes* pPanes = m_pFrame->AcquisitionPanes();
    QLabel* pCount = pPanes->CountPane();
    QTRY_VERIFY(pCount->isVisible());
    // 9 to 10 adds one digit, 1111111111 has ten narrow ones, and the last value is the largest
    // 64-bit count, with 20 digits. A width worked out from the wrong digit count or glyph would
    // fall short on one of them.
    for (const std::uint64_t nStored :
         {1ull, 9ull, 10ull, 1111111111ull, 18446744073709551615ull}) {
      pPanes->SetLinesStored(nStored);
      const int nNeeded = pCount->fontMetrics().horizontalAdvance(pCount->text());
      QTRY_VERIFY2(pCount->width() >= nNeeded, qPrintable(pCount->text()));
    }
  }

  // From the worker's thread, as the document sends them: the view repaints at once, with
  // no line stored, and the status bar tells the new state.
  void statusEventRepaintsTheViewAndShowsTheState() {
    m_pSource->Set(TestLines(0, 3), 3);
    m_pFrame->resize(1800, 400);
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    CAcquisitionPanes* pPanes = m_pFrame->AcquisitionPanes();
    QVERIFY2(!pPanes->isVisible(), "nothing is known before the first event");
    CEventCounter paints(QEvent::Paint);
    m_pFrame->View()->installEventFilter(&paints);
    QCoreApplication::processEvents();
    paints.Reset();

    // A reconfiguration that moved the lines to another folder's file.
    m_pSource->Set(TestLines(50, 2), 2);
    CAcquisitionStatus status = Status(EKind::kPortOpened, EPortState::kOpen, "ttyUSB1");
    status.strFile = "/srv/other/20240517.CSV";
    // The lambda refers to the local status, which outlives the thread because of the join below.
    std::thread worker([&] { m_pFrame->NotifyAcquisitionStatus(status); });
    worker.join();
    // At least one paint, not exactly one, since the panes appear at the same time and may cause
    // another.
    QTRY_VERIFY(paints.Count() >= 1);
    QCOMPARE(m_pSource->LastGiven(), TestLines(50, 2));
    QVERIFY(pPanes->isVisible());
    QCOMPARE(pPanes->PortPane()->text(), QString("Open: port ttyUSB1"));
    QCOMPARE(pPanes->FilePane()->text(), QString("Writing /srv/other/20240517.CSV"));
    QVERIFY(!pPanes->StorePane()->isVisible());

    // The original panes are untouched: "Ready" first, the four key panes after.
    const QList<QLabel*> panes =
        m_pFrame->statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(panes.size(), 5);
    QCOMPARE(panes.at(0)->text(), QString("Ready"));
  }

  // Long names at several widths: the state and the reason always show whole, the paths
  // lose their middle, and every pane's tip tells it all.
  void panesKeepTheirStateAtAnyWidth() {
    const char* pszPort = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
    const std::string strFile = "/srv/tally/plant-7/hall-b/line-3/station-12/20240517.CSV";
    // A lost port together with a failing store puts a long text into the port, store and file
    // panes at once, so they compete for the width. The joined string is a temporary that lives
    // until the call ends; Status copies it into the struct.
    CAcquisitionStatus status =
        Status(EKind::kStoreFailed, EPortState::kLost, pszPort, "", false, 0,
               ("cannot store in " + strFile + ": No space left on device").c_str());
    status.strFolder = "/srv/tally/plant-7/hall-b/line-3/station-12/";
    status.strFile = strFile;
    status.strWhy = status.strStoreWhy;
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    m_pFrame->NotifyAcquisitionStatus(status);
    CAcquisitionPanes* pPanes = m_pFrame->AcquisitionPanes();
    QTRY_VERIFY(pPanes->StorePane()->isVisible());
    // From wide to narrow on one frame, so each width also tests shrinking from the text shown
    // before. The width goes in front of every failure message to tell the rounds apart.
    for (const int nWidth : {2400, 1800, 1280, 1024, 800}) {
      m_pFrame->resize(nWidth, 400);
      QTRY_COMPARE(m_pFrame->width(), nWidth);
      QCoreApplication::processEvents();
      const QString strPort = pPanes->PortPane()->text();
      const QString strStore = pPanes->StorePane()->text();
      const QString strFilePane = pPanes->FilePane()->text();
      const QString strWidth = QString::number(nWidth);
      QVERIFY2(strPort.startsWith("Lost, waiting for it"), qPrintable(strWidth + strPort));
      QVERIFY2(strStore.startsWith("Cannot store"), qPrintable(strWidth + strStore));
      QVERIFY2(strFilePane.startsWith("Nothing written"), qPrintable(strWidth + strFilePane));
      // What is shown fits the pane it is in.
      for (const QLabel* pPane : {pPanes->PortPane(), pPanes->StorePane(), pPanes->FilePane()}) {
        // U+2026 is the ellipsis that marks a shortened text. Only a text that contains it is held
        // to the pane's width; one without it passes here.
        QVERIFY2(pPane->fontMetrics().horizontalAdvance(pPane->text()) <= pPane->width() ||
                     !pPane->text().contains(QChar(0x2026)),
                 qPrintable(strWidth + pPane->text()));
      }
      // Only the first line of the tip is compared; the lines below it may hold the reason.
      QCOMPARE(pPanes->PortPane()->toolTip().section('\n', 0, 0),
               QString("Lost, waiting for it: port ") + pszPort);
      QCOMPARE(pPanes->StorePane()->toolTip(), QString::fromStdString(status.strStoreWhy));
      QCOMPARE(pPanes->FilePane()->toolTip(),
               QString::fromStdString("Nothing written to " + strFile));
    }
    // Where there is room the reason shows whole, and the paths lose their middle first,
    // keeping the file's name.
    m_pFrame->resize(1800, 400);
    QTRY_COMPARE(m_pFrame->width(), 1800);
    QCoreApplication::processEvents();
    // The full reason names the file between "cannot store in" and the colon. The pane leaves the
    // path out, so that the part after the colon stays readable.
    QVERIFY2(pPanes->StorePane()->text().startsWith("Cannot store: No space left on device"),
             qPrintable(pPanes->StorePane()->text()));
    QVERIFY2(pPanes->FilePane()->text().endsWith("20240517.CSV"),
             qPrintable(pPanes->FilePane()->text()));
  }

  void portPaneTellsEachState_data() {
    QTest::addColumn<int>("nKind");
    QTest::addColumn<int>("nPort");
    QTest::addColumn<QString>("strPort");
    QTest::addColumn<QString>("strWhy");
    QTest::addColumn<QString>("strShown");
    QTest::addColumn<bool>("bFileShown");
    QTest::newRow("open") << int(EKind::kStarted) << int(EPortState::kOpen) << "ttyUSB0"
                          << ""
                          << "Open: port ttyUSB0" << true;
    // kNone with an empty name means that no port is configured. The same state with a name is
    // told apart by the kind: see the kPortLost and kNoPort rows further down.
    QTest::newRow("none configured") << int(EKind::kStarted) << int(EPortState::kNone) << ""
                                     << ""
                                     << "No port: choose one with Settings > Port" << true;
    QTest::newRow("cannot be opened")
        << int(EKind::kNoPort) << int(EPortState::kCannotOpen) << "ttyUSB0"
        << "cannot open /dev/ttyUSB0: No such file or directory"
        << "Cannot be opened: port ttyUSB0" << true;
    QTest::newRow("in use") << int(EKind::kNoPort) << int(EPortState::kInUse) << "ttyUSB0"
                            << "/dev/ttyUSB0 is held by another program"
                            << "In use by another program: port ttyUSB0" << true;
    QTest::newRow("lost") << int(EKind::kPortLost) << int(EPortState::kLost) << "ttyUSB0"
                          << ""
                          << "Lost, waiting for it: port ttyUSB0" << true;
    QTest::newRow("reopened after a loss")
        << int(EKind::kPortOpened) << int(EPortState::kOpen) << "/dev/serial/by-id/usb-X"
        << ""
        << "Open: port /dev/serial/by-id/usb-X" << true;
    // Events that say the port's state only through the kind and the open flag.
    QTest::newRow("lost, told by the kind")
        << int(EKind::kPortLost) << int(EPortState::kNone) << "ttyUSB0"
        << ""
        << "Lost, waiting for it: port ttyUSB0" << true;
    QTest::newRow("not opened, told by the name")
        << int(EKind::kNoPort) << int(EPortState::kNone) << "ttyUSB0"
        << "no such device"
        << "Cannot be opened: port ttyUSB0" << true;
    // The only row that hides the file pane: when the start failed there is no file to speak of.
    QTest::newRow("start failed") << int(EKind::kStartFailed) << int(EPortState::kNone) << ""
                                  << "the output folder is too long"
                                  << "Not logging" << false;
  }

  void portPaneTellsEachState() {
    QFETCH(int, nKind);
    QFETCH(int, nPort);
    QFETCH(QString, strPort);
    QFETCH(QString, strWhy);
    QFETCH(QString, strShown);
    QFETCH(bool, bFileShown);
    m_pFrame->resize(1800, 400);  // room for every pane
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    const CAcquisitionStatus status =
        Status(static_cast<EKind>(nKind), static_cast<EPortState>(nPort),
               strPort.toUtf8().constData(), strWhy.toUtf8().constData());
    m_pFrame->NotifyAcquisitionStatus(status);
    CAcquisitionPanes* pPanes = m_pFrame->AcquisitionPanes();
    QTRY_COMPARE(pPanes->PortPane()->text(), strShown);
    // The tip tells the whole pane, and why the port is not open.
    QVERIFY(pPanes->PortPane()->toolTip().startsWith(strShown));
    // An empty reason is contained in any text, so for those rows only the check above says
    // something about the tip.
    QVERIFY(pPanes->PortPane()->toolTip().contains(strWhy));
    QCOMPARE(pPanes->FilePane()->isVisible(), bFileShown);
    QVERIFY(!pPanes->StorePane()->isVisible());
  }

  void storeFailureStaysUntilStoringWorksAgain() {
    m_pFrame->resize(1800, 400);  // room for every pane
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    CAcquisitionPanes* pPanes = m_pFrame->AcquisitionPanes();
    const char* pszWhy = "cannot write /srv/tally/20240517.CSV: No space left on device";
    // Every event carries the whole state, so the two port events in the middle repeat that
    // storing fails, and why. The pane goes only with the event that says storing works.
    const struct {
      const char* pszCase;
      CAcquisitionStatus status;
      bool bFailureShown;
    } steps[] = {
        {"storing fails",
         Status(EKind::kStoreFailed, EPortState::kOpen, "ttyUSB0", pszWhy, false, 0, pszWhy), true},
        {"a port event meanwhile keeps it",
         Status(EKind::kPortLost, EPortState::kLost, "ttyUSB0", "device gone", false, 0, pszWhy),
         true},
        {"the port back, the store still failing",
         Status(EKind::kPortOpened, EPortState::kOpen, "ttyUSB0", "", false, 0, pszWhy), true},
        {"storing works again",
         Status(EKind::kStoreResumed, EPortState::kOpen, "ttyUSB0", "", true), false},
    };
    for (const auto& step : steps) {
      m_pFrame->NotifyAcquisitionStatus(step.status);
      QTRY_VERIFY2(pPanes->StorePane()->isVisible() == step.bFailureShown, step.pszCase);
      if (step.bFailureShown) {
        QVERIFY2(pPanes->StorePane()->text() == QString("Cannot store: ") + pszWhy, step.pszCase);
      }
    }
    QCOMPARE(pPanes->PortPane()->text(), QString("Open: port ttyUSB0"));
  }

  // The count is the last event's, plus the lines announced after it.
  void countPaneFollowsEventsAndLines() {
    m_pFrame->resize(1800, 400);  // room for every pane
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    QLabel* pCount = m_pFrame->AcquisitionPanes()->CountPane();
    std::thread worker([this] {
      m_pFrame->NotifyAcquisitionStatus(Status(EKind::kStarted, EPortState::kOpen, "ttyUSB0"));
      // The three calls may be merged into fewer notices, yet each line has to count: 0 from the
      // event plus 3 gives "3 lines stored".
      m_pFrame->NotifyLineStored();
      m_pFrame->NotifyLineStored();
      m_pFrame->NotifyLineStored();
    });
    worker.join();
    QTRY_COMPARE(pCount->text(), QString("3 lines stored"));
    // A new day: the event counts the three lines, and one more follows it.
    std::thread next([this] {
      // The event's count replaces the pane's own: 3 plus the one line after it gives 4. Adding
      // the event's 3 to the 3 already shown would end at 7.
      m_pFrame->NotifyAcquisitionStatus(
          Status(EKind::kDayFile, EPortState::kOpen, "ttyUSB0", "", true, 3));
      m_pFrame->NotifyLineStored();
    });
    next.join();
    QTRY_COMPARE(pCount->text(), QString("4 lines stored"));
    QCOMPARE(m_pFrame->AcquisitionPanes()->FilePane()->text(),
             QString("Writing /srv/tally/20240517.CSV"));
  }

  void closeRunsTheHandlerOnce() {
    m_pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pFrame.get()));
    int nCalls = 0;
    bool bHiddenFirst = false;
    m_pFrame->SetCloseHandler([&] {
      ++nCalls;
      // Records the visibility at the moment the handler runs; asking after the trigger could not
      // tell which came first.
      bHiddenFirst = !m_pFrame->isVisible();
    });
    m_pFrame->Action(ECommand::kAppExit)->trigger();
    // Checked without waiting, so the handler must have run by the time trigger returns.
    QCOMPARE(nCalls, 1);
    QVERIFY(bHiddenFirst);
  }

 private:
  // Members are destroyed in reverse order of declaration, so even without cleanup the frame would
  // go before the printer and the source.
  std::unique_ptr<CFakeLineSource> m_pSource;
  std::unique_ptr<QPrinter> m_pPrinter;
  std::unique_ptr<CMainFrame> m_pFrame;
};

// Gives the caller ownership of a suite whose class is defined only in this .cpp file.
std::unique_ptr<QObject> CreateFrameTest() {
  return std::make_unique<FrameTest>();
}

#include "FrameTest.moc"
