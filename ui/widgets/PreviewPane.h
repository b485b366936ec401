#pragma once
// NIMB_CPreviewPane: the pane beside the result list that shows the selected item: its name, its picture
// fitted to the pane (aspect ratio kept, never enlarged) or its kind's icon, and lines about it (kind,
// size, duration, condition, dates). It holds a copy of what it shows and nothing else; the page decides
// what that is. Double-clicking the picture asks for the full-size preview. GUI thread only.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

namespace kovra {

class NIMB_CPreviewPane : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinimumWidth = 180;

  explicit NIMB_CPreviewPane(QWidget* parent = nullptr);

  // Shows an item: `picture` (null: `icon`) and `lines` under `title`. `waiting` says the picture is on its
  // way (a line says so).
  void ShowItem(const QString& title, const QImage& picture, const QIcon& icon, const QStringList& lines,
                bool waiting);
  // Nothing selected.
  void ShowNothing();

  QString Title() const { return m_strTitle; }
  QStringList Lines() const { return m_lines; }
  const QImage& Picture() const { return m_picture; }
  // Where the picture is drawn now (for tests).
  QRect PictureRect() const;

 signals:
  void FullSizeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QRect PictureArea() const;

  QString m_strTitle;
  QImage m_picture;
  QIcon m_icon;
  QStringList m_lines;
  bool m_bWaiting = false;
  QPixmap m_scaled;  // m_picture at its drawn size, made once per size
};

}  // namespace kovra
