/*
 * Shows two texts side by side and changes them when a message arrives. The panes are child
 * labels, so the bar itself paints just the background and its upper edge. Labels and bar use the
 * same colour, so no seam shows.
 */
#include "ui/widgets/StatusBar.h"

#include <QPainter>

#include "ui/look/Theme.h"
#include "ui/widgets/Static.h"

namespace kovra {
namespace {
const QColor kBarColour(241, 245, 251);
}

NIMB_CStatusBar::NIMB_CStatusBar(QWidget* parent) : QWidget(parent) {
  m_pFirst = new NIMB_CStatic(QString(), 65535, this);
  m_pSecond = new NIMB_CStatic(QString(), 1036, this);
  for (NIMB_CStatic* pane : {m_pFirst, m_pSecond}) {
    pane->SetLabelFont(GuiFont(12));
    pane->SetBackground(kBarColour);
  }
  m_pFirst->SetTextFlags(Qt::AlignVCenter | Qt::AlignLeft);
  m_pSecond->SetTextFlags(Qt::AlignVCenter | Qt::AlignRight);
}

// Returns 1 for a message it took and 0 for any other.
intptr_t NIMB_CStatusBar::OnMessage(uint32_t message, intptr_t wParam, intptr_t) {
  if (message == WM_SET_STATUS_TEXT) m_pFirst->setText(MessageText(wParam));
  else if (message == WM_SET_STATUS_TEXT2) m_pSecond->setText(MessageText(wParam));
  else return 0;
  return 1;
}

QString NIMB_CStatusBar::FirstText() const { return m_pFirst->text(); }
QString NIMB_CStatusBar::SecondText() const { return m_pSecond->text(); }

void NIMB_CStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBarColour);
  const QColor edges[3] = {QColor(160, 175, 195), QColor(200, 212, 228), QColor(225, 232, 242)};
  for (int i = 0; i < 3; ++i) {
    painter.setPen(edges[i]);
    painter.drawLine(0, i, width(), i);
  }
}

void NIMB_CStatusBar::resizeEvent(QResizeEvent*) {
  const int half = width() / 2;
  // At a width of 800 the first pane covers x 8 to 467 and the second 470 to 791. Both start at y
  // 3, as their filled backgrounds would otherwise hide the three edge lines.
  m_pFirst->setGeometry(8, 3, half + 60, height() - 3);
  m_pSecond->setGeometry(half + 70, 3, width() - half - 78, height() - 3);
}

}  // namespace kovra
