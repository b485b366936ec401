/*
 * Draws a title, a picture or else an icon, and lines of text for one item, laid out from the
 * current widget size and font. ShowItem() replaces the whole content and requests a repaint;
 * ShowNothing() goes through it as well. PictureArea() serves both painting and the double-click
 * test, and m_scaled caches the fitted picture between paints.
 */
#include "ui/widgets/PreviewPane.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/shell/Texts.h"

namespace kovra {
namespace {

constexpr int kMargin = 8;
// Sets the room reserved below the picture; the paint loop does not limit the lines to this
// number.
constexpr int kLinesShown = 7;

}  // namespace

NIMB_CPreviewPane::NIMB_CPreviewPane(QWidget* parent) : QWidget(parent) {
  setMinimumWidth(kMinimumWidth);
  setAutoFillBackground(true);
  QPalette look = palette();
  look.setColor(QPalette::Window, look.color(QPalette::Base));
  setPalette(look);
  ShowNothing();
}

void NIMB_CPreviewPane::ShowItem(const QString& title, const QImage& picture, const QIcon& icon,
                                 const QStringList& lines, bool waiting) {
  m_strTitle = title;
  m_picture = picture;
  m_icon = icon;
  m_lines = lines;
  // A picture that is already there overrides the waiting flag, so the notice is added only when
  // there is none.
  m_bWaiting = waiting && picture.isNull();
  if (m_bWaiting) m_lines.append(QString::fromUtf8(text::kPanePictureComing));
  // The cache must be dropped here: paintEvent() compares sizes only, so a new picture with the
  // same fitted size would otherwise show the old one.
  m_scaled = QPixmap();
  update();
}

void NIMB_CPreviewPane::ShowNothing() {
  // The empty title also stops double clicks from requesting the full size.
  ShowItem({}, {}, {}, {QString::fromUtf8(text::kPaneNothingSelected)}, false);
}

// With a line height of 16 and a widget height of 400, the area runs from 8 + 16 + 8 = 32 to 400 -
// 8 - 112 - 8 = 272, so it is 240 high. A pane too small for this yields an empty area instead of
// a negative one.
QRect NIMB_CPreviewPane::PictureArea() const {
  const int lineHeight = fontMetrics().height();
  const int top = kMargin + lineHeight + kMargin;
  const int bottom = height() - kMargin - kLinesShown * lineHeight - kMargin;
  return QRect(kMargin, top, std::max(0, width() - 2 * kMargin), std::max(0, bottom - top));
}

QRect NIMB_CPreviewPane::PictureRect() const {
  const QRect area = PictureArea();
  if (m_picture.isNull() || area.isEmpty()) return {};
  QSize fitted = m_picture.size();
  // Pictures are shrunk but never enlarged: 1200 x 800 in an area of 300 x 240 becomes 300 x 200,
  // while a smaller one keeps its size and is centred.
  if (fitted.width() > area.width() || fitted.height() > area.height()) fitted.scale(area.size(), Qt::KeepAspectRatio);
  return QRect(area.left() + (area.width() - fitted.width()) / 2, area.top() + (area.height() - fitted.height()) / 2,
               fitted.width(), fitted.height());
}

void NIMB_CPreviewPane::resizeEvent(QResizeEvent* event) {
  m_scaled = QPixmap();
  QWidget::resizeEvent(event);
}

void NIMB_CPreviewPane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!m_strTitle.isEmpty() && PictureArea().contains(event->position().toPoint())) emit FullSizeRequested();
  QWidget::mouseDoubleClickEvent(event);
}

void NIMB_CPreviewPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int lineHeight = fontMetrics().height();
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(palette().color(QPalette::Text));
  const QRect titleRect(kMargin, kMargin, width() - 2 * kMargin, lineHeight);
  painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(bold).elidedText(m_strTitle, Qt::ElideMiddle, titleRect.width()));
  painter.setFont(font());

  const QRect area = PictureArea();
  if (const QRect target = PictureRect(); !target.isEmpty()) {
    // Smooth scaling is costly, so it runs only when the cache is empty or has another size.
    if (m_scaled.size() != target.size())
      m_scaled = QPixmap::fromImage(m_picture.scaled(target.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    painter.drawPixmap(target.topLeft(), m_scaled);
  } else if (!m_icon.isNull() && !area.isEmpty()) {
    // The icon fills the shorter side of the area, up to 96 pixels.
    const int side = std::min({area.width(), area.height(), 96});
    m_icon.paint(&painter, QRect(area.center().x() - side / 2, area.center().y() - side / 2, side, side));
  }
  int y = area.bottom() + kMargin;
  for (const QString& line : m_lines) {
    painter.drawText(QRect(kMargin, y, width() - 2 * kMargin, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(line, Qt::ElideRight, width() - 2 * kMargin));
    y += lineHeight;
  }
}

}  // namespace kovra
