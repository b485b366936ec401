/*
 * Paints either the current picture, centred and in its own shape, or one status line. ShowImage
 * and resizeEvent only discard the scaled copy; paintEvent rebuilds it from m_image when its size
 * no longer matches the rectangle from PictureRect, so repaints at an unchanged size cost no
 * scaling.
 */
#include "viewer/ViewerWindow.h"

#include <algorithm>

#include <QPainter>
#include <QScreen>

namespace kovra::viewer {

NIMB_CViewerWnd::NIMB_CViewerWnd(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QLatin1String(kViewerTitle));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  resize(kViewerSide, kViewerSide);
  setMinimumSize(160, 160);
  QPalette look = palette();
  look.setColor(QPalette::Window, Qt::white);
  look.setColor(QPalette::WindowText, Qt::black);
  setPalette(look);
  setAutoFillBackground(true);
}

void NIMB_CViewerWnd::ShowImage(const QImage& image, const QString& name) {
  const bool empty = image.isNull() || image.width() <= 0 || image.height() <= 0;
  m_image = empty ? QImage() : image;
  m_bFailed = empty;
  setWindowTitle(name.isEmpty() ? QLatin1String(kViewerTitle) : QLatin1String(kViewerTitle) + QStringLiteral(" - ") + name);
  // paintEvent compares sizes only, so without this a new picture of the same dimensions would be
  // painted as the old one.
  m_scaled = QPixmap();
  update();
}

QString NIMB_CViewerWnd::StatusText() const {
  return QLatin1String(m_bFailed ? kFailedText : kWaitText);
}

QRect NIMB_CViewerWnd::PictureRect(const QSize& picture, const QRect& area) {
  if (picture.isEmpty() || area.isEmpty()) return {};
  // A 4000 x 3000 picture in a 500 x 500 area becomes 500 x 375 with its top at 62. A 1 x 5000 one
  // would round to zero width, hence the minimum of one pixel.
  const QSize fitted = picture.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  return QRect(area.left() + (area.width() - fitted.width()) / 2, area.top() + (area.height() - fitted.height()) / 2,
               fitted.width(), fitted.height());
}

void NIMB_CViewerWnd::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Wholly on the screen it opens on, title bar included, whatever place the system picked.
  if (QScreen* where = screen()) {
    const QRect room = where->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.width() > room.width() || frame.height() > room.height()) {
      // resize() takes the client size, so the frame's borders and title bar are subtracted: with
      // 1080 pixels of room and 30 of decoration, the height is at most 1050.
      resize(std::min(width(), room.width() - (frame.width() - width())),
             std::min(height(), room.height() - (frame.height() - height())));
      frame = frameGeometry();
    }
    // QRect::right() is the last pixel inside, hence the + 1: in a room spanning 0 to 1919, a
    // frame 500 wide may start at 1420 at most. std::max keeps the upper bound from falling below
    // the lower, which std::clamp requires; a frame that is still too large lands at the left or
    // top edge.
    const QPoint inside(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width() + 1)),
                        std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height() + 1)));
    if (inside != frame.topLeft()) move(inside);
  }
}

void NIMB_CViewerWnd::resizeEvent(QResizeEvent* event) {
  m_scaled = QPixmap();
  QWidget::resizeEvent(event);
}

void NIMB_CViewerWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!m_image.isNull()) {
    const QRect place = PictureRect(m_image.size(), rect());
    if (m_scaled.size() != place.size()) {
      // Its shape kept, smoothly filtered, made once per size.
      m_scaled = QPixmap::fromImage(m_image.scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.drawPixmap(place.topLeft(), m_scaled);
    return;
  }
  // One line, centred in the client area less its bottom 140 pixels.
  QRect area = rect();
  // In a client area 500 high this leaves 360, so the line is centred at 180.
  area.setHeight(std::max(0, area.height() - 140));
  painter.drawText(area, Qt::AlignCenter, StatusText());
}

}  // namespace kovra::viewer
