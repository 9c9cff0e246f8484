#include "app/qt/CMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <utility>

#include "app/FramePlacement.h"
#include "app/qt/CAcquisitionPanes.h"
#include "app/qt/TallyScribeView.h"

namespace {

constexpr const char* kTitle = "TallyScribe";
constexpr const char* kIdleMessage = "Ready";

// Pane texts in the order of EKeyLock.
constexpr const char* kIndicatorTexts[kKeyLockCount] = {"KANA", "CAP", "NUM", "SCRL"};

// How often the lock panes follow the keyboard; the window system sends no event for it.
constexpr int kIndicatorPollMs = 250;

// How long the frame waits for the window manager to tell the size of its decorations.
constexpr int kPlacementLookMs = 50;
constexpr int kPlacementLooks = 60;

// A status event on its way to the window's thread, with the count of lines announced before
// it, read on the thread that announced them.
class CStatusEvent : public QEvent {
 public:
  CStatusEvent(const CAcquisitionStatus& status, std::uint64_t nAnnounced)
      : QEvent(WM_ACQUISITION_STATUS), m_status(status), m_nAnnounced(nAnnounced) {}
  CAcquisitionStatus m_status;
  std::uint64_t m_nAnnounced;
};

}  // namespace

CMainFrame::CMainFrame(const CLineSource& source, QPrinter& printer, QWidget* pParent)
    : QMainWindow(pParent), m_pView(new TallyScribeView(source, this)), m_printer(printer) {
  setWindowTitle(kTitle);  // never followed by a document name
  setCentralWidget(m_pView);
  m_pLineRepaint = new QTimer(this);
  m_pLineRepaint->setSingleShot(true);
  m_pLineRepaint->setInterval(CLineStoredNotices::kBurstDelayMs);
  connect(m_pLineRepaint, &QTimer::timeout, this, &CMainFrame::RepaintForLines);
  CreateStatusBar();
  CreateMenus();
  CreateAccelerators();
}

CMainFrame::~CMainFrame() = default;

