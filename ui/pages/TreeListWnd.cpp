/*
 * Shows the scan results as a folder tree, a list or thumbnail grid of the selected folder and a
 * preview pane, and lets the user filter, mark, search, preview and recover items. BuildTree
 * indexes the result tree and hands the index to both models; selecting a folder then sets what
 * the list and grid show. Mark changes end in AfterMarksChanged, which refreshes the rows,
 * recounts the global totals and tells the frame, host and strip. The command strip holds no
 * result state: it sends messages to the page and relabels its buttons from the messages that come
 * back.
 */
#include "ui/pages/TreeListWnd.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/NodeDetails.h"
#include "core/ResultNode.h"
#include "ui/shell/AppState.h"
#include "ui/look/Theme.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/PageHost.h"
#include "ui/pages/ScanWnd.h"
#include "ui/shell/Texts.h"
#include "ui/models/ResultIndex.h"
#ifdef KOVRA_HAVE_PREVIEW
#include "ui/preview/PreviewCommand.h"
#include "ui/preview/ThumbnailSource.h"
#endif
#include "ui/models/ResultFormat.h"
#include "ui/models/ResultListProxy.h"
#include "ui/models/ResultMarks.h"
#include "ui/models/ResultTreeModel.h"
#include "ui/results/RecoveryRunner.h"
#include "ui/widgets/Edit.h"
#include "ui/widgets/FilterRow.h"
#include "ui/widgets/KovraButton.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/PreviewPane.h"
#include "ui/widgets/ResultViews.h"
#include "ui/widgets/ThumbnailGrid.h"
#include "ui/widgets/TreePreparingDlg.h"
#include "ui/widgets/TreeView.h"

