/*
 * A push button that paints its own face, frame, text and image from colours chosen by state.
 * BackgroundColour() and TextColour() derive the colours from the enabled, hover and custom flags
 * at each paint, so the setters just store values and request a repaint. Mouse and keyboard
 * presses both end in the clicked signal, which runs the stored callback.
 */
#include "ui/widgets/KovraButton.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>

#include "ui/look/Theme.h"

namespace kovra {

CKovraButton::CKovraButton(const QString& text, int controlId, QWidget* parent)
    : QPushButton(text, parent), m_nControlId(controlId) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  // Tab reaches the button, but a mouse click does not take the focus from another widget.
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QPushButton::clicked, this, &CKovraButton::RunCallback);
}

void CKovraButton::SetColours(const QColor& normal, const QColor& hover, const QColor& text,
                              const QColor& hoverText) {
  m_normal = normal;
  m_hover = hover;
  m_text = text;
  m_hoverText = hoverText;
  m_bCustomColours = true;
  update();
}

void CKovraButton::SetImage(const QPixmap& image, ImagePlace place) {
  m_image = image;
  m_nImagePlace = place;
  update();
}

void CKovraButton::RunCallback() {
  // An empty std::function would throw when called, so a button without a callback does nothing.
  if (m_fnCallback) m_fnCallback();
}

QColor CKovraButton::BackgroundColour() const {
  // The disabled state is tested first and overrides both hover and custom colours.
  if (!isEnabled()) return look::kDisabledFace;
  if (m_bCustomColours) return m_bHover ? m_hover : m_normal;
  return m_bHover ? m_hover : QColor(46, 187, 255);
}

QColor CKovraButton::TextColour() const {
  if (!isEnabled()) return look::kDisabledText;
  // An invalid hover colour means that the text keeps its normal colour under the pointer.
  return m_bHover && m_hoverText.isValid() ? m_hoverText : m_text;
}

void CKovraButton::StylePageButton(CKovraButton& button) {
  button.setFont(CalibriFont(22, QFont::Bold));
  button.SetColours(look::kPageFace, look::kTeal, look::kPageText, look::kTextOnTeal);
}

void CKovraButton::StyleStripButton(CKovraButton& button) {
  // No hover text colour is passed, which resets it to invalid, so the text looks the same with
  // and without hover.
  button.SetColours(look::kTeal, look::kTealHover, look::kTextOnTeal);
}

void CKovraButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    // click() emits clicked, so the callback runs just as for a mouse press.
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void CKovraButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect content = rect();
  const QColor background = BackgroundColour();
  // Frame: flat and pressed-in while down, raised otherwise.
  if (isDown()) {
    painter.setPen(background.darker(140));
    // An outlined rectangle extends one pixel past its width and height, hence the -1 to stay
    // inside the widget.
    painter.drawRect(content.adjusted(0, 0, -1, -1));
    content.adjust(2, 2, -2, -2);
  } else {
    painter.setPen(background.lighter(130));
    painter.drawLine(content.topLeft(), content.topRight());
    painter.drawLine(content.topLeft(), content.bottomLeft());
    painter.setPen(background.darker(130));
    painter.drawLine(content.bottomLeft(), content.bottomRight());
    painter.drawLine(content.topRight(), content.bottomRight());
    content.adjust(1, 1, -1, -1);
  }
  painter.fillRect(content, background);

  const QColor textColour = TextColour();
  painter.setPen(textColour);
  painter.setFont(font());
  // With an image on the left the text moves right by a fifth of the width, with an image on the right
  // left by a fifth and the image follows it.
  const int shift = width() / 5;
  const bool image = !m_image.isNull();
  QRect textRect = content;
  // For a width of 100 the shift is 20: the left edge moves from 1 to 21, and the centred text
  // moves by about half of that.
  if (image && m_nImagePlace == ImagePlace::Left) textRect.setLeft(content.left() + shift);
  if (image && m_nImagePlace == ImagePlace::Right) textRect.setRight(content.right() - shift);
  // Measures where the text will land, which places a right-hand image. With width 100 and a
  // raised frame the text area spans 1 to 78; text 40 wide ends at 59, so the image starts at 64.
  // The painter's font must already be set.
  const QRect drawn = painter.fontMetrics().boundingRect(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
  const int imageY = content.top() + (content.height() - m_image.height()) / 2;
  // The glyphs are drawn in the text's colour, so that they keep its contrast on every face.
  QPixmap glyph = m_image;
  if (image) {
    QPainter tint(&glyph);
    // SourceIn keeps the glyph's alpha and replaces its colour. Painting on the copy detaches it,
    // so m_image stays untouched for the next state.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(glyph.rect(), textColour);
  }
  if (image && m_nImagePlace == ImagePlace::Left) painter.drawPixmap(content.left() + 4, imageY, glyph);
  if (image && m_nImagePlace == ImagePlace::Right) painter.drawPixmap(drawn.right() + 5, imageY, glyph);
  if (image && m_nImagePlace == ImagePlace::TopLeft) painter.drawPixmap(0, 0, glyph);
  painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
  if (hasFocus()) {
    painter.setPen(QPen(textColour, 1, Qt::DotLine));
    painter.drawRect(content.adjusted(2, 2, -3, -3));
  }
}

void CKovraButton::enterEvent(QEnterEvent* event) {
  m_bHover = true;
  update();
  QPushButton::enterEvent(event);
}

void CKovraButton::leaveEvent(QEvent* event) {
  m_bHover = false;
  update();
  QPushButton::leaveEvent(event);
}

}  // namespace kovra
