#include "viewer/ViewerWindow.h"

#include <QPainter>

namespace kovra::viewer {

NIMB_CViewerWnd::NIMB_CViewerWnd(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QLatin1String(kViewerTitle));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(kViewerSide, kViewerSide);
  QPalette look = palette();
  look.setColor(QPalette::Window, Qt::white);
  look.setColor(QPalette::WindowText, Qt::black);
  setPalette(look);
  setAutoFillBackground(true);
}

void NIMB_CViewerWnd::ShowImage(const QImage& image) {
  m_image = image;
  m_bFailed = image.isNull();
  m_scaled = QPixmap();
  update();
}

QString NIMB_CViewerWnd::StatusText() const {
  return QLatin1String(m_bFailed ? kFailedText : kWaitText);
}

void NIMB_CViewerWnd::resizeEvent(QResizeEvent* event) {
  m_scaled = QPixmap();
  QWidget::resizeEvent(event);
}

void NIMB_CViewerWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!m_image.isNull()) {
    if (m_scaled.size() != size()) {
      // Stretched to the client area, the aspect ratio not kept, smoothly filtered.
      m_scaled = QPixmap::fromImage(m_image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.drawPixmap(0, 0, m_scaled);
    return;
  }
  // One line, centred in the client area less its bottom 140 pixels.
  QRect area = rect();
  area.setHeight(std::max(0, area.height() - 140));
  painter.drawText(area, Qt::AlignCenter, StatusText());
}

}  // namespace kovra::viewer