namespace kovra {

class NIMB_CExtndSplitterWnd : public QSplitter {
 public:
  using QSplitter::QSplitter;
};

namespace {

enum : int { kIdNext = 501, kIdBack = 502, kIdMarkAll = 51, kIdUnmarkAll = 52, kIdFind = 53, kIdThumbnails = 54,
             kIdPane = 55 };

constexpr int kPaneSide = 768;  // the pane's picture is asked for at this side, then fitted
constexpr const char* kThumbnailsKey = "results/thumbnails";
constexpr const char* kPaneKey = "results/previewPane";

// QSettings cannot be copied; returning it by value works only because the object is built
// directly in the caller, so keep this a single return expression.
QSettings ViewSettings() { return QSettings(QStringLiteral("Kovra"), QStringLiteral("kovrarecovery")); }

// Takes what follows the last dot, in capitals: "a.tar.gz" gives "GZ", ".profile" gives "PROFILE",
// and a name without a dot gives an empty string.
QString ExtensionOf(const ResultNode& node) {
  const QString name = QStringView(node.Name()).toString();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1).toUpper();
}

// The icon of an item's kind, from the desktop's theme where it has one.
QIcon KindIcon(const ResultNode& node, const QWidget& widget) {
  // The second argument is the fallback: the widget style's own icon is used when the desktop
  // theme has no icon of that name.
  if (node.IsFolder()) return QIcon::fromTheme(QStringLiteral("folder"), widget.style()->standardIcon(QStyle::SP_DirIcon));
  const QIcon file = widget.style()->standardIcon(QStyle::SP_FileIcon);
#ifdef KOVRA_HAVE_PREVIEW
  switch (PreviewKindOfName(QStringView(node.Name()).toString())) {
    case PreviewKind::Viewer: return QIcon::fromTheme(QStringLiteral("image-x-generic"), file);
    case PreviewKind::Player: return QIcon::fromTheme(QStringLiteral("video-x-generic"), file);
    case PreviewKind::None: break;
  }
#endif
  return QIcon::fromTheme(QStringLiteral("text-x-generic"), file);
}

// Rounds to the nearest second before splitting, so 59,500 ms becomes 60 s and reads "1:00". From
// an hour up the minutes are padded too: 3,725,400 ms is 3725 s and reads "1:02:05".
QString DurationText(uint32_t ms) {
  const uint32_t s = (ms + 500) / 1000;
  return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                   : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// ---- page --------------------------------------------------------------------------------------------

NIMB_CTreeListWnd::NIMB_CTreeListWnd(NIMB_CPlatForm* host, QWidget* parent) : NIMB_CPage(host, parent) {
  // Starts disabled because nothing has been counted yet; AfterMarksChanged later sends the host
  // WM_ENABLE_NEXT or WM_DISABLE_NEXT according to the totals.
  m_pNext = host->AddPageButton(text::kNext, kIdNext, [this] { RecoverMarked(); });
  m_pNext->setEnabled(false);
  host->AddPageButton(text::kBack, kIdBack, [host] { host->OnResultsBack(); });

  // Two models stand over one result tree, folders for the left side and items for the list and
  // grid. The proxy sits only on the item model, so an item index must go through mapFromSource
  // before a view can use it.
  m_pFolderModel = new CResultTreeModel(CResultTreeModel::Mode::Folders, this);
  m_pItemModel = new CResultTreeModel(CResultTreeModel::Mode::Items, this);
  m_pListProxy = new CResultListProxy(this);
  m_pListProxy->setSourceModel(m_pItemModel);

  m_pStopNotice = new QLabel(this);
  m_pStopNotice->setWordWrap(true);
  m_pStopNotice->setTextFormat(Qt::PlainText);
  m_pStopNotice->setContentsMargins(6, 3, 6, 3);
  m_pStopNotice->setStyleSheet(QStringLiteral("QLabel { background: rgb(255, 243, 205); color: rgb(90, 60, 0); }"));
  m_pStopNotice->hide();

  m_pFilterRow = new NIMB_CFilterRow(this);
  m_pFilterRow->ShowStateFilter(host->MethodFlag() == 0);  // carved finds have no deleted or existing state
  connect(m_pFilterRow, &NIMB_CFilterRow::FilterChanged, this, &NIMB_CTreeListWnd::ApplyFilter);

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
  m_pViews = new QStackedWidget(m_pListPane);
  m_pList = new NIMB_CListView(m_pViews);
  m_pList->setModel(m_pListProxy);
  m_pGrid = new NIMB_CThumbnailGrid(m_pViews);
  m_pGrid->setModel(m_pListProxy);
  // This has to follow both setModel calls: setModel gives a view a fresh selection model, and a
  // shared one must belong to the same model as the view.
  m_pGrid->setSelectionModel(m_pList->selectionModel());  // one selection and current item for both views
  m_pViews->addWidget(m_pList);
  m_pViews->addWidget(m_pGrid);
  paneLayout->addWidget(headerBar);
  paneLayout->addWidget(m_pViews, 1);
  m_pPane = new NIMB_CPreviewPane(m_pSplitter);
  // The three panes are already children of the splitter; adding them here fixes their order from
  // left to right, on which the stretch index and the sizes below depend.
  m_pSplitter->addWidget(m_pTree);
  m_pSplitter->addWidget(m_pListPane);
  m_pSplitter->addWidget(m_pPane);
  m_pSplitter->setStretchFactor(1, 1);
  m_pSplitter->setSizes({200, 470, 230});

  QHeaderView* header = m_pList->header();
  m_pList->FitColumns();
  header->setSortIndicator(-1, Qt::AscendingOrder);  // the tree's own order until a heading is clicked
  // Turning sorting on sorts at once by the header's current indicator, so the indicator has to be
  // cleared before this call.
  m_pList->setSortingEnabled(true);

  // Wraps a single node in a list so that a click on a check box takes the same path as toggling a
  // whole selection.
  auto toggleOne = [this](ResultNode* node) { ToggleNodes({node}); };
  connect(m_pFolderModel, &CResultTreeModel::ToggleRequested, this, toggleOne);
  connect(m_pItemModel, &CResultTreeModel::ToggleRequested, this, toggleOne);
  connect(m_pTree, &NIMB_CTreeView::ToggleRequested, this, &NIMB_CTreeListWnd::ToggleNodes);
  connect(m_pList, &NIMB_CListView::ToggleRequested, this, &NIMB_CTreeListWnd::ToggleNodes);
  connect(m_pList, &NIMB_CListView::OpenFolderRequested, this, [this](ResultNode* folder) { ShowFolder(folder); });
  connect(m_pList, &NIMB_CListView::PreviewRequested, this, [this](ResultNode* node) { Preview(node); });
  connect(m_pGrid, &NIMB_CThumbnailGrid::ToggleRequested, this, &NIMB_CTreeListWnd::ToggleNodes);
  connect(m_pGrid, &NIMB_CThumbnailGrid::OpenFolderRequested, this, [this](ResultNode* folder) { ShowFolder(folder); });
  connect(m_pGrid, &NIMB_CThumbnailGrid::PreviewRequested, this, [this](ResultNode* node) { Preview(node); });
  connect(m_pList->selectionModel(), &QItemSelectionModel::currentChanged, this, &NIMB_CTreeListWnd::UpdatePane);
  connect(m_pPane, &NIMB_CPreviewPane::FullSizeRequested, this, [this] { Preview(ResultNodeAt(m_pList->currentIndex())); });
#ifdef KOVRA_HAVE_PREVIEW
  m_pPictures = new CThumbnailSource(this);
  // A recovery (or any command under a modal dialog) owns the drive until it ends.
  m_pPictures->SetDriveBusyCheck([] { return QApplication::activeModalWidget() != nullptr; });
  // Pictures arrive after they were asked for. A pane picture counts only if its node is still the
  // current item; otherwise the user has moved on and the pane is left alone. UpdatePane then runs
  // its lookup again and finds the picture.
  connect(m_pPictures, &CThumbnailSource::Ready, this, [this](const ResultNode* node, EPictureUse use) {
    if (use == EPictureUse::Thumbnail) m_pGrid->Refresh();
    else if (node == ResultNodeAt(m_pList->currentIndex())) UpdatePane();
  });
#endif
  // Asks for the thumbnail and looks it up in the same call. Until it is there the cell gets the
  // kind's icon, and the Ready handler refreshes the grid so that the lookup runs again. The
  // returned picture points at the stored image instead of copying it, so it must not be kept
  // beyond the life of that entry.
  m_pGrid->SetPictureLookup([this](const ResultNode* node) {
    GridPicture picture;
#ifdef KOVRA_HAVE_PREVIEW
    m_pPictures->Want(node, EPictureUse::Thumbnail);
    if (const ItemPicture* have = m_pPictures->Find(node, EPictureUse::Thumbnail)) {
      if (!have->m_image.isNull()) picture.m_pImage = &have->m_image;
      picture.m_bMarked = have->m_bMarked;
    }
#endif
    if (!picture.m_pImage) picture.m_icon = KindIcon(*node, *m_pGrid);
    return picture;
  });
  {
    const QSettings settings = ViewSettings();
    // With no stored choice the page opens with the list, and with the preview pane shown.
    m_pViews->setCurrentWidget(settings.value(QLatin1String(kThumbnailsKey), false).toBool()
                                   ? static_cast<QWidget*>(m_pGrid)
                                   : m_pList);
    m_pPane->setVisible(settings.value(QLatin1String(kPaneKey), true).toBool());
  }
  // The quick filter only narrows the rows on show. Unlike ApplyFilter it leaves marks and totals
  // untouched.
  connect(m_pFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_pListProxy->SetNameFilter(text);
    UpdateListHeader();
  });
  UpdateListHeader();
}

// Left to QObject, the children would be deleted in the order they were created, which puts the
// models before the views.
NIMB_CTreeListWnd::~NIMB_CTreeListWnd() {
  // The views go before the models and the index they read.
  m_pGrid->setModel(nullptr);
  m_pList->setModel(nullptr);
  m_pTree->setModel(nullptr);
}

// BuildTree comes first so that the page is filled before the warning box holds things up, and the
// strip is told which views are on, because its buttons start with fixed labels.
void NIMB_CTreeListWnd::OnShowPage() {
  BuildTree();
  TellStripViews();
  // A scan that passed over unreadable areas is not presented as a clean one.
  if (g_pDevice && g_pDevice->m_nReadErrors > 0)
    KovraMessageBox(this,
                    QString(text::kScanReadErrors)
                        .arg(QLocale(QLocale::English).toString(qulonglong(g_pDevice->UnreadableBytes())))
                        .arg(qulonglong(g_pDevice->UnreadableRanges())),
                    text::kWarningTitle, QMessageBox::Warning);
}

// Prepares counts and index behind a wait dialog, then swaps them into the models and selects the
// root. The worker fills local variables by reference, and they are published to the members and
// globals only after Exec has returned. Without a result tree the totals stay at their defaults,
// the index is null and the list ends up empty.
void NIMB_CTreeListWnd::BuildTree() {
  ResultNode* root = g_pResultRoot;
  std::shared_ptr<CResultIndex> index;
  ResultTotals totals;
  const ShownFiles shown = Shown();
  // Marks on files the filter hides are removed before counting, so that RecountMarked does not
  // include them.
  UnmarkHidden(root, shown);
  NIMB_TreePreparingDlg wait(this);
  // BuildFolderTree: the row tables of every folder and the totals, off the user interface thread.
  wait.Exec([&](NIMB_TreePreparingDlg& dialog) {
    dialog.SetText(text::kPleaseWait);
    if (!root) return true;
    CountAll(*root, totals, shown);
    RecountMarked(root, totals);  // marks may already be set
    index = CResultIndex::Build(root);
    return true;
  });
  g_ResultTotals = totals;
#ifdef KOVRA_HAVE_PREVIEW
  m_pPictures->Clear();  // pictures and marks belong to the nodes of the tree shown until now
#endif
  m_pIndex = index;
  // The search position and the shown folder refer to the previous tree, so they are dropped
  // before the models get the new index.
  m_search.Reset();
  m_pShownFolder = nullptr;
  m_pListProxy->SetShownFolder(nullptr);
  m_pFolderModel->SetIndex(index);
  m_pItemModel->SetIndex(index);
  m_pList->setRootIndex(QModelIndex());
  // The page can be built more than once; the unique connection keeps a second build from making
  // OnFolderSelected run twice for each change.
  connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &NIMB_CTreeListWnd::OnFolderSelected, Qt::UniqueConnection);
  // Tree ready: expand and select the root; the list then shows its items.
  if (root) {
    const QModelIndex top = m_pFolderModel->IndexOf(root);
    m_pTree->expand(top);
    m_pTree->setCurrentIndex(top);
  }
  // Called directly as well, because the signal does not come when there is no root to select or
  // the current index does not change.
  OnFolderSelected();
  AfterMarksChanged();
  ShowStopNotice();
}

