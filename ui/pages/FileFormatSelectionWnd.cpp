/*
 * Lets the user tick file formats in a tree and hands the ticked ones to the scan. The CFormatTree
 * holds the check states; a tree item carries only a pointer to its row. A click toggles the row,
 * then the states of the rows are copied back to the items and ChecksChanged is emitted, from
 * which the page updates the status text, the strip and Next. The strip's buttons come back to the
 * page as messages that set the whole tree. On leaving, the page records the ticked labels and
 * then collects their scanners into the global list.
 */
#include "ui/pages/FileFormatSelectionWnd.h"

#include <QFileIconProvider>
#include <QHash>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QPainter>

#include "scanners/FormatCatalogue.h"
#include "ui/shell/AppState.h"
#include "ui/look/Artwork.h"
#include "ui/look/Theme.h"
#include "ui/shell/PageHost.h"
#include "ui/shell/Texts.h"
#include "ui/widgets/KovraButton.h"

namespace kovra {
namespace {

// Item data role that holds the item's CFormatTree::Row pointer, stored as a void*; Build writes
// it and RowOf reads it.
constexpr int kRowRole = Qt::UserRole + 1;

// The desktop's small icon for files with this extension (".jpg"); the generic file icon when the theme
// has none.
QIcon ExtensionIcon(const char* extension) {
  // Kept for the whole run, so each extension goes through the MIME and theme lookup once; the
  // generic fallback icon is cached as well.
  static QHash<QString, QIcon> cache;
  const QString key = QString::fromLatin1(extension);
  auto found = cache.find(key);
  if (found != cache.end()) return *found;
  QIcon icon;
  // ".jpg" is looked up as "file.jpg". Only the name is matched, so no such file has to exist.
  const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName("file" + key);
  for (const QMimeType& type : types) {
    // The second argument is the fallback: the type's generic icon is taken when the theme lacks
    // the specific one. The first type that yields an icon ends the search.
    icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (!icon.isNull()) break;
  }
  if (icon.isNull()) icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
  cache.insert(key, icon);
  return icon;
}

// Maps a row state to Qt's: 1 is checked, 2 partly checked, and 0 or any other value unchecked.
Qt::CheckState CheckStateOf(uint8_t selectState) {
  return selectState == 1 ? Qt::Checked : selectState == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

}  // namespace

// ---- catalogue tree --------------------------------------------------------------------------------

NIMB_CSignatureTreeWnd::NIMB_CSignatureTreeWnd(QWidget* parent)
    : QTreeWidget(parent), m_pFormats(std::make_unique<CFormatTree>(kCatalogue)) {
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setIconSize(QSize(16, 16));
  setFont(GuiFont(15));
  setFrameShape(QFrame::NoFrame);
  Build();
  // itemChanged also fires when SyncChecks sets a check state from code. Without the m_bSyncing
  // test those changes would be taken for clicks and toggle the rows again.
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (!m_bSyncing) ToggleItem(item);
  });
}

NIMB_CSignatureTreeWnd::~NIMB_CSignatureTreeWnd() = default;

// Builds three levels: the top row, its groups and their formats. The items keep raw pointers to
// rows owned by m_pFormats, so the rows must stay where they are for as long as the items are
// used.
void NIMB_CSignatureTreeWnd::Build() {
  m_bSyncing = true;
  CFormatTree::Row& top = m_pFormats->Top();
  auto* topItem = new QTreeWidgetItem(this, QStringList{QString::fromStdString(top.m_strLabel)});
  topItem->setData(0, kRowRole, QVariant::fromValue<void*>(&top));
  for (const auto& group : top.m_children) {
    auto* groupItem = new QTreeWidgetItem(topItem, QStringList{QString::fromStdString(group->m_strLabel)});
    groupItem->setData(0, kRowRole, QVariant::fromValue<void*>(group.get()));
    for (const auto& row : group->m_children) {
      auto* item = new QTreeWidgetItem(groupItem, QStringList{QString::fromStdString(row->m_strLabel)});
      item->setData(0, kRowRole, QVariant::fromValue<void*>(row.get()));
      // Only format rows get an icon; m_pCatalogueRow is not read for the top row or the groups.
      item->setIcon(0, ExtensionIcon(row->m_pCatalogueRow->IconExtension().c_str()));
    }
  }
  for (QTreeWidgetItemIterator it(this); *it; ++it) (*it)->setFlags((*it)->flags() | Qt::ItemIsUserCheckable);
  m_bSyncing = false;
  // The check boxes appear only now, since Qt draws one once an item has a check state. The call
  // raises and clears m_bSyncing itself.
  SyncChecks();
  topItem->setExpanded(true);
  if (topItem->childCount() > 0) topItem->child(0)->setExpanded(true);  // "Images"
}

