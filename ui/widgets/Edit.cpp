/*
 * A line edit that keeps its hint as real text, flagged by m_bHint, so text() returns the hint
 * until focus or a key press clears it and puts the default palette back.
 */
#include "ui/widgets/Edit.h"

namespace kovra {

NIMB_CEdit::NIMB_CEdit(int controlId, QWidget* parent) : QLineEdit(parent), m_nControlId(controlId) {}

void NIMB_CEdit::SetHint(const QString& hint) {
  m_bHint = true;
  setText(hint);
  QPalette p = palette();
  p.setColor(QPalette::Text, Qt::gray);
  setPalette(p);
}

void NIMB_CEdit::ClearHint() {
  if (!m_bHint) return;
  m_bHint = false;
  clear();
  setPalette(QPalette());
}

void NIMB_CEdit::focusInEvent(QFocusEvent* event) {
  ClearHint();
  QLineEdit::focusInEvent(event);
}

void NIMB_CEdit::keyPressEvent(QKeyEvent* event) {
  ClearHint();
  QLineEdit::keyPressEvent(event);
}

}  // namespace kovra
