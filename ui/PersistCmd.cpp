/*
 * Draws the title bar and runs its Help button. A click looks for the help page, hands it to the
 * desktop as a local file URL and shows a message box only when a non-empty failure text comes
 * back. The lookup runs anew on each click, so a page added later is found without a restart.
 */
#include "ui/PersistCmd.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QUrl>

#include "ui/Artwork.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/Texts.h"
#include "ui/widgets/KovraButton.h"

#ifndef KOVRA_HELP_INSTALL_DIR
#define KOVRA_HELP_INSTALL_DIR ""
#endif

namespace kovra {

QString HelpPagePath() {
  const QString dir = QCoreApplication::applicationDirPath();
  const QStringList candidates = {dir + "/help/index.html", dir + "/../share/kovrarecovery/help/index.html",
                                  QString(KOVRA_HELP_INSTALL_DIR) + "/index.html"};
  // The first regular file wins, so a page beside the program goes before an installed one. The
  // canonical path removes ".." and links, which also keeps the failure message readable.
  for (const QString& candidate : candidates) {
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
  }
  return {};
}

QString OpenHelpPage(const std::function<bool(const QUrl&)>& open) {
  const QString path = HelpPagePath();
  if (path.isEmpty()) return QString::fromUtf8(text::kHelpMissing);
  if (!open(QUrl::fromLocalFile(path))) return QString::fromUtf8(text::kHelpNotOpened).arg(path);
  return {};
}

NIMB_CPersistCmd::NIMB_CPersistCmd(QWidget* parent) : QWidget(parent) {
  m_pHelp = new CKovraButton(text::kHelp, 1011, this);
  CKovraButton::StyleStripButton(*m_pHelp);
  m_pHelp->setFont(GuiFont(18));
  m_pHelp->SetImage(ButtonIcon(kIconHelp), CKovraButton::ImagePlace::Left);
  m_pHelp->SetCallback([this] {
    if (const QString failure = OpenHelpPage(); !failure.isEmpty())
      KovraMessageBox(window(), failure, text::kAppTitle, QMessageBox::Information);
  });
}

void NIMB_CPersistCmd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(18, 132, 146));
  painter.setPen(Qt::white);
  painter.setFont(TahomaFont(30));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text::kAppTitle);
}

// No layout manages the button: it is pinned to the right 60 pixels at full height on each resize.
// The title stays centred on the whole bar, not on the space left over.
void NIMB_CPersistCmd::resizeEvent(QResizeEvent*) { m_pHelp->setGeometry(width() - 60, 0, 60, height()); }

}  // namespace kovra
