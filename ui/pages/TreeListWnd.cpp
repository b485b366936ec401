#include "ui/pages/TreeListWnd.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

#include "core/ResultNode.h"
#include "ui/AppState.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/PlatForm.h"
#include "ui/Texts.h"
#include "ui/models/ResultIndex.h"
#ifdef KOVRA_HAVE_PREVIEW
#include "ui/preview/PreviewCommand.h"
#endif
#include "ui/models/ResultListProxy.h"
#include "ui/models/ResultMarks.h"
#include "ui/models/ResultTreeModel.h"
#include "ui/results/RecoveryRunner.h"
#include "ui/widgets/Edit.h"
#include "ui/widgets/KovraButton.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/TreePreparingDlg.h"
#include "ui/widgets/TreeView.h"

namespace kovra {

class NIMB_CExtndSplitterWnd : public QSplitter {
 public:
  using QSplitter::QSplitter;
};

namespace {

enum : int { kIdNext = 501, kIdBack = 502, kIdMarkAll = 51, kIdUnmarkAll = 52, kIdFind = 53 };

}  // namespace

// ---- page --------------------------------------------------------------------------------------------

NIMB_CTreeListWnd::NIMB_CTreeListWnd(NIMB_CPlatForm* host, QWidget* parent) : NIMB_CPage(host, parent) {
  m_pNext = host->AddPageButton(text::kNext, kIdNext, [this] { RecoverMarked(); });
  m_pNext->setEnabled(false);
  host->AddPageButton(text::kBack, kIdBack, [host] { host->OnResultsBack(); });

  m_pFolderModel = new CResultTreeModel(CResultTreeModel::Mode::Folders, this);
  m_pItemModel = new CResultTreeModel(CResultTreeModel::Mode::Items, this);
  m_pListProxy = new CResultListProxy(this);
  m_pListProxy->setSourceModel(m_pItemModel);

  m_pSplitter = new NIMB_CExtndSplitterWnd(Qt::Horizontal, this);
  m_pSplitter->setChildrenCollapsible(false);
  m_pTree = new NIMB_CTreeView(m_pSplitter);
  m_pTree->setModel(m_pFolderModel);

  m_pListPane = new QWidget(m_pSplitter);
  auto* paneLayout = new QVBoxLayout(m_pListPane);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  paneLayout->setSpacing(0);
  auto* headerBar = new QWidget(m_pListPane);
  auto* headerLayout = new QHBoxLayout(headerBar);
  headerLayout->setContentsMargins(6, 2, 2, 2);
  m_pListHeader = new QLabel(headerBar);
  m_pListHeader->setTextFormat(Qt::PlainText);
  m_pFilter = new QLineEdit(headerBar);
  m_pFilter->setPlaceholderText(text::kQuickFilterHint);
  m_pFilter->setClearButtonEnabled(true);
  m_pFilter->setFixedWidth(150);
  headerLayout->addWidget(m_pListHeader, 1);
  headerLayout->addWidget(m_pFilter);
  m_pList = new NIMB_CListView(m_pListPane);
  m_pList->setModel(m_pListProxy);
  paneLayout->addWidget(headerBar);
  paneLayout->addWidget(m_pList, 1);
  m_pSplitter->addWidget(m_pTree);
  m_pSplitter->addWidget(m_pListPane);
  m_pSplitter->setStretchFactor(1, 1);
  m_pSplitter->setSizes({250, 450});

  QHeaderView* header = m_pList->header();
  m_pList->FitColumns();
  header->setSortIndicator(-1, Qt::AscendingOrder);  // the tree's own order until a heading is clicked
  m_pList->setSortingEnabled(true);

  auto toggleOne = [this](ResultNode* node) { ToggleNodes({node}); };
  connect(m_pFolderModel, &CResultTreeModel::ToggleRequested, this, toggleOne);
  connect(m_pItemModel, &CResultTreeModel::ToggleRequested, this, toggleOne);
  connect(m_pTree, &NIMB_CTreeView::ToggleRequested, this, &NIMB_CTreeListWnd::ToggleNodes);
  connect(m_pList, &NIMB_CListView::ToggleRequested, this, &NIMB_CTreeListWnd::ToggleNodes);
  connect(m_pList, &NIMB_CListView::OpenFolderRequested, this, [this](ResultNode* folder) { ShowFolder(folder); });
  connect(m_pList, &NIMB_CListView::PreviewRequested, this, [this](ResultNode* node) { Preview(node); });
  connect(m_pFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_pListProxy->SetNameFilter(text);
    UpdateListHeader();
  });
  UpdateListHeader();
}

