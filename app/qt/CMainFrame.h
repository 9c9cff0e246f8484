#pragma once

#include <QEvent>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <map>

#include "acquisition/CDocListener.h"
#include "app/CLineStoredNotices.h"
#include "app/Commands.h"
#include "app/qt/CKeyLockState.h"

class CAcquisitionPanes;
class CLineSource;
class QLabel;
class QPrinter;
class QScreen;
class QTimer;
class TallyScribeView;

// Posted to the frame when the worker has stored a line; at most one is pending at a time.
inline constexpr QEvent::Type WM_LINE_STORED = static_cast<QEvent::Type>(QEvent::User + 1001);
// Posted to the frame with each status event of the acquisition.
inline constexpr QEvent::Type WM_ACQUISITION_STATUS =
    static_cast<QEvent::Type>(QEvent::User + 1002);

// The one top-level window: title, menu, accelerators, status bar, and the log view in the
// rest of its client area.
//
// Window thread only, except NotifyLineStored and NotifyAcquisitionStatus. The line source
// and the printer must outlive the frame.
class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  CMainFrame(const CLineSource& source, QPrinter& printer, QWidget* pParent = nullptr);
  ~CMainFrame() override;

  // The action that sends a command; the application connects the ones it handles.
  QAction* Action(ECommand eCommand) const;
  TallyScribeView* View() const { return m_pView; }

  // Runs when the user closes the window (close box or Quit Application), after the window
  // is hidden and before the frame accepts the close.
  void SetCloseHandler(std::function<void()> onClose);

  // Any thread; never blocks on the window. A burst of calls before the window's thread
  // handles the first one gives one repaint.
  void NotifyLineStored();
  // Any thread; never blocks on the window. The status bar shows the event and the view
  // repaints, since the lines it shows may now come from another file.
  void NotifyAcquisitionStatus(const CAcquisitionStatus& status);

  CAcquisitionPanes* AcquisitionPanes() const { return m_pAcquisition; }

  // Shows the frame with its outer frame (title bar and borders included) outer in size, or
  // as much of it as the screen's available area holds, centred on that area. The window manager
  // tells the size of its decorations only after the window is shown, so the placement is made
  // again when they become known.
  void ShowPlaced(QSize outer);

 protected:
  bool event(QEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;

 private:
  void CreateMenus();
  void CreateAccelerators();
  void CreateStatusBar();
  QAction* AddCommand(ECommand eCommand, const QString& strText, const QString& strPrompt);
  void OnLineStored();
  void RepaintForLines();
  void OnAcquisitionStatus(const CAcquisitionStatus& status, std::uint64_t nAnnouncedAtEvent);
  void ShowLinesStored();
  void UpdateIndicators();
  void ApplyPlacement();
  // Where the outer frame goes on screen: m_outer fitted into its available area, centred.
  QRect Placement(const QScreen& screen) const;
  void LookForDecorations();

  TallyScribeView* m_pView;
  QPrinter& m_printer;
  std::map<ECommand, QAction*> m_actions;
  std::function<void()> m_onClose;
  CLineStoredNotices m_lineNotices;
  CAcquisitionPanes* m_pAcquisition = nullptr;
  QTimer* m_pLineRepaint = nullptr;  // gathers the lines of one pass of the worker
  QSize m_outer;                     // the frame's outer size while it is being placed; empty after
  bool m_bPlacing = false;
  CKeyLockState m_keyLocks;
  QLabel* m_pIndicators[kKeyLockCount] = {};
  QTimer* m_pIndicatorTimer = nullptr;
};
