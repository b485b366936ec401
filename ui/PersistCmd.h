#pragma once
// NIMB_CPersistCmd: the top bar with the program's title and the Help button.
#include <QWidget>

namespace kovra {

class CKovraButton;

// The program's own help page: help/index.html next to the program (build tree) or in the installed data
// folder; empty when none is found.
QString HelpPagePath();
// Opens the help page in the desktop's browser; false when there is none or it cannot be opened.
bool OpenHelpPage();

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
