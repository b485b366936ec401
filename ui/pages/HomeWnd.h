#pragma once
// The home page: the program's introduction and the two recovery methods, with their buttons on the page
// host ("Lost Recovery" entry 1, "Deleted Recovery" entry 2). Its command strip is an empty bar.
#include "ui/shell/Page.h"

class QLabel;

namespace kovra {

class NIMB_CHomeWnd : public NIMB_CPage {
  Q_OBJECT
 public:
  NIMB_CHomeWnd(NIMB_CPlatForm* host, QWidget* parent);
  PageKind Kind() const override { return PageKind::Home; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* m_pTitle;
  QLabel* m_pIntro;
  QLabel* m_pDeletedHeading;
  QLabel* m_pDeletedText;
  QLabel* m_pLostHeading;
  QLabel* m_pLostText;
};

class NIMB_CHomeCmdWnd : public NIMB_CCommandStrip {
  Q_OBJECT
 public:
  using NIMB_CCommandStrip::NIMB_CCommandStrip;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kovra
