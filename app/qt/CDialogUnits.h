#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QWidget>
#include <algorithm>

// Converts the dialog units of a dialog template into pixels of the dialog's font: a quarter
// of the font's average character width across, an eighth of its height down, so a dialog
// keeps the proportions of its template with any font.
class CDialogUnits {
 public:
  explicit CDialogUnits(const QFontMetrics& metrics)
      : m_nBaseX(metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") /
                 52.0),
        m_nBaseY(metrics.height()) {}

  QRect Rect(int x, int y, int cx, int cy) const { return {X(x), Y(y), X(cx), Y(cy)}; }
  int X(int nUnits) const { return static_cast<int>(nUnits * m_nBaseX / 4.0 + 0.5); }
  int Y(int nUnits) const { return static_cast<int>(nUnits * m_nBaseY / 8.0 + 0.5); }

  // Puts the control at its place in the template; a text that needs more room than the
  // units give in this font widens or heightens it, never moves it.
  void Place(QWidget& control, int x, int y, int cx, int cy) const {
    const QSize hint = control.sizeHint();
    control.setGeometry(X(x), Y(y), std::max(X(cx), hint.width()), std::max(Y(cy), hint.height()));
  }
  // The dialog's fixed size: the template's, or more where a control has grown past it.
  void FixSize(QWidget& dialog, int cx, int cy) const {
    QRect children;
    for (const QWidget* pChild : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      children |= pChild->geometry();
    }
    dialog.setFixedSize(std::max(X(cx), children.right() + 1 + X(7)),
                        std::max(Y(cy), children.bottom() + 1 + Y(7)));
  }

 private:
  double m_nBaseX;
  double m_nBaseY;
};
