#pragma once
// NIMB_CListView: the items of the folder chosen in the tree, in columns Name, Size, Modified and
// Created, with check boxes. Shows "No items to show in this view" when the folder shows no rows.
// Double-clicking a folder asks to open it; Space toggles the marks of the selected rows; the context menu
// of a file or of a folder that is not present offers "Preview".
#include <QTreeView>

#include "core/ResultNode.h"

namespace kovra {

class NIMB_CListView : public QTreeView {
  Q_OBJECT

 public:
  explicit NIMB_CListView(QWidget* parent = nullptr);
  // The nodes of the selected rows, in view order.
  std::vector<ResultNode*> SelectedNodes() const;
  // Column widths: Name 200, Size 90, Modified 120, Created 120 (then any further column at its default)
  // at the least; the name takes the room the pane has beyond them, and as much as the longest name on
  // show needs (up to 800 pixels). What does not fit scrolls sideways. Runs on every resize and whenever
  // the list shows another folder.
  void FitColumns();
  static constexpr int kColumnWidths[] = {200, 90, 120, 120};

 signals:
  void OpenFolderRequested(kovra::ResultNode* folder);
  void ToggleRequested(std::vector<kovra::ResultNode*> nodes);
  void PreviewRequested(kovra::ResultNode* node);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool OnCheckBox(const QModelIndex& index, const QPoint& pos) const;
};

}  // namespace kovra