// An empty result stands for "no filter". Otherwise the returned test holds its own copy of the
// filter, so a later change in the proxy does not alter a walk already under way.
ShownFiles NIMB_CTreeListWnd::Shown() const {
  if (!m_pListProxy->Filter().Active()) return {};
  return [filter = m_pListProxy->Filter()](const ResultNode& file) { return filter.Accepts(file); };
}

// The proxy has to take the new filter first, since Shown reads it from there. Files that drop out
// of view lose their marks, so that nothing hidden gets recovered.
void NIMB_CTreeListWnd::ApplyFilter() {
  m_pListProxy->SetFilter(m_pFilterRow->Filter());
  const ShownFiles shown = Shown();
  UnmarkHidden(g_pResultRoot, shown);
  ResultTotals totals;
  if (g_pResultRoot) CountAll(*g_pResultRoot, totals, shown);
  // Only the overall figures are copied from the fresh count; the marked figures in the global
  // totals are recounted by AfterMarksChanged below.
  g_ResultTotals.m_nAllFiles = totals.m_nAllFiles;
  g_ResultTotals.m_nAllFolders = totals.m_nAllFolders;
  g_ResultTotals.m_nAllBytes = totals.m_nAllBytes;
  if (m_pShownFolder)
    m_pList->setRootIndex(m_pListProxy->mapFromSource(m_pItemModel->IndexOf(m_pShownFolder)));
  UpdateListHeader();
  AfterMarksChanged();
}



