#pragma once
// The viewer's one window: shows the last picture it was handed, stretched over the whole client area.
//
// Before the first picture arrives it shows kWaitText; after a failed load kFailedText (a failed load drops
// the earlier picture). The picture keeps its shape, as large as the window allows, centred. The window
// starts at 500 x 500, may be resized and maximised, always opens on the screen, and is titled
// "KovraView - NAME" after the file shown. GUI thread only.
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

  // Shows `image`, or the failure line when it is null or empty; `name` (the file's name) goes into the
  // title.
  void ShowImage(const QImage& image, const QString& name = {});
  // Where the picture is drawn in a client area of `area`: its shape kept, centred.
  static QRect PictureRect(const QSize& picture, const QRect& area);

  bool HasImage() const { return !m_image.isNull(); }
  // The line shown when there is no picture (kWaitText or kFailedText).
  QString StatusText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QImage m_image;
  QPixmap m_scaled;  // m_image smoothly scaled to the client size, made once per size
  bool m_bFailed = false;
};

}  // namespace kovra::viewer