// Walks the whole tree and compares row pointers; null when no item holds the row. The const_cast
// is there because the iterator takes a non-const tree.
QTreeWidgetItem* NIMB_CSignatureTreeWnd::ItemOf(const CFormatTree::Row* row) const {
  for (QTreeWidgetItemIterator it(const_cast<NIMB_CSignatureTreeWnd*>(this)); *it; ++it)
    if (RowOf(*it) == row) return *it;
  return nullptr;
}

CFormatTree::Row* NIMB_CSignatureTreeWnd::RowOf(const QTreeWidgetItem* item) const {
  return item ? static_cast<CFormatTree::Row*>(item->data(0, kRowRole).value<void*>()) : nullptr;
}

// Qt has already flipped the item's own box when this runs from a click. The row's new state is
// what counts, and SyncChecks writes it over Qt's value and refreshes the other items, whose rows
// may have changed too.
void NIMB_CSignatureTreeWnd::ToggleItem(QTreeWidgetItem* item) {
  CFormatTree::Row* row = RowOf(item);
  if (!row) return;
  m_pFormats->ToggleCheck(*row);
  SyncChecks();
  emit ChecksChanged();
}

// Works through toggles of the top row, reading its state anew before each one. For checking,
// state 2 takes two toggles (2 to 0, then 0 to 1), state 0 takes one and state 1 none; for
// unchecking, one toggle is enough from 1 or 2. ChecksChanged is emitted even when nothing
// changed.
void NIMB_CSignatureTreeWnd::SetAll(bool checked) {
  CFormatTree::Row& top = m_pFormats->Top();
  if (checked) {
    if (top.State() == 2) m_pFormats->ToggleCheck(top);  // partly checked: unchecks everything first
    if (top.State() == 0) m_pFormats->ToggleCheck(top);
  } else if (top.State() != 0) {
    m_pFormats->ToggleCheck(top);
  }
  SyncChecks();
  emit ChecksChanged();
}

int NIMB_CSignatureTreeWnd::CheckedFormatCount() {
  int n = 0;
  for (const CFormatTree::Row* row : m_pFormats->FormatRows()) n += row->State() == 1 ? 1 : 0;
  return n;
}

// Copies the row states to the items under m_bSyncing. The flag is not counted: it is false on
// return even if the caller had set it, so a caller must not rely on it afterwards.
void NIMB_CSignatureTreeWnd::SyncChecks() {
  m_bSyncing = true;
  for (QTreeWidgetItemIterator it(this); *it; ++it)
    if (const CFormatTree::Row* row = RowOf(*it)) (*it)->setCheckState(0, CheckStateOf(row->State()));
  m_bSyncing = false;
}

// ---- hint pane -------------------------------------------------------------------------------------

NIMB_CSignatureContentWnd::NIMB_CSignatureContentWnd(QWidget* parent) : QWidget(parent) {}

void NIMB_CSignatureContentWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Loaded at the first paint and then shared by later ones; a QPixmap needs the running GUI
  // application, so it cannot be a global.
  static const QPixmap picture = FormatHintPicture();
  painter.drawPixmap(rect(), picture);
  // The text areas are given in the coordinates of a 454 x 321 picture and stretched with it: at a
  // width of 908, sx is 2 and the title starts at x = 208 instead of 104.
  const double sx = width() / 454.0;
  const double sy = height() / 321.0;
  auto area = [sx, sy](int x, int y, int w, int h) { return QRect(int(x * sx), int(y * sy), int(w * sx), int(h * sy)); };
  painter.setPen(look::kTeal);
  painter.setFont(CalibriFont(20, QFont::Bold));
  painter.drawText(area(104, 44, 320, 40), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text::kFormatHintTitle);
  painter.setPen(QColor(50, 62, 70));
  painter.setFont(CalibriFont(16));
  painter.drawText(area(72, 112, 350, 90), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text::kFormatHint1);
  painter.drawText(area(72, 200, 290, 90), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text::kFormatHint2);
}