// The notice shows only for an interrupted scan that has a result tree. With a known total it
// gives the position and a truncated percentage: sector 2,999 of 4,000 shows 74. With a total of 0
// the plain wording is used.
void NIMB_CTreeListWnd::ShowStopNotice() {
  const ScanInfoRunState& run = g_ScanRun;
  if (!g_pResultRoot || !run.m_bInterrupted) {
    m_pStopNotice->hide();
  } else {
    const QLocale locale;
    m_pStopNotice->setText(
        run.m_nTotalSectors
            ? QString(text::kScanStoppedAt)
                  .arg(locale.toString(qulonglong(run.m_nNextSector)), locale.toString(qulonglong(run.m_nTotalSectors)))
                  .arg(ProgressPercent(run.m_nNextSector, run.m_nTotalSectors))
            : QString(text::kScanStopped));
    m_pStopNotice->show();
  }
  // Showing or hiding the notice moves everything below it, so the layout is redone by hand; the
  // handler does not use its event, which is why null will do.
  resizeEvent(nullptr);
}

// The proxy learns the folder before the index is mapped through it, and the header is updated
// after the list has its new root, because it counts the rows under that root. No selected folder
// gives an invalid root.
void NIMB_CTreeListWnd::OnFolderSelected() {
  const ResultNode* folder = CResultTreeModel::NodeOf(m_pTree->currentIndex());
  m_pShownFolder = folder;
  m_pListProxy->SetShownFolder(folder);
  const QModelIndex root = folder ? m_pListProxy->mapFromSource(m_pItemModel->IndexOf(folder)) : QModelIndex();
  m_pList->setRootIndex(root);
  m_pList->scrollToTop();
  m_pList->FitColumns();
  m_pGrid->setRootIndex(root);
  m_pGrid->scrollToTop();
  UpdateListHeader();
  UpdatePane();
}

