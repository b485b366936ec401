#pragma once
// The results page and its command strip.
//
// Stand-in until the full result views arrive: it counts the result tree into g_ResultTotals, has the
// main frame show the status summary, and shows the totals. "Back" returns as the page host decides.
#include "ui/Page.h"

class QLabel;

namespace kovra {

class NIMB_CTreeListWnd : public NIMB_CPage {
  Q_OBJECT
 public:
  NIMB_CTreeListWnd(NIMB_CPlatForm* host, QWidget* parent);
  PageKind Kind() const override { return PageKind::Results; }
  void OnShowPage() override;
  QString SummaryText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* m_pSummary;
};

class NIMB_CTreeListCmdWnd : public NIMB_CCommandStrip {
  Q_OBJECT
 public:
  using NIMB_CCommandStrip::NIMB_CCommandStrip;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kovra