NIMB_CTreeListWnd::~NIMB_CTreeListWnd() {
  // The views go before the models and the index they read.
  m_pList->setModel(nullptr);
  m_pTree->setModel(nullptr);
}

void NIMB_CTreeListWnd::OnShowPage() {
  BuildTree();
  // A scan that passed over unreadable areas is not presented as a clean one.
  if (g_pDevice && g_pDevice->m_nReadErrors > 0)
    KovraMessageBox(this,
                    QString(text::kScanReadErrors)
                        .arg(QLocale(QLocale::English).toString(qulonglong(g_pDevice->UnreadableBytes())))
                        .arg(qulonglong(g_pDevice->UnreadableRanges())),
                    text::kWarningTitle, QMessageBox::Warning);
}

void NIMB_CTreeListWnd::BuildTree() {
  ResultNode* root = g_pResultRoot;
  std::shared_ptr<CResultIndex> index;
  ResultTotals totals;
  NIMB_TreePreparingDlg wait(this);
  // BuildFolderTree: the row tables of every folder and the totals, off the user interface thread.
  wait.Exec([&](NIMB_TreePreparingDlg& dialog) {
    dialog.SetText(text::kPleaseWait);
    if (!root) return true;
    CountAll(*root, totals);
    RecountMarked(root, totals);  // marks may already be set
    index = CResultIndex::Build(root);
    return true;
  });
  g_ResultTotals = totals;
  m_pIndex = index;
  m_search.Reset();
  m_pShownFolder = nullptr;
  m_pListProxy->SetShownFolder(nullptr);
  m_pFolderModel->SetIndex(index);
  m_pItemModel->SetIndex(index);
  m_pList->setRootIndex(QModelIndex());
  connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &NIMB_CTreeListWnd::OnFolderSelected, Qt::UniqueConnection);
  // Tree ready: expand and select the root; the list then shows its items.
  if (root) {
    const QModelIndex top = m_pFolderModel->IndexOf(root);
    m_pTree->expand(top);
    m_pTree->setCurrentIndex(top);
  }
  OnFolderSelected();
  AfterMarksChanged();
}

void NIMB_CTreeListWnd::OnFolderSelected() {
  const ResultNode* folder = CResultTreeModel::NodeOf(m_pTree->currentIndex());
  m_pShownFolder = folder;
  m_pListProxy->SetShownFolder(folder);
  m_pList->setRootIndex(folder ? m_pListProxy->mapFromSource(m_pItemModel->IndexOf(folder)) : QModelIndex());
  m_pList->scrollToTop();
  m_pList->FitColumns();
  UpdateListHeader();
}

QString NIMB_CTreeListWnd::ListHeaderText() const { return m_pListHeader->text(); }

void NIMB_CTreeListWnd::UpdateListHeader() {
  if (!m_pShownFolder) {
    m_pListHeader->clear();
    return;
  }
  const QModelIndex root = m_pList->rootIndex();
  const int shown = m_pListProxy->rowCount(root);
  const int all = m_pItemModel->rowCount(m_pItemModel->IndexOf(m_pShownFolder));
  const QString name = QStringView(m_pShownFolder->Name()).toString();
  if (shown != all) m_pListHeader->setText(QString(text::kListHeaderFiltered).arg(name).arg(shown).arg(all));
  else if (all == 1) m_pListHeader->setText(QString(text::kListHeaderOne).arg(name));
  else m_pListHeader->setText(QString(text::kListHeader).arg(name).arg(all));
}