// Both views share the current item, so the one brought forward is scrolled to it. The choice is
// stored for the next page, and the strip is told so that its button can change its label.
void NIMB_CTreeListWnd::ShowThumbnails(bool grid) {
  m_pViews->setCurrentWidget(grid ? static_cast<QWidget*>(m_pGrid) : m_pList);
  if (m_pList->currentIndex().isValid()) (grid ? static_cast<QAbstractItemView*>(m_pGrid) : m_pList)->scrollTo(m_pList->currentIndex());
  ViewSettings().setValue(QLatin1String(kThumbnailsKey), grid);
  TellStripViews();
}

// Visibility is set before UpdatePane, which returns at once for a hidden pane; opening the pane
// thus fills it for the current item.
void NIMB_CTreeListWnd::ShowPreviewPane(bool shown) {
  m_pPane->setVisible(shown);
  ViewSettings().setValue(QLatin1String(kPaneKey), shown);
  UpdatePane();
  TellStripViews();
}

bool NIMB_CTreeListWnd::ThumbnailsShown() const { return m_pViews->currentWidget() == m_pGrid; }
// Asks whether the pane itself was hidden, not whether it is on screen, so the answer also holds
// before the page has been shown.
bool NIMB_CTreeListWnd::PreviewPaneShown() const { return !m_pPane->isHidden(); }

