#pragma once
// CKovra, the application object: one instance per user, the main frame, and the files named on the
// command line.
#include <memory>

#include <QLockFile>
#include <QString>
#include <QStringList>

namespace kovra {

class CMainFrame;

// The image or scan-info files named on the command line, for the pages that open them.
const QStringList& StartArguments();
void SetStartArguments(const QStringList& files);

// The application's name, version and desktop file. No display name is set: the window system would
// append it to every window title, and message boxes must carry their titles ("Information", "Attention")
// exactly.
void SetApplicationIdentity(const char* version);

// The per-user single-instance lock "Kovra Photo Recovery" in `folder` (the user's runtime folder when
// empty). Holds the lock while it lives. A lock left by a process that has ended is taken over.
class CInstanceLock {
 public:
  explicit CInstanceLock(const QString& folder = {});
  // False when another running instance holds the lock.
  bool Acquire();
  QString Path() const { return m_strPath; }

 private:
  QString m_strPath;
  std::unique_ptr<QLockFile> m_pLock;
};

class CKovra {
 public:
  CKovra();
  ~CKovra();
  // Start-up: the single-instance check (a second instance shows the warning and ends), the desktop's
  // icon theme, the main frame. False when the program must end.
  bool InitInstance();
  CMainFrame* MainFrame() const { return m_pMainFrame.get(); }

 private:
  CInstanceLock m_lock;
  std::unique_ptr<CMainFrame> m_pMainFrame;
};

}  // namespace kovra