void NIMB_CTreeListWnd::ToggleNodes(const std::vector<ResultNode*>& nodes) {
  if (nodes.empty()) return;
  if (nodes.size() == 1) {
    ToggleMark(*nodes.front());
  } else {
    bool anyUnmarked = false;
    for (const ResultNode* n : nodes) anyUnmarked = anyUnmarked || n->m_nMarkState == 0;
    for (ResultNode* n : nodes) {
      SetSubtreeMark(*n, anyUnmarked ? 1 : 0);
      UpdateAncestorMarks(*n);
    }
  }
  AfterMarksChanged();
}

void NIMB_CTreeListWnd::MarkAll() {
  if (!g_pResultRoot) return;
  for (ResultNode* n = g_pResultRoot; n; n = n->m_pNextSibling) SetSubtreeMark(*n, 1);
  AfterMarksChanged();
}

void NIMB_CTreeListWnd::UnmarkAll() {
  if (!g_pResultRoot) return;
  for (ResultNode* n = g_pResultRoot; n; n = n->m_pNextSibling) SetSubtreeMark(*n, 0);
  AfterMarksChanged();
}

void NIMB_CTreeListWnd::AfterMarksChanged() {
  // Only rows on show are told: a view with 100,000 rows answers each change notice with a walk over them.
  std::vector<const ResultNode*> expanded;
  if (m_pIndex)
    for (const ResultNode* folder : m_pIndex->Folders())
      if (m_pTree->isExpanded(m_pFolderModel->IndexOf(folder))) expanded.push_back(folder);
  m_pFolderModel->RefreshMarks(expanded);
  m_pItemModel->RefreshMarks({m_pShownFolder});
  RecountMarked(g_pResultRoot, g_ResultTotals);
  SendMessage(Host()->MainFrame(), WM_UPDATE_SUMMARY);
  SendMessage(Host(), AnythingMarked(g_ResultTotals) ? WM_ENABLE_NEXT : WM_DISABLE_NEXT);
  SendMessage(Host()->ActiveStrip(), WM_SELECTION_CHANGED, g_pResultRoot ? g_pResultRoot->m_nMarkState : 0);
}

void NIMB_CTreeListWnd::ShowFolder(const ResultNode* folder) {
  const QModelIndex at = m_pFolderModel->IndexOf(folder);
  if (!at.isValid()) return;
  for (QModelIndex up = at.parent(); up.isValid(); up = up.parent()) m_pTree->expand(up);
  m_pTree->expand(at);
  m_pTree->setCurrentIndex(at);
  m_pTree->scrollTo(at);
}

void NIMB_CTreeListWnd::SelectInList(const ResultNode* node) {
  const QModelIndex at = m_pListProxy->mapFromSource(m_pItemModel->IndexOf(node));
  if (!at.isValid()) return;
  m_pList->setCurrentIndex(at);
  m_pList->scrollTo(at);
}

void NIMB_CTreeListWnd::FindNext(const QString& pattern) {
  if (!g_pResultRoot) return;
  const CResultSearch::Step step = m_search.Next(*g_pResultRoot, pattern);
  if (step.m_pMatch) {
    SendMessage(Host()->ActiveStrip(), WM_FIND_STATE, 0);
    const ResultNode* folder = step.m_pMatch->m_pParent;
    m_pFolderModel->SetBoldFolder(folder);
    // A match hidden by the quick filter is shown: the filter gives way to the find.
    if (!m_pListProxy->NameFilter().isEmpty()) m_pFilter->clear();
    ShowFolder(folder);
    SelectInList(step.m_pMatch);
    return;
  }
  KovraMessageBox(this, step.m_bWasNewSearch ? text::kSearchFinishedNew : text::kSearchFinishedNext,
                  text::kInformationTitle, QMessageBox::Information);
  m_pFolderModel->SetBoldFolder(nullptr);
  SendMessage(Host()->ActiveStrip(), WM_FIND_STATE, 1);
}

void NIMB_CTreeListWnd::RecoverMarked() {
  if (!g_pResultRoot || !g_pDevice) return;
  RecoverMarkedItems(this, *g_pResultRoot, *g_pDevice);
}

