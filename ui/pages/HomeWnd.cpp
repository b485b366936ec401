/*
 * Draws the home page as a picture stretched over the whole page, with six text labels laid on
 * top, and adds the two buttons that start a recovery method. The constructor creates the labels
 * without positions; resizeEvent places them, scaled by the same factors as the picture, so that
 * text and picture stay aligned at any size.
 */
#include "ui/pages/HomeWnd.h"

#include <QLabel>
#include <QPainter>

#include "ui/look/Artwork.h"
#include "ui/look/Theme.h"
#include "ui/shell/PageHost.h"
#include "ui/shell/Texts.h"
#include "ui/widgets/KovraButton.h"

namespace kovra {
namespace {

// The colour goes into the label's own palette as WindowText, the role QLabel draws plain text
// with. The parent owns the label and deletes it.
QLabel* MakeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  return label;
}

}  // namespace

NIMB_CHomeWnd::NIMB_CHomeWnd(NIMB_CPlatForm* host, QWidget* parent) : NIMB_CPage(host, parent) {
  const QColor heading = look::kTeal;
  const QColor body = look::kBodyText;
  m_pTitle = MakeLabel(text::kAppTitle, CalibriFont(30, QFont::Bold), heading, this);
  m_pIntro = MakeLabel(text::kHomeIntro, CalibriFont(16), body, this);
  m_pDeletedHeading = MakeLabel(text::kDeletedRecovery, CalibriFont(20, QFont::Bold), heading, this);
  m_pDeletedText = MakeLabel(text::kHomeDeleted, CalibriFont(15), body, this);
  m_pLostHeading = MakeLabel(text::kLostRecovery, CalibriFont(20, QFont::Bold), heading, this);
  m_pLostText = MakeLabel(text::kHomeLost, CalibriFont(15), body, this);

  for (auto [label, id, callback] : {std::tuple{text::kLostRecovery, 103, &NIMB_CPlatForm::OnLostRecovery},
                                     std::tuple{text::kDeletedRecovery, 102, &NIMB_CPlatForm::OnDeletedRecovery}}) {
    // The callback is copied into onClick because a structured binding cannot be captured directly
    // in C++17. The button then calls that member function on the host.
    CKovraButton* button = host->AddPageButton(label, id, [host, onClick = callback] { (host->*onClick)(); });
    button->setFont(CalibriFont(20, QFont::Bold));
  }
}

void NIMB_CHomeWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), HomePicture());
}

void NIMB_CHomeWnd::resizeEvent(QResizeEvent*) {
  // Places follow the picture (680 x 321) as it is stretched over the page.
  const double sx = width() / 680.0;
  const double sy = height() / 321.0;
  auto place = [sx, sy](QLabel* label, int x, int y, int w, int h) {
    label->setGeometry(int(x * sx), int(y * sy), int(w * sx), int(h * sy));
  };
  // On a page of 1360 x 642 both factors are 2, so the title lands at (32, 12) with a size of 1300
  // x 76.
  place(m_pTitle, 16, 6, 650, 38);
  place(m_pIntro, 16, 54, 650, 90);
  place(m_pDeletedHeading, 46, 158, 280, 26);
  place(m_pDeletedText, 22, 186, 304, 122);
  place(m_pLostHeading, 380, 158, 280, 26);
  place(m_pLostText, 356, 186, 304, 122);
}

void NIMB_CHomeCmdWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(195, 248, 245));
}

}  // namespace kovra