QAction* CMainFrame::Action(ECommand eCommand) const {
  const auto it = m_actions.find(eCommand);
  return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::SetCloseHandler(std::function<void()> onClose) {
  m_onClose = std::move(onClose);
}

void CMainFrame::NotifyLineStored() {
  if (m_lineNotices.Announce())
    QCoreApplication::postEvent(this, new QEvent(WM_LINE_STORED));
}

void CMainFrame::NotifyAcquisitionStatus(const CAcquisitionStatus& status) {
  // Every event is posted: they are few, and each carries the whole picture.
  QCoreApplication::postEvent(this, new CStatusEvent(status, m_lineNotices.AnnouncedSoFar()));
}

bool CMainFrame::event(QEvent* pEvent) {
  if (pEvent->type() == WM_LINE_STORED) {
    OnLineStored();
    return true;
  }
  // With X11 the decorations' size is known once the window manager has framed the window,
  // which it has by the time it activates it. Reading it earlier can fix a size of none.
  if (pEvent->type() == QEvent::WindowActivate && !m_outer.isEmpty()) {
    ApplyPlacement();
    if (!m_outer.isEmpty())
      LookForDecorations();
  }
  if (pEvent->type() == WM_ACQUISITION_STATUS) {
    const auto* pStatus = static_cast<CStatusEvent*>(pEvent);
    OnAcquisitionStatus(pStatus->m_status, pStatus->m_nAnnounced);
    return true;
  }
  return QMainWindow::event(pEvent);
}

void CMainFrame::ShowPlaced(QSize outer) {
  m_outer = outer;
  if (const QScreen* pScreen = screen())
    m_outer = Placement(*pScreen).size();  // a small or scaled screen shrinks it
  resize(m_outer);                         // no decorations known yet
  show();
  ApplyPlacement();
}

QRect CMainFrame::Placement(const QScreen& screen) const {
  const QRect area = screen.availableGeometry();
  const CScreenRect placed =
      PlaceFrame(m_outer.width(), m_outer.height(),
                 CScreenRect{area.x(), area.y(), area.width(), area.height()});
  return QRect(placed.x, placed.y, placed.cx, placed.cy);
}

void CMainFrame::LookForDecorations() {
  // Qt hears of the decorations through no event of its own: look again for a while. A
  // window manager that draws none leaves the window as placed before.
  auto* pTimer = new QTimer(this);
  int nLooksLeft = kPlacementLooks;
  connect(pTimer, &QTimer::timeout, this, [this, pTimer, nLooksLeft]() mutable {
    ApplyPlacement();
    if (m_outer.isEmpty() || --nLooksLeft <= 0) {
      m_outer = QSize();
      pTimer->deleteLater();
    }
  });
  pTimer->start(kPlacementLookMs);
}

void CMainFrame::ApplyPlacement() {
  // resize() and move() can send their events at once: no placement inside a placement.
  if (m_outer.isEmpty() || m_bPlacing || isMaximized() || isFullScreen())
    return;
  m_bPlacing = true;
  const QSize outer = m_outer;
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                         frame.right() - client.right(), frame.bottom() - client.bottom());
  // While the window manager frames the window Qt can report a frame that does not hold the
  // client; such a reading is no size of decorations.
  if (!frame.contains(client) || margins.left() + margins.right() >= outer.width() / 4 ||
      margins.top() + margins.bottom() >= outer.height() / 4) {
    m_bPlacing = false;
    return;
  }
  const QSize clientSize(outer.width() - margins.left() - margins.right(),
                         outer.height() - margins.top() - margins.bottom());
  if (size() != clientSize)
    resize(clientSize);
  if (const QScreen* pScreen = screen()) {
    const QRect placed = Placement(*pScreen);
    if (frame.topLeft() != placed.topLeft())
      move(placed.topLeft());  // a top-level window's position is its frame's
  }
  // Placed for real decorations: the window is the user's from here on.
  if (!margins.isNull())
    m_outer = QSize();
  m_bPlacing = false;
}

void CMainFrame::closeEvent(QCloseEvent* pEvent) {
  hide();
  if (m_onClose)
    m_onClose();
  pEvent->accept();
}

void CMainFrame::OnLineStored() {
  // The notice stays pending until the repaint: the rest of the worker's pass rides on it
  // without waking this thread once per line.
  if (!m_pLineRepaint->isActive())
    m_pLineRepaint->start();
}

void CMainFrame::RepaintForLines() {
  m_lineNotices.NoticeTaken();
  m_pView->LinesStored();
  ShowLinesStored();
}

void CMainFrame::OnAcquisitionStatus(const CAcquisitionStatus& status,
                                     std::uint64_t nAnnouncedAtEvent) {
  m_lineNotices.EventShown(status.nStored, nAnnouncedAtEvent);
  m_pAcquisition->Show(status);
  ShowLinesStored();
  // A new day, folder or port changes what the view shows before any line is stored.
  m_pView->update();
}

void CMainFrame::ShowLinesStored() {
  m_pAcquisition->SetLinesStored(m_lineNotices.LinesStored());
}

QAction* CMainFrame::AddCommand(ECommand eCommand, const QString& strText,
                                const QString& strPrompt) {
  auto* pAction = new QAction(strText, this);
  pAction->setStatusTip(strPrompt);
  m_actions[eCommand] = pAction;
  return pAction;
}

