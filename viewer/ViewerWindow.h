#pragma once
// The viewer's one window: shows the last picture it was handed, stretched over the whole client area.
//
// Before the first picture arrives it shows kWaitText; after a failed load kFailedText (a failed load drops
// the earlier picture). Fixed at 500 x 500 with a minimise box and no maximise box. GUI thread only.
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace kovra::viewer {

inline constexpr const char* kViewerTitle = "KovraView";
inline constexpr const char* kWaitText = "Please wait... Preparing for preview...";
inline constexpr const char* kFailedText = "File can not be open. File may corrupt.";
inline constexpr int kViewerSide = 500;

class NIMB_CViewerWnd : public QWidget {
  Q_OBJECT
 public:
  explicit NIMB_CViewerWnd(QWidget* parent = nullptr);

  // Shows `image`, or the failure line when it is null.
  void ShowImage(const QImage& image);

  bool HasImage() const { return !m_image.isNull(); }
  // The line shown when there is no picture (kWaitText or kFailedText).
  QString StatusText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage m_image;
  QPixmap m_scaled;  // m_image smoothly scaled to the client size, made once per size
  bool m_bFailed = false;
};

}  // namespace kovra::viewer