// One unticked row is enough to rule out "all"; with JPG ticked and CR2 not, the result is "JPG".
// When no row is ticked the list is empty.
std::string CheckedFormatList(CFormatTree& tree) {
  std::string list;
  bool all = true;
  for (const CFormatTree::Row* row : tree.FormatRows()) {
    if (row->State() != 1) {
      all = false;
      continue;
    }
    if (!list.empty()) list += ',';
    list += row->m_strLabel;
  }
  return all ? std::string("all") : list;
}

// ---- page ------------------------------------------------------------------------------------------

NIMB_CFileFormatSelectionWnd::NIMB_CFileFormatSelectionWnd(NIMB_CPlatForm* host, QWidget* parent)
    : NIMB_CPage(host, parent) {
  CKovraButton* next = host->AddPageButton(text::kNext, 302, [host] { host->OnFormatNext(); });
  next->SetImage(ButtonIcon(kIconNext), CKovraButton::ImagePlace::Right);
  next->setEnabled(false);
  CKovraButton* back = host->AddPageButton(text::kBack, 301, [host] { host->OnFormatBack(); });
  back->SetImage(ButtonIcon(kIconBack), CKovraButton::ImagePlace::Left);
  m_pTree = new NIMB_CSignatureTreeWnd(this);
  m_pContent = new NIMB_CSignatureContentWnd(this);
  connect(m_pTree, &NIMB_CSignatureTreeWnd::ChecksChanged, this, &NIMB_CFileFormatSelectionWnd::ChecksChanged);
}

intptr_t NIMB_CFileFormatSelectionWnd::OnMessage(uint32_t message, intptr_t, intptr_t) {
  if (message == WM_MARK_ALL || message == WM_UNMARK_ALL) {
    m_pTree->SetAll(message == WM_MARK_ALL);
    return 1;
  }
  return 0;
}

void NIMB_CFileFormatSelectionWnd::ChecksChanged() {
  const int n = m_pTree->CheckedFormatCount();
  // Both panes: what the drive or results page left there does not belong to this page.
  Host()->SetStatusTexts(QString::asprintf(text::kSelectedFormats, n), {});
  // The strip casts this pointer straight back to CFormatTree*, so both ends must agree on the
  // type.
  SendMessage(Host()->ActiveStrip(), WM_SELECTION_CHANGED, reinterpret_cast<intptr_t>(&m_pTree->Formats()));
  SendMessage(Host(), n > 0 ? WM_ENABLE_NEXT : WM_DISABLE_NEXT);
}

void NIMB_CFileFormatSelectionWnd::OnShowPage() { ChecksChanged(); }

void NIMB_CFileFormatSelectionWnd::OnDestroyPage() {
  // The labels are recorded before the scanners are moved out of the tree.
  g_ScanRun.m_strFormats = CheckedFormatList(m_pTree->Formats());
  m_pTree->Formats().CollectSelectedScanners(g_ScannerList, g_pDevice, &EnsureScanState());
}

void NIMB_CFileFormatSelectionWnd::resizeEvent(QResizeEvent*) {
  SendMessage(Host(), WM_LAYOUT_BUTTONS);
  const int cx = width();
  const int cy = height();
  m_pTree->setGeometry(0, 0, cx / 3, cy);
  // The hint pane takes what the division leaves over, so no gap remains: a width of 680 gives 226
  // for the tree and 454 for the pane.
  m_pContent->setGeometry(cx / 3, 0, cx - cx / 3, cy);
}

// ---- command strip ---------------------------------------------------------------------------------

NIMB_CFileFormatSelCmdWnd::NIMB_CFileFormatSelCmdWnd(NIMB_CPlatForm* host, QWidget* parent)
    : NIMB_CMarkStrip(host, parent, 31, 32, true) {
  MarkAllButton()->SetImage(ButtonIcon(kIconMarkAll), CKovraButton::ImagePlace::Left);
  UnmarkAllButton()->SetImage(ButtonIcon(kIconUnmarkAll), CKovraButton::ImagePlace::Left);
  for (CKovraButton* button : {MarkAllButton(), UnmarkAllButton()}) button->setFont(GuiFont(15));
}

// Returns 0 for other messages and for a null tree. Otherwise the top row's state, which sums up
// the whole tree, decides which buttons are enabled.
intptr_t NIMB_CFileFormatSelCmdWnd::OnMessage(uint32_t message, intptr_t wParam, intptr_t) {
  if (message != WM_SELECTION_CHANGED || !wParam) return 0;
  ShowMarkState(reinterpret_cast<CFormatTree*>(wParam)->Top().State());
  return 1;
}

}  // namespace kovra
