#pragma once

#include <QWidget>
#include <cstdint>

#include "acquisition/CDocListener.h"

class QLabel;

// The status bar's account of the acquisition, beside the message and key panes: the port
// and its state, the day file being written, the lines stored since the start, and, while
// frames cannot be stored, why. Hidden until the first status event: before it nothing is
// known, and a window opened on a file without acquisition gets none.
//
// Window thread only.
class CAcquisitionPanes : public QWidget {
  Q_OBJECT

 public:
  explicit CAcquisitionPanes(QWidget* pParent = nullptr);

  // Redraws every pane from the event alone: each event carries the whole picture.
  void Show(const CAcquisitionStatus& status);
  void SetLinesStored(std::uint64_t nStored);

  // What the port pane says for this event.
  static QString PortText(const CAcquisitionStatus& status);

  QLabel* PortPane() const { return m_pPort; }
  QLabel* FilePane() const { return m_pFile; }
  QLabel* CountPane() const { return m_pCount; }
  QLabel* StorePane() const { return m_pStore; }

 private:
  QLabel* m_pPort;
  QLabel* m_pFile;
  QLabel* m_pCount;
  QLabel* m_pStore;
  int m_nCountDigits = 0;  // digits the count pane's fixed width is made for
};