// Packs both states into one value: bit 1 for thumbnails, bit 2 for the pane, so 3 means both are
// on and 0 neither.
void NIMB_CTreeListWnd::TellStripViews() {
  if (Host()->ActiveStrip())
    SendMessage(Host()->ActiveStrip(), WM_VIEW_STATE, (ThumbnailsShown() ? 1 : 0) | (PreviewPaneShown() ? 2 : 0));
}

// Rebuilds the pane from the list's current item. It is run again when the item changes, when the
// pane is opened and when a requested picture arrives, so it must give a complete result each
// time.
void NIMB_CTreeListWnd::UpdatePane() {
  if (m_pPane->isHidden()) return;  // nothing is read for a hidden pane
  const ResultNode* node = ResultNodeAt(m_pList->currentIndex());
  if (!node) {
    m_pPane->ShowNothing();
    return;
  }
  const QString name = QStringView(node->Name()).toString();
  const QIcon icon = KindIcon(*node, *m_pPane);
  if (node->IsFolder()) {
    m_pPane->ShowItem(name, {}, icon, {QString::fromUtf8(text::kPaneFolder)}, false);
    return;
  }
  QStringList lines;
  const QString extension = ExtensionOf(*node);
  const char* kind = text::kKindOther;
#ifdef KOVRA_HAVE_PREVIEW
  const PreviewKind previewKind = PreviewKindOfName(name);
  if (previewKind == PreviewKind::Viewer) kind = text::kKindPhoto;
  else if (previewKind == PreviewKind::Player) kind = text::kKindVideo;
#endif
  lines << QString::fromUtf8(text::kPaneKind).arg(QString::fromUtf8(kind).arg(extension));
  lines << QString::fromUtf8(text::kPaneSize).arg(SizeKBText(node->m_nSize));
  // Only items of origin 0 get a state line; the kAttrPresent bit decides between existing and
  // deleted.
  if (node->m_nOrigin == 0)
    lines << QString::fromUtf8(text::kPaneState)
                 .arg(QString::fromUtf8(node->m_nAttributes & kAttrPresent ? text::kPaneExisting : text::kPaneDeleted));
  if (const NodeDetails* details = FindNodeDetails(*node); details && details->m_nCondition != ECondition::Unknown)
    lines << QString::fromUtf8(text::kPaneCondition).arg(QString::fromUtf8(ConditionName(details->m_nCondition)));
  if (node->m_nModifiedDate) lines << QString::fromUtf8(text::kPaneModified).arg(DosDateText(node->m_nModifiedDate));
  QImage picture;
  bool waiting = false;
#ifdef KOVRA_HAVE_PREVIEW
  if (previewKind != PreviewKind::None) {
    // When the picture is not there yet, the pane is shown in its waiting state and the Ready
    // handler calls this method again.
    m_pPictures->Want(node, EPictureUse::Pane, kPaneSide);
    if (const ItemPicture* have = m_pPictures->Find(node, EPictureUse::Pane)) {
      picture = have->m_image;
      // Kind and size have been added by now, so index 2 is valid and puts the duration right
      // after them, ahead of state, condition and date.
      if (have->m_nDurationMs) lines.insert(2, QString::fromUtf8(text::kPaneDuration).arg(DurationText(have->m_nDurationMs)));
      if (picture.isNull() && !have->m_strWhy.isEmpty())
        lines << QString::fromUtf8(text::kPaneNoPicture).arg(have->m_strWhy);
    } else {
      waiting = true;
    }
  }
#endif
  m_pPane->ShowItem(name, picture, icon, lines, waiting);
}

QString NIMB_CTreeListWnd::ListHeaderText() const { return m_pListHeader->text(); }

