/*
 * Turns rows of a result view back into the nodes behind them, and draws the notice for an empty
 * view. The selection is gathered by asking each selected row for its node.
 */
#include "ui/widgets/ResultViews.h"

#include <QPainter>
#include <algorithm>

#include "ui/shell/Texts.h"
#include "ui/models/ResultTreeModel.h"

namespace kovra {

// The node travels as an integer in a role of the model, not as the index's internal pointer,
// which in a proxy's index belongs to the proxy.
ResultNode* ResultNodeAt(const QModelIndex& index) {
  return index.isValid() ? reinterpret_cast<ResultNode*>(index.data(CResultTreeModel::kNodeRole).value<quintptr>())
                         : nullptr;
}

std::vector<ResultNode*> SelectedResultNodes(const QAbstractItemView& view) {
  std::vector<ResultNode*> nodes;
  if (!view.selectionModel()) return nodes;
  QModelIndexList rows = view.selectionModel()->selectedRows(0);
  // Sorting by row number alone is enough, because the parent test below drops rows that lie under
  // another folder.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& row : rows)
    if (row.parent() == view.rootIndex())
      if (ResultNode* node = ResultNodeAt(row)) nodes.push_back(node);
  return nodes;
}

void PaintNoItems(QAbstractItemView& view) {
  QWidget* viewport = view.viewport();
  QPainter painter(viewport);
  painter.fillRect(viewport->rect(), view.palette().color(QPalette::Base));
  painter.setPen(view.palette().color(QPalette::Disabled, QPalette::Text));
  painter.setFont(view.font());
  const QRect line(0, 4, viewport->width(), view.fontMetrics().height() + 4);
  painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, QString::fromUtf8(text::kNoItemsInView));
}

}  // namespace kovra
