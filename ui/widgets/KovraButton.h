#pragma once
// CKovraButton: the program's flat, coloured push button. The page that creates it sets its font,
// colours, image and the callback the page host runs when it is pressed.
#include <functional>

#include <QColor>
#include <QPixmap>
#include <QPushButton>

namespace kovra {

class CKovraButton : public QPushButton {
  Q_OBJECT
 public:
  enum class ImagePlace { None, Left, Right, TopLeft };

  CKovraButton(const QString& text, int controlId, QWidget* parent);

  int ControlId() const { return m_nControlId; }

  // Without custom colours the background is the hover colour under the pointer and RGB(46, 187, 255)
  // otherwise. `hoverText` is the text's colour under the pointer (invalid: `text`). A disabled button
  // shows a grey face whatever its colours.
  void SetColours(const QColor& normal, const QColor& hover, const QColor& text, const QColor& hoverText = {});
  void SetCustomColours(bool on) { m_bCustomColours = on; update(); }
  void SetImage(const QPixmap& image, ImagePlace place);

  // What the page host runs when the button is pressed.
  void SetCallback(std::function<void()> callback) { m_fnCallback = std::move(callback); }
  void RunCallback();

  bool IsHovered() const { return m_bHover; }
  // The colours the background and the text are drawn in now.
  QColor BackgroundColour() const;
  QColor TextColour() const;

  // The two colour pairs the pages use.
  static void StylePageButton(CKovraButton& button);   // home, Next, Back, Cancel
  static void StyleStripButton(CKovraButton& button);  // command strips and the top bar

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Enter and Return press the focused button, as Space does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int m_nControlId;
  bool m_bCustomColours = false;
  bool m_bHover = false;
  QColor m_normal{46, 187, 255};
  QColor m_hover{18, 132, 146};
  QColor m_text{Qt::white};
  QColor m_hoverText;
  QPixmap m_image;
  ImagePlace m_nImagePlace = ImagePlace::None;
  std::function<void()> m_fnCallback;
};

}  // namespace kovra
