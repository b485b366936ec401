#pragma once
// NIMB_CStatusBar: the bar at the bottom of the main frame with two text panes, the first on the left and
// the second right-aligned. Receives WM_SET_STATUS_TEXT and WM_SET_STATUS_TEXT2.
#include <QWidget>

#include "ui/shell/Messages.h"

namespace kovra {

class NIMB_CStatic;

class NIMB_CStatusBar : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  explicit NIMB_CStatusBar(QWidget* parent);
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;

  QString FirstText() const;
  QString SecondText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  NIMB_CStatic* m_pFirst;
  NIMB_CStatic* m_pSecond;
};

}  // namespace kovra
