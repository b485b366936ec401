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
// Opens the help page with `open` (the desktop's browser); returns the message to show when that fails:
// the page is missing, or it is there but nothing could show it. Empty on success.
QString OpenHelpPage(const std::function<bool(const QUrl&)>& open = QDesktopServices::openUrl);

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
