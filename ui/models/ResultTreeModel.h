#pragma once
// The one item model over the ResultNode tree: every index carries its node as internal pointer, and the
// rows come from a CResultIndex, so the model copies nothing per item and only the rows a view shows cost
// anything. In folder mode (the tree view) a folder's rows are its sub-folders; in item mode (the list,
// rooted at one folder) they are all its children, with the columns Name, Size, Modified, Created and Condition.
//
// The model never changes the tree's shape. A click on a check box does not set a mark itself: it asks
// for a toggle (ToggleRequested), and the page applies the mark rules and calls RefreshMarks.
// User interface thread only.
#include <memory>

#include <QAbstractItemModel>
#include <QFont>
#include <QHash>
#include <QIcon>

#include "ui/models/ResultIndex.h"

namespace kovra {

class CResultTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum class Mode { Folders, Items };
  // Condition follows the four columns the list always had: how whole the found item's data is.
  enum Column { kColName = 0, kColSize, kColModified, kColCreated, kColCondition, kColumnCount };
  // The node of an index, as quintptr; and raw values for sorting.
  static constexpr int kNodeRole = Qt::UserRole + 1;
  static constexpr int kSortRole = Qt::UserRole + 2;

  CResultTreeModel(Mode mode, QObject* parent = nullptr);

  // Shows the tree the index was built over (null: nothing).
  void SetIndex(std::shared_ptr<const CResultIndex> index);
  const CResultIndex* Index() const { return m_pIndex.get(); }

  static ResultNode* NodeOf(const QModelIndex& index);
  QModelIndex IndexOf(const ResultNode* node, int column = 0) const;

  // Tells the views that marks may have changed: the top level and the rows below each of `parents`
  // (the folders whose rows a view shows; rows not shown are read afresh when they are).
  void RefreshMarks(const std::vector<const ResultNode*>& parents);
  // The folder shown in bold (the folder of the current find), or none.
  void SetBoldFolder(const ResultNode* folder);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 signals:
  void ToggleRequested(kovra::ResultNode* node);

 private:
  const std::vector<ResultNode*>* RowsUnder(const QModelIndex& parent) const;
  QIcon IconFor(const ResultNode& node) const;

  Mode m_nMode;
  std::shared_ptr<const CResultIndex> m_pIndex;
  const ResultNode* m_pBoldFolder = nullptr;
  mutable QHash<QString, QIcon> m_icons;  // by extension ("/" for folders), plain and with the cross
};

}  // namespace kovra
