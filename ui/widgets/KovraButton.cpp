#include "ui/widgets/KovraButton.h"

#include <QEnterEvent>
#include <QPainter>

#include "ui/Fonts.h"

namespace kovra {

CKovraButton::CKovraButton(const QString& text, int controlId, QWidget* parent)
    : QPushButton(text, parent), m_nControlId(controlId) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QPushButton::clicked, this, &CKovraButton::RunCallback);
}

void CKovraButton::SetColours(const QColor& normal, const QColor& hover, const QColor& text) {
  m_normal = normal;
  m_hover = hover;
  m_text = text;
  m_bCustomColours = true;
  update();
}

void CKovraButton::SetImage(const QPixmap& image, ImagePlace place) {
  m_image = image;
  m_nImagePlace = place;
  update();
}

void CKovraButton::RunCallback() {
  if (m_fnCallback) m_fnCallback();
}

QColor CKovraButton::BackgroundColour() const {
  if (m_bCustomColours) return m_bHover ? m_hover : m_normal;
  return m_bHover ? m_hover : QColor(46, 187, 255);
}

void CKovraButton::StylePageButton(CKovraButton& button) {
  button.setFont(CalibriFont(22, QFont::Bold));
  button.SetColours(QColor(37, 192, 219), QColor(18, 132, 146), Qt::white);
}

void CKovraButton::StyleStripButton(CKovraButton& button) {
  button.SetColours(QColor(18, 132, 146), QColor(8, 108, 120), Qt::white);
}

void CKovraButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect content = rect();
  const QColor background = BackgroundColour();
  // Frame: flat and pressed-in while down, raised otherwise.
  if (isDown()) {
    painter.setPen(background.darker(140));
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

  QColor textColour = m_text;
  if (!isEnabled()) textColour.setAlpha(110);
  painter.setPen(textColour);
  painter.setFont(font());
  // With an image on the left the text moves right by a fifth of the width, with an image on the right
  // left by a fifth and the image follows it.
  const int shift = width() / 5;
  const bool image = !m_image.isNull();
  QRect textRect = content;
  if (image && m_nImagePlace == ImagePlace::Left) textRect.setLeft(content.left() + shift);
  if (image && m_nImagePlace == ImagePlace::Right) textRect.setRight(content.right() - shift);
  const QRect drawn = painter.fontMetrics().boundingRect(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
  const int imageY = content.top() + (content.height() - m_image.height()) / 2;
  if (image && m_nImagePlace == ImagePlace::Left) painter.drawPixmap(content.left() + 4, imageY, m_image);
  if (image && m_nImagePlace == ImagePlace::Right) painter.drawPixmap(drawn.right() + 5, imageY, m_image);
  if (image && m_nImagePlace == ImagePlace::TopLeft) painter.drawPixmap(0, 0, m_image);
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