void CMainFrame::CreateMenus() {
  QMenu* pFile = menuBar()->addMenu("File(&F)");
  pFile->addAction(AddCommand(ECommand::kAppExit, "Quit Application(&X)",
                              "Quit the application; prompts to save documents"));
  connect(Action(ECommand::kAppExit), &QAction::triggered, this, &QWidget::close);

  QMenu* pSettings = menuBar()->addMenu("Settings(&S)");
  pSettings->addAction(
      AddCommand(ECommand::kSettingsPort, "Port(&P)...", "Selection of the serial port"));
  pSettings->addAction(AddCommand(ECommand::kSettingsFolder, "Folder(&F)...",
                                  "Specifying the file creation folder"));

  QMenu* pDisplay = menuBar()->addMenu("Display(&V)");
  QAction* pStatusBar =
      AddCommand(ECommand::kViewStatusBar, "Statusbar(&S)", "Show or hide the status bar");
  pStatusBar->setCheckable(true);
  pStatusBar->setChecked(true);
  connect(pStatusBar, &QAction::toggled, statusBar(), &QWidget::setVisible);
  pDisplay->addAction(pStatusBar);

  QMenu* pHelp = menuBar()->addMenu("Help(&H)");
  pHelp->addAction(AddCommand(ECommand::kAppAbout, "TallyScribe Version(&A)...",
                              "Display program information, version number and copyright"));
}

void CMainFrame::CreateAccelerators() {
  struct CAccelerator {
    ECommand eCommand;
    QKeySequence keys[2];
  };
  // The edit and pane keys are taken so that they reach nothing: this window has no
  // selection and no panes.
  const CAccelerator accelerators[] = {
      {ECommand::kFileNew, {QKeySequence("Ctrl+N")}},
      {ECommand::kFileOpen, {QKeySequence("Ctrl+O")}},
      {ECommand::kFileSave, {QKeySequence("Ctrl+S")}},
      {ECommand::kFilePrint, {QKeySequence("Ctrl+P")}},
      {ECommand::kEditUndo, {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}},
      {ECommand::kEditCut, {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")}},
      {ECommand::kEditCopy, {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}},
      {ECommand::kEditPaste, {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}},
      {ECommand::kNextPane, {QKeySequence("F6")}},
      {ECommand::kPrevPane, {QKeySequence("Shift+F6")}},
  };
  for (const CAccelerator& accelerator : accelerators) {
    QAction* pAction = AddCommand(accelerator.eCommand, QString(), QString());
    QList<QKeySequence> keys;
    for (const QKeySequence& key : accelerator.keys) {
      if (!key.isEmpty())
        keys.append(key);
    }
    pAction->setShortcuts(keys);
    pAction->setShortcutContext(Qt::WindowShortcut);
    addAction(pAction);
  }
  connect(Action(ECommand::kFilePrint), &QAction::triggered, this,
          [this] { m_pView->OnFilePrint(m_printer); });
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* pBar = statusBar();
  // The message pane: "Ready" while no menu item is highlighted; a highlighted item's prompt
  // is shown over it as the bar's temporary message.
  pBar->addWidget(new QLabel(kIdleMessage, pBar), 1);
  // Beside the message, and kept while a menu prompt covers it.
  m_pAcquisition = new CAcquisitionPanes(pBar);
  pBar->addPermanentWidget(m_pAcquisition);
  for (int i = 0; i < kKeyLockCount; ++i) {
    auto* pPane = new QLabel(pBar);
    pPane->setAlignment(Qt::AlignCenter);
    const QFontMetrics metrics = pPane->fontMetrics();
    pPane->setMinimumWidth(metrics.horizontalAdvance(kIndicatorTexts[i]) +
                           metrics.averageCharWidth());
    pBar->addPermanentWidget(pPane);
    m_pIndicators[i] = pPane;
  }
  pBar->setSizeGripEnabled(true);
  if (m_keyLocks.IsAvailable()) {
    m_pIndicatorTimer = new QTimer(this);
    connect(m_pIndicatorTimer, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
    m_pIndicatorTimer->start(kIndicatorPollMs);
    UpdateIndicators();
  }
}

void CMainFrame::UpdateIndicators() {
  for (int i = 0; i < kKeyLockCount; ++i) {
    const bool bOn = m_keyLocks.IsOn(static_cast<EKeyLock>(i));
    const QString strText = bOn ? QString(kIndicatorTexts[i]) : QString();
    if (m_pIndicators[i]->text() != strText)
      m_pIndicators[i]->setText(strText);
  }
}
