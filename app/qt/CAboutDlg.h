#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: the icon, the program's name and version, and OK. Modal on its parent.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* pParent = nullptr);

  const QLabel& IconLabel() const { return *m_pIcon; }
  const QLabel& TextLabel() const { return *m_pText; }
  const QPushButton& OkButton() const { return *m_pOk; }

 private:
  QLabel* m_pIcon;
  QLabel* m_pText;
  QPushButton* m_pOk;
};
