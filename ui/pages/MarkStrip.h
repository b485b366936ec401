#pragma once
// The command strip base of the pages whose strip starts with the "Mark All" and "Unmark All" buttons: the
// format page's strip and the result page's strip. Pressing one sends WM_MARK_ALL or WM_UNMARK_ALL to the page; the page reports
// the check state of its top item back, and the buttons follow it.
#include "ui/shell/Page.h"

namespace kovra {

class CKovraButton;

class NIMB_CMarkStrip : public NIMB_CCommandStrip {
  Q_OBJECT
 public:
  // Both buttons start disabled except Mark All when `markAllEnabled`.
  NIMB_CMarkStrip(NIMB_CPlatForm* host, QWidget* parent, int markAllId, int unmarkAllId, bool markAllEnabled);

  CKovraButton* MarkAllButton() const { return m_pMarkAll; }
  CKovraButton* UnmarkAllButton() const { return m_pUnmarkAll; }

 protected:
  // The top item's check state: 0 nothing marked (Mark All only), 1 all marked (Unmark All only), 2 both.
  void ShowMarkState(intptr_t state);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CKovraButton* m_pMarkAll;
  CKovraButton* m_pUnmarkAll;
};

}  // namespace kovra