// Compares the rows left by the proxy with those of the item model. With 3 of 12 rows left the
// text gives both numbers; the wording for one item is used only when nothing is filtered out. The
// list's root must already be the shown folder.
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
  // One node flips; several all become marked when any of them is unmarked. Only what the filters show
  // takes a mark.
  bool anyUnmarked = false;
  // State 0 is unmarked and other values count as marked: states 1, 0, 1 all become 1, while 1, 1
  // both become 0.
  for (const ResultNode* n : nodes) anyUnmarked = anyUnmarked || n->m_nMarkState == 0;
  const ShownFiles shown = Shown();
  for (ResultNode* n : nodes) SetShownMark(*n, anyUnmarked ? 1 : 0, shown);
  AfterMarksChanged();
}

void NIMB_CTreeListWnd::MarkAll() {
  if (!g_pResultRoot) return;
  // What the filters show.
  const ShownFiles shown = Shown();
  for (ResultNode* n = g_pResultRoot; n; n = n->m_pNextSibling) SetShownMark(*n, 1, shown);
  AfterMarksChanged();
}

void NIMB_CTreeListWnd::UnmarkAll() {
  if (!g_pResultRoot) return;
  // Clears whole subtrees without asking the filter, unlike MarkAll, so no mark can stay behind on
  // a hidden file.
  for (ResultNode* n = g_pResultRoot; n; n = n->m_pNextSibling) SetSubtreeMark(*n, 0);
  AfterMarksChanged();
}

// Has to run after each change of marks. The recount comes before the messages because the choice
// between enabling and disabling Next reads the global totals, and the summary is asked to update
// only once they are current.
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

// Opens the folder's ancestors from the inside out, then makes it current. That change triggers
// OnFolderSelected, which points the list and grid at the folder; a folder the model does not know
// changes nothing.
void NIMB_CTreeListWnd::ShowFolder(const ResultNode* folder) {
  const QModelIndex at = m_pFolderModel->IndexOf(folder);
  if (!at.isValid()) return;
  for (QModelIndex up = at.parent(); up.isValid(); up = up.parent()) m_pTree->expand(up);
  m_pTree->expand(at);
  m_pTree->setCurrentIndex(at);
  m_pTree->scrollTo(at);
}

