/*
 * Brings the program up and takes it down again. InitInstance first takes the instance lock, then
 * settles the icon theme, shows the main frame and last opens scan-info files from the command
 * line, which needs the frame's page host. The destructor undoes this in reverse, windows before
 * shared data.
 */
#include "ui/shell/Kovra.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

#include "ui/shell/AppState.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/PageHost.h"
#include "ui/commands/ScanInfoCommands.h"
#include "ui/shell/Texts.h"
#include "ui/drives/DriveListing.h"

namespace kovra {
namespace {

QStringList& Arguments() {
  static QStringList arguments;
  return arguments;
}

}  // namespace

const QStringList& StartArguments() { return Arguments(); }
void SetStartArguments(const QStringList& files) {
  Arguments() = files;
  AddStartImages(files);  // disk images join the drive list, the first chosen
}

CInstanceLock::CInstanceLock(const QString& folder) {
  QString dir = folder;
  // The runtime folder can be unknown, in which case the lock file goes to the temporary folder.
  if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  m_strPath = QDir(dir).filePath(QString(text::kAppTitle) + ".lock");
}

bool CInstanceLock::Acquire() {
  m_pLock = std::make_unique<QLockFile>(m_strPath);
  m_pLock->setStaleLockTime(0);  // only a lock whose process is gone is stale
  // A timeout of 0 makes this answer at once instead of waiting for the other instance to end.
  if (m_pLock->tryLock(0)) return true;
  m_pLock.reset();
  return false;
}

void SetApplicationIdentity(const char* version) {
  QApplication::setApplicationName(QStringLiteral("kovrarecovery"));
  QApplication::setApplicationVersion(QString::fromLatin1(version));
  QApplication::setDesktopFileName(QStringLiteral("kovrarecovery"));
}

CKovra::CKovra() = default;

CKovra::~CKovra() {
  // The frame goes first because it and its pages work on the globals released next;
  // UpdateSummary, for one, reads g_ResultTotals.
  m_pMainFrame.reset();
  ReleaseProcessObjects();
}

bool CKovra::InitInstance() {
  if (!m_lock.Acquire()) {
    KovraMessageBox(nullptr, text::kAlreadyRunning, text::kWarningTitle, QMessageBox::Critical);
    return false;
  }
  // Outside a desktop session no icon theme is set; the format page's icons come from the theme.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
    // The first search path holding Adwaita wins; without one the theme stays as it was.
    for (const QString& dir : QIcon::themeSearchPaths())
      if (QFileInfo(dir + "/Adwaita/index.theme").isFile()) {
        QIcon::setThemeName("Adwaita");
        break;
      }
  }
  m_pMainFrame = std::make_unique<CMainFrame>();
  m_pMainFrame->show();
  OpenScanInfoFromStartArguments(m_pMainFrame->PageHost());
  return true;
}

}  // namespace kovra
