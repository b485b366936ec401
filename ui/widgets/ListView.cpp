/*
 * A flat list built on QTreeView that turns keys, double clicks and the context menu into request
 * signals. It does not open folders, change marks or show previews itself; whoever is connected
 * does that. The handlers get the ResultNode pointer from the model through kNodeRole, stored as
 * an integer, and pass unhandled keys and double clicks on to QTreeView.
 */
#include "ui/widgets/ListView.h"

#include <algorithm>
#include <iterator>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "ui/shell/Texts.h"
#include "ui/models/ResultTreeModel.h"
#include "ui/widgets/ResultViews.h"

namespace kovra {

NIMB_CListView::NIMB_CListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setUniformRowHeights(true);  // rows of a large folder cost nothing until shown
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Must come before the header calls below, because switching sorting off also makes the header
  // unclickable and hides its indicator. Header clicks are still signalled, but the view does not
  // sort by itself.
  setSortingEnabled(false);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(true);
  header()->setStretchLastSection(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void NIMB_CListView::FitColumns() {
  QHeaderView* head = header();
  const int columns = head->count();
  if (columns == 0) return;
  int others = 0;
  for (int c = 1; c < columns; ++c) {
    const int width = c < int(std::size(kColumnWidths)) ? kColumnWidths[c] : head->defaultSectionSize();
    // Columns after the first are only widened, so a larger width set by the user survives.
    if (head->sectionSize(c) < width) head->resizeSection(c, width);
    others += head->sectionSize(c);
  }
  const int longest = std::min(sizeHintForColumn(0), 800);
  // The largest of three widths wins. With the other columns at 330, a viewport of 700 and a
  // longest name of 250, the name gets 370; with a viewport of 450 it gets 250 and the list
  // scrolls sideways.
  head->resizeSection(0, std::max({kColumnWidths[0], viewport()->width() - others, longest}));
}

void NIMB_CListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  FitColumns();
}

std::vector<ResultNode*> NIMB_CListView::SelectedNodes() const { return SelectedResultNodes(*this); }

void NIMB_CListView::paintEvent(QPaintEvent* event) {
  if (model() && model()->rowCount(rootIndex()) > 0) QTreeView::paintEvent(event);
  else PaintNoItems(*this);
}

void NIMB_CListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    const std::vector<ResultNode*> nodes = SelectedNodes();
    if (!nodes.empty()) emit ToggleRequested(nodes);
    // Accepted even with nothing selected, so that Space never reaches the base class, which would
    // use it to change the selection.
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    // Missing data converts to 0 and so to a null pointer, which the condition rejects. Files fall
    // through to the default handling.
    if (auto* node = reinterpret_cast<ResultNode*>(currentIndex().data(CResultTreeModel::kNodeRole).value<quintptr>());
        node && node->IsFolder()) {
      emit OpenFolderRequested(node);
      event->accept();
      return;
    }
  }
  QTreeView::keyPressEvent(event);
}

// Tells whether pos lies on the check box of the index's row. The box is in column 0, so an index
// from another column is mapped there first.
bool NIMB_CListView::OnCheckBox(const QModelIndex& index, const QPoint& pos) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index.siblingAtColumn(0));
  // Without this flag the style would lay out the item as having no check box.
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect box = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
  return box.contains(pos);
}

void NIMB_CListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // A double click on the check box must not open the folder, so it goes to the base class.
  if (event->button() == Qt::LeftButton && index.isValid() && !OnCheckBox(index, event->position().toPoint())) {
    auto* node = reinterpret_cast<ResultNode*>(index.data(CResultTreeModel::kNodeRole).value<quintptr>());
    if (node && node->IsFolder()) {
      emit OpenFolderRequested(node);
      event->accept();
      return;
    }
  }
  QTreeView::mouseDoubleClickEvent(event);
}

// The attribute test compares the whole value, so a folder with any further bit set still gets the
// menu.
void NIMB_CListView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  auto* node = index.isValid()
                   ? reinterpret_cast<ResultNode*>(index.data(CResultTreeModel::kNodeRole).value<quintptr>())
                   : nullptr;
  // A folder that is present on the medium has nothing to preview.
  if (!node || node->m_nAttributes == (kAttrPresent | kAttrFolder)) return;
  QMenu menu(this);
  QAction* preview = menu.addAction(QString::fromUtf8(text::kPreview));
  // exec() returns null when the menu is dismissed, so nothing is emitted then.
  if (menu.exec(event->globalPos()) == preview) emit PreviewRequested(node);
}

}  // namespace kovra
