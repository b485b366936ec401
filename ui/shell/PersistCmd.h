#pragma once
// NIMB_CPersistCmd: the top bar with the program's title and the Help button.
#include <functional>

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

namespace kovra {

class CKovraButton;

// The program's own help page: help/index.html next to the program (build tree) or in the installed data
// folder; empty when none is found.
QString HelpPagePath();
// Hands `url` to the desktop's opener program (`opener`, found on the PATH) and tells whether it showed it:
// false when the program is missing, fails to start, or ends with an error within `waitMs` (no browser, no
// handler); true when it ends well or is still busy then (a browser it started in the foreground). Qt's own
// call counts a started opener as success, so a desktop without a browser went unnoticed. Events are
// processed while it waits. Without the opener program, Qt's own call is the fallback.
bool OpenWithDesktop(const QUrl& url, const QString& opener = QStringLiteral("xdg-open"), int waitMs = 4000);
// Opens the help page with `open` (the desktop's browser); returns the message to show when that fails:
// the page is missing, or it is there but nothing could show it. Empty on success.
QString OpenHelpPage(const std::function<bool(const QUrl&)>& open = [](const QUrl& url) {
  return OpenWithDesktop(url);
});

class NIMB_CPersistCmd : public QWidget {
  Q_OBJECT
 public:
  explicit NIMB_CPersistCmd(QWidget* parent);
  CKovraButton* HelpButton() const { return m_pHelp; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CKovraButton* m_pHelp;
};

}  // namespace kovra
