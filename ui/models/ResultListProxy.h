#pragma once
// The list's view of the item model: sorting by any column (the tree's own order until a heading is
// clicked), the filter row's filters (ResultFilter) and the quick filter, which keeps the rows of the shown
// folder whose name contains the filter text (any case). Folders always pass, so the shown folder itself is
// never filtered away.
#include <string_view>

#include <QSortFilterProxyModel>

#include "core/ResultNode.h"
#include "ui/models/ResultFilter.h"

namespace kovra {

class CResultListProxy : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit CResultListProxy(QObject* parent = nullptr);
  void SetShownFolder(const ResultNode* folder);
  void SetNameFilter(const QString& text);
  const QString& NameFilter() const { return m_strFilter; }
  // The filters of the filter row; they hold for every folder's files (folders always pass).
  void SetFilter(const ResultFilter& filter);
  const ResultFilter& Filter() const { return m_filter; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  const ResultNode* m_pFolder = nullptr;
  QString m_strFilter;
  ResultFilter m_filter;
};

// Names compared as people expect: case aside, and runs of digits by their value ("file9" before "file10").
int CompareNamesNaturally(std::u16string_view a, std::u16string_view b);

}  // namespace kovra