// The node's folder should be on show already. A row that is filtered out has no proxy index, and
// the selection then stays as it was. Setting the current item here moves the grid's too and
// updates the pane.
void NIMB_CTreeListWnd::SelectInList(const ResultNode* node) {
  const QModelIndex at = m_pListProxy->mapFromSource(m_pItemModel->IndexOf(node));
  if (!at.isValid()) return;
  m_pList->setCurrentIndex(at);
  m_pList->scrollTo(at);
  if (ThumbnailsShown()) m_pGrid->scrollTo(at);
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
    // Clearing the quick filter has already updated the proxy, as its signal is handled at once.
    // The folder comes before the item because choosing it gives the list a new root.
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
  // The command is a direct child of the main frame, so a later page finds the one an earlier page
  // created. Its message callback holds the frame and not this page, which may be gone by the time
  // it is called.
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

// Receives the strip's commands and the close query; 1 means the message was handled, 0 that it
// was not.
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
    case WM_TOGGLE_VIEW:
      if (wParam == 0) ShowThumbnails(!ThumbnailsShown());
      else ShowPreviewPane(!PreviewPaneShown());
      return 1;
    case WM_QUERY_CLOSE:
      // Either answer ends in WM_CLOSE_NOW; Yes only sends the save request ahead of it.
      if (KovraMessageBox(this, text::kAskSaveScanInfo, text::kInformationTitle, QMessageBox::Information,
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        SendMessage(Host()->MainFrame(), WM_SAVE_SCAN_INFO);
      SendMessage(Host()->MainFrame(), WM_CLOSE_NOW);
      return 1;
    default:
      return 0;
  }
}

// Stacks the notice, the filter row and the splitter from the top. With a height of 600, a notice
// of 40 and a row of 30, the splitter starts at 70 and gets 530; in a very low window its height
// stops at 0 instead of going negative.
void NIMB_CTreeListWnd::resizeEvent(QResizeEvent*) {
  SendMessage(Host(), WM_LAYOUT_BUTTONS);
  int y = 0;
  // Tests visibility relative to the page, so the notice gets its room even while the page itself
  // is not yet on screen.
  if (m_pStopNotice->isVisibleTo(this)) {
    const int h = m_pStopNotice->heightForWidth(width());
    m_pStopNotice->setGeometry(0, y, width(), h);
    y += h;
  }
  const int rowHeight = m_pFilterRow->sizeHint().height();
  m_pFilterRow->setGeometry(0, y, width(), rowHeight);
  y += rowHeight;
  m_pSplitter->setGeometry(0, y, width(), std::max(0, height() - y));
}

// ---- command strip -----------------------------------------------------------------------------------

NIMB_CTreeListCmdWnd::NIMB_CTreeListCmdWnd(NIMB_CPlatForm* host, QWidget* parent)
    : NIMB_CMarkStrip(host, parent, kIdMarkAll, kIdUnmarkAll, false) {
  m_pFind = new CKovraButton(text::kFind, kIdFind, this);
  CKovraButton::StyleStripButton(*m_pFind);
  m_pFindBox = new NIMB_CEdit(0, this);
  m_pFindBox->SetHint(text::kFindHint);
  m_pThumbnails = new CKovraButton(text::kShowThumbnails, kIdThumbnails, this);
  m_pPaneButton = new CKovraButton(text::kHidePane, kIdPane, this);
  for (CKovraButton* button : {m_pThumbnails, m_pPaneButton}) CKovraButton::StyleStripButton(*button);
  // The number tells the page which view to switch: 0 for the thumbnails, 1 for the preview pane.
  // The labels are not changed here; they follow when the page answers with WM_VIEW_STATE.
  m_pThumbnails->SetCallback([this] { SendMessage(Host()->Canvas(), WM_TOGGLE_VIEW, 0); });
  m_pPaneButton->SetCallback([this] { SendMessage(Host()->Canvas(), WM_TOGGLE_VIEW, 1); });
  connect(m_pFind, &QPushButton::clicked, this, &NIMB_CTreeListCmdWnd::OnFind);
  connect(m_pFindBox, &QLineEdit::returnPressed, this, &NIMB_CTreeListCmdWnd::OnFind);
}

// An untouched box still holds its hint, which must not be searched for. The hint and text that
// yields no pattern both lead to the same request for input, and nothing is sent to the page.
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
      // The page sends 0 after a match, so the button offers the next one, and 1 when the search
      // has run out, so it offers a new search.
      m_pFind->setText(wParam ? text::kFind : text::kFindNext);
      return 1;
    case WM_VIEW_STATE:
      // Each button names what pressing it does.
      m_pThumbnails->setText(QString::fromUtf8(wParam & 1 ? text::kShowList : text::kShowThumbnails));
      m_pPaneButton->setText(QString::fromUtf8(wParam & 2 ? text::kHidePane : text::kShowPane));
      return 1;
    default:
      return 0;
  }
}

// The base class places its own controls first. The view buttons stand at fixed places from the
// left, the find controls are measured from the right edge: at a width of 700 the box spans 485 to
// 605 and the button 615 to 700.
void NIMB_CTreeListCmdWnd::resizeEvent(QResizeEvent* event) {
  NIMB_CMarkStrip::resizeEvent(event);
  const int w = width(), h = height();
  m_pThumbnails->setGeometry(190, 0, 90, h);
  m_pPaneButton->setGeometry(280, 0, 110, h);
  m_pFindBox->setGeometry(w - 215, 5, 120, 20);  // wide enough for its hint
  m_pFind->setGeometry(w - 85, 0, 85, h);
}

}  // namespace kovra
