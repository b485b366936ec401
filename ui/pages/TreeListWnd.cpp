#include "ui/pages/TreeListWnd.h"

#include <vector>

#include <QLabel>
#include <QPainter>

#include "core/ResultNode.h"
#include "ui/AppState.h"
#include "ui/Fonts.h"
#include "ui/MainFrame.h"
#include "ui/PlatForm.h"
#include "ui/ScanRunner.h"
#include "ui/Texts.h"
#include "ui/widgets/KovraButton.h"

namespace kovra {
namespace {

// Files, folders and bytes below the root (the root not counted).
void CountTree(const ResultNode* root, ResultTotals& totals) {
  totals = ResultTotals{};
  if (!root) return;
  std::vector<const ResultNode*> pending;
  for (const ResultNode* c = root->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  while (!pending.empty()) {
    const ResultNode* node = pending.back();
    pending.pop_back();
    if (node->IsFolder()) {
      ++totals.m_nAllFolders;
      for (const ResultNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
    } else {
      ++totals.m_nAllFiles;
      totals.m_nAllBytes += node->m_nSize;
    }
  }
}

}  // namespace

NIMB_CTreeListWnd::NIMB_CTreeListWnd(NIMB_CPlatForm* host, QWidget* parent) : NIMB_CPage(host, parent) {
  CKovraButton* next = host->AddPageButton(text::kNext, 501, {});
  next->setEnabled(false);
  host->AddPageButton(text::kBack, 502, [host] { host->OnResultsBack(); });
  m_pSummary = new QLabel(this);
  m_pSummary->setFont(CalibriFont(20));
  m_pSummary->setWordWrap(true);
  m_pSummary->setAlignment(Qt::AlignCenter);
}

void NIMB_CTreeListWnd::OnShowPage() {
  CountTree(g_pResultRoot, g_ResultTotals);
  SendMessage(Host()->MainFrame(), WM_UPDATE_SUMMARY);
  const ResultTotals& t = g_ResultTotals;
  QString text = QString(text::kResultsFound)
                     .arg(t.m_nAllFiles)
                     .arg(t.m_nAllFolders)
                     .arg(SummarySizeText(t.m_nAllBytes));
  if (g_pDevice && g_pDevice->m_nReadErrors > 0)
    text += "\n\n" + QString(text::kScanReadErrors).arg(g_pDevice->m_nReadErrors);
  m_pSummary->setText(text);
}

QString NIMB_CTreeListWnd::SummaryText() const { return m_pSummary->text(); }

void NIMB_CTreeListWnd::resizeEvent(QResizeEvent*) {
  SendMessage(Host(), WM_LAYOUT_BUTTONS);
  m_pSummary->setGeometry(rect().adjusted(20, 20, -20, -20));
}

void NIMB_CTreeListCmdWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(18, 132, 146));
}

}  // namespace kovra
