#pragma once
// NIMB_CStatic: a label with its own font (whose height can be changed), background and text colour and
// text-drawing flags.
#include <QLabel>

namespace kovra {

class NIMB_CStatic : public QLabel {
  Q_OBJECT
 public:
  NIMB_CStatic(const QString& text, int controlId, QWidget* parent);

  int ControlId() const { return m_nControlId; }
  // A copy of `font` becomes the label's font.
  void SetLabelFont(const QFont& font);
  // A new height re-creates the font and repaints.
  void SetFontHeight(int pixelHeight);
  // An invalid colour means a transparent background.
  void SetBackground(const QColor& colour);
  void SetTextColour(const QColor& colour);
  void SetTextFlags(Qt::Alignment flags) { setAlignment(flags); }

 private:
  void ApplyPalette();
  int m_nControlId;
  QColor m_background;
  QColor m_text{Qt::black};
};

}  // namespace kovra
