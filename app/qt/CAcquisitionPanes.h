#pragma once

#include <QLabel>
#include <QWidget>
#include <cstdint>

#include "acquisition/CAcquisitionStatus.h"
#include "app/CStatusPanes.h"

// A pane that shows a CPaneText: its lead always, its path shortened in the middle to the
// width the status bar gives it, the whole text as its tooltip.
class CFittedPane : public QLabel {
  Q_OBJECT

 public:
  explicit CFittedPane(QWidget* pParent = nullptr);
  void SetPane(const CPaneText& pane);
  // The whole text when there is room; the lead and a little of the path at the least.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  void Fit();

  CPaneText m_pane;
};

// The status bar's account of the acquisition (see CStatusPanes), beside the message and key
// panes. Hidden until the first status event.
//
// Window thread only.
class CAcquisitionPanes : public QWidget {
  Q_OBJECT

 public:
  explicit CAcquisitionPanes(QWidget* pParent = nullptr);

  // Redraws every pane from the event alone: each event carries the whole picture.
  void Show(const CAcquisitionStatus& status);
  void SetLinesStored(std::uint64_t nStored);

  QLabel* PortPane() const { return m_pPort; }
  QLabel* FilePane() const { return m_pFile; }
  QLabel* CountPane() const { return m_pCount; }
  QLabel* StorePane() const { return m_pStore; }

 private:
  void Apply();

  CStatusPanes m_panes;
  CFittedPane* m_pPort;
  CFittedPane* m_pFile;
  QLabel* m_pCount;
  CFittedPane* m_pStore;
  int m_nCountDigits = 0;  // digits the count pane's fixed width is made for
};
