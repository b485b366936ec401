/*
 * Provides the Mark All and Unmark All buttons at the left end of a strip. A press only sends a
 * message to the host's canvas; the enabled states change when a derived strip passes the new
 * check state to ShowMarkState.
 */
#include "ui/pages/MarkStrip.h"

#include <QPainter>

#include "ui/look/Theme.h"
#include "ui/shell/PageHost.h"
#include "ui/shell/Texts.h"
#include "ui/widgets/KovraButton.h"

namespace kovra {

NIMB_CMarkStrip::NIMB_CMarkStrip(NIMB_CPlatForm* host, QWidget* parent, int markAllId, int unmarkAllId,
                                 bool markAllEnabled)
    : NIMB_CCommandStrip(host, parent) {
  m_pMarkAll = new CKovraButton(text::kMarkAll, markAllId, this);
  m_pUnmarkAll = new CKovraButton(text::kUnmarkAll, unmarkAllId, this);
  for (CKovraButton* button : {m_pMarkAll, m_pUnmarkAll}) CKovraButton::StyleStripButton(*button);
  m_pMarkAll->setEnabled(markAllEnabled);
  m_pUnmarkAll->setEnabled(false);
  m_pMarkAll->SetCallback([this] { SendMessage(Host()->Canvas(), WM_MARK_ALL); });
  m_pUnmarkAll->SetCallback([this] { SendMessage(Host()->Canvas(), WM_UNMARK_ALL); });
}

// State 2 (partly marked) fails neither test, so both buttons are enabled.
void NIMB_CMarkStrip::ShowMarkState(intptr_t state) {
  m_pMarkAll->setEnabled(state != 1);
  m_pUnmarkAll->setEnabled(state != 0);
}

void NIMB_CMarkStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), look::kTeal);
}

void NIMB_CMarkStrip::resizeEvent(QResizeEvent*) {
  // Fixed widths side by side: Unmark All starts at x = 80, where Mark All ends.
  m_pMarkAll->setGeometry(0, 0, 80, height());
  m_pUnmarkAll->setGeometry(80, 0, 100, height());
}

}  // namespace kovra
