#pragma once
// What the result list and the thumbnail grid share: the node of a row, the nodes of the selected rows, and
// the line shown when a folder shows no rows. Both views read CResultTreeModel (through any proxy).
#include <QAbstractItemView>
#include <vector>

#include "core/ResultNode.h"

namespace kovra {

// The node of the row at `index`; null for an invalid index.
ResultNode* ResultNodeAt(const QModelIndex& index);
// The nodes of the selected rows of `view` below its root, in row order.
std::vector<ResultNode*> SelectedResultNodes(const QAbstractItemView& view);
// Paints "No items to show in this view" over the view's viewport (from its paintEvent).
void PaintNoItems(QAbstractItemView& view);

}  // namespace kovra
