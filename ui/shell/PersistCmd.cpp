/*
 * Draws the top bar and opens the help page from its button. A click looks for the page on disk,
 * hands its URL to the desktop's opener and shows a message box if either step returns a failure
 * text.
 */
#include "ui/shell/PersistCmd.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "ui/look/Artwork.h"
#include "ui/look/Theme.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/Texts.h"
#include "ui/widgets/KovraButton.h"

#ifndef KOVRA_HELP_INSTALL_DIR
#define KOVRA_HELP_INSTALL_DIR ""
#endif

namespace kovra {

QString HelpPagePath() {
  const QString dir = QCoreApplication::applicationDirPath();
  const QStringList candidates = {dir + "/help/index.html", dir + "/../share/kovrarecovery/help/index.html",
                                  QString(KOVRA_HELP_INSTALL_DIR) + "/index.html"};
  // The order is the priority: a help folder beside the program wins over an installed one. The
  // canonical path removes the ".." of the second candidate.
  for (const QString& candidate : candidates) {
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
  }
  return {};
}

bool OpenWithDesktop(const QUrl& url, const QString& opener, int waitMs) {
  const QString program = QStandardPaths::findExecutable(opener);
  if (program.isEmpty()) return QDesktopServices::openUrl(url);
  // On the heap and left to itself once it has answered: an opener still busy after the wait (a browser it
  // runs in the foreground) must not be stopped when we stop waiting.
  auto* process = new QProcess(qApp);
  process->setProgram(program);
  process->setArguments({url.toString(QUrl::FullyEncoded)});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QEventLoop loop;
  QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  // The loop is the timer's context object, so a timeout still pending when the loop is destroyed
  // is dropped.
  QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
  process->start();
  // A start that fails at once emits errorOccurred before the loop runs, and that quit would be
  // lost; the state check avoids waiting the full time for nothing. User input is held back, so
  // Help can't be clicked again meanwhile.
  if (process->state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (process->state() != QProcess::NotRunning) {
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
  }
  // UnknownError is what QProcess reports when no error has occurred; a failed start or a crash
  // gives another value.
  const bool shown = process->error() == QProcess::UnknownError && process->exitStatus() == QProcess::NormalExit &&
                     process->exitCode() == 0;
  process->deleteLater();
  return shown;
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
    // An empty string means success, so only a non-empty one is shown.
    if (const QString failure = OpenHelpPage(); !failure.isEmpty())
      KovraMessageBox(window(), failure, text::kAppTitle, QMessageBox::Information);
  });
}

void NIMB_CPersistCmd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), look::kTeal);
  painter.setPen(Qt::white);
  painter.setFont(TahomaFont(30));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text::kAppTitle);
}

// The button keeps 60 pixels at the right edge: in a bar 1000 wide it starts at x 940.
void NIMB_CPersistCmd::resizeEvent(QResizeEvent*) { m_pHelp->setGeometry(width() - 60, 0, 60, height()); }

}  // namespace kovra