void NIMB_CTreeListWnd::Preview(const ResultNode* node) {
#ifdef KOVRA_HAVE_PREVIEW
  // One command for the program's life: its temporary copies outlive the page that asked for them.
  QWidget* frame = Host()->MainFrame();
  auto* command = frame->findChild<CPreviewCommand*>(QString(), Qt::FindDirectChildrenOnly);
  if (!command)
    command = new CPreviewCommand(
        DriveWriter(),
        [frame](const QString& title, const QString& text) {
          KovraMessageBox(frame, text, title,
                          title == QLatin1String(kErrorTitle) ? QMessageBox::Critical : QMessageBox::Information);
        },
        frame);
  command->Preview(node);
#else
  KovraMessageBox(this, text::kPreviewMissing, text::kInformationTitle, QMessageBox::Information);
#endif
}

intptr_t NIMB_CTreeListWnd::OnMessage(uint32_t message, intptr_t wParam, intptr_t) {
  switch (message) {
    case WM_MARK_ALL:
      MarkAll();
      return 1;
    case WM_UNMARK_ALL:
      UnmarkAll();
      return 1;
    case WM_FIND:
      FindNext(MessageText(wParam));
      return 1;
    case WM_QUERY_CLOSE:
      if (KovraMessageBox(this, text::kAskSaveScanInfo, text::kInformationTitle, QMessageBox::Information,
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        SendMessage(Host()->MainFrame(), WM_SAVE_SCAN_INFO);
      SendMessage(Host()->MainFrame(), WM_CLOSE_NOW);
      return 1;
    default:
      return 0;
  }
}

void NIMB_CTreeListWnd::resizeEvent(QResizeEvent*) {
  SendMessage(Host(), WM_LAYOUT_BUTTONS);
  m_pSplitter->setGeometry(rect());
}

// ---- command strip -----------------------------------------------------------------------------------

NIMB_CTreeListCmdWnd::NIMB_CTreeListCmdWnd(NIMB_CPlatForm* host, QWidget* parent)
    : NIMB_CMarkStrip(host, parent, kIdMarkAll, kIdUnmarkAll, false) {
  m_pFind = new CKovraButton(text::kFind, kIdFind, this);
  CKovraButton::StyleStripButton(*m_pFind);
  m_pFindBox = new NIMB_CEdit(0, this);
  m_pFindBox->SetHint(text::kFindHint);
  connect(m_pFind, &QPushButton::clicked, this, &NIMB_CTreeListCmdWnd::OnFind);
  connect(m_pFindBox, &QLineEdit::returnPressed, this, &NIMB_CTreeListCmdWnd::OnFind);
}

void NIMB_CTreeListCmdWnd::OnFind() {
  const std::optional<QString> pattern =
      m_pFindBox->ShowsHint() || m_pFindBox->text() == text::kFindHint
          ? std::nullopt
          : CResultSearch::PatternFromText(m_pFindBox->text());
  if (!pattern) {
    KovraMessageBox(this, text::kEnterExtension, text::kInformationTitle, QMessageBox::Information);
    return;
  }
  SendText(Host()->Canvas(), WM_FIND, *pattern);
}

intptr_t NIMB_CTreeListCmdWnd::OnMessage(uint32_t message, intptr_t wParam, intptr_t) {
  switch (message) {
    case WM_SELECTION_CHANGED:
      ShowMarkState(wParam);
      return 1;
    case WM_FIND_STATE:
      m_pFind->setText(wParam ? text::kFind : text::kFindNext);
      return 1;
    default:
      return 0;
  }
}

void NIMB_CTreeListCmdWnd::resizeEvent(QResizeEvent* event) {
  NIMB_CMarkStrip::resizeEvent(event);
  const int w = width(), h = height();
  m_pFindBox->setGeometry(w - 215, 5, 120, 20);  // wide enough for its hint
  m_pFind->setGeometry(w - 85, 0, 85, h);
}

}  // namespace kovra
