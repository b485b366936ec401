/*
 * Shows a plain text label whose colours are kept as members and written to the palette together
 * whenever one of them changes.
 */
#include "ui/widgets/Static.h"

namespace kovra {

NIMB_CStatic::NIMB_CStatic(const QString& text, int controlId, QWidget* parent)
    : QLabel(text, parent), m_nControlId(controlId) {
  // Keeps QLabel from treating text that looks like markup as rich text.
  setTextFormat(Qt::PlainText);
  ApplyPalette();
}

void NIMB_CStatic::SetLabelFont(const QFont& font) { setFont(font); }

void NIMB_CStatic::SetFontHeight(int pixelHeight) {
  QFont f = font();
  f.setPixelSize(pixelHeight);
  setFont(f);
  update();
}

void NIMB_CStatic::SetBackground(const QColor& colour) {
  m_background = colour;
  ApplyPalette();
}

void NIMB_CStatic::SetTextColour(const QColor& colour) {
  m_text = colour;
  ApplyPalette();
}

void NIMB_CStatic::ApplyPalette() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, m_text);
  // Without the fill the parent's background shows through.
  if (m_background.isValid()) {
    p.setColor(QPalette::Window, m_background);
    setAutoFillBackground(true);
  } else {
    setAutoFillBackground(false);
  }
  setPalette(p);
}

}  // namespace kovra
