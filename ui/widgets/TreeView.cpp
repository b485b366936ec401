/*
 * Shows the folders in a tree and signals when Space asks for a folder's mark to be toggled; the
 * toggling is left to the receiver.
 */
#include "ui/widgets/TreeView.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "ui/models/ResultTreeModel.h"

namespace kovra {

NIMB_CTreeView::NIMB_CTreeView(QWidget* parent) : QTreeView(parent) {
  setHeaderHidden(true);
  // The view measures one row for all of them, so the rows must share one height.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(true);
  // Deep or long folder names widen the column, and the tree scrolls sideways to them.
  header()->setStretchLastSection(false);
  // The header is hidden but still decides the column's width.
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

ResultNode* NIMB_CTreeView::SelectedFolder() const { return CResultTreeModel::NodeOf(currentIndex()); }

void NIMB_CTreeView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    if (ResultNode* node = SelectedFolder()) emit ToggleRequested({node});
    // Accepted even without a folder, so that QTreeView does not act on Space itself.
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace kovra
