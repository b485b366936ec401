/*
 * Filters and sorts the rows of the result tree for display. Each setter stores its value and has
 * the rows filtered again only when the outcome can change; filterAcceptsRow then combines the
 * name text, which concerns the shown folder alone, with the ResultFilter, which applies at every
 * level. lessThan orders by the column's value and settles ties by natural name order.
 */
#include "ui/models/ResultListProxy.h"

#include "ui/models/ResultFormat.h"
#include "ui/models/ResultTreeModel.h"

namespace kovra {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Works on one UTF-16 unit at a time, with a short path for ASCII; halves of surrogate pairs come
// back unchanged.
char16_t Folded(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
  return QChar(c).toLower().unicode();
}

}  // namespace

int CompareNamesNaturally(std::u16string_view a, std::u16string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Two digit runs compare by value: leading zeros aside, the longer run is larger, else digit by digit.
      size_t si = i, sj = j;
      while (si < a.size() && a[si] == u'0') ++si;
      while (sj < b.size() && b[sj] == u'0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // No number is parsed, so runs of any length compare without overflow: "IMG_9" has a run of
      // 1 digit and "IMG_10" one of 2, so IMG_9 comes first.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      for (size_t k = 0; k < ei - si; ++k)
        if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const char16_t la = Folded(a[i]), lb = Folded(b[j]);
    if (la != lb) return la < lb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // Names that tie up to here differ at most in case or leading zeros. The plain comparison puts
  // "a01" before "a1" and leaves 0 for identical names only.
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

CResultListProxy::CResultListProxy(QObject* parent) : QSortFilterProxyModel(parent) {
  setDynamicSortFilter(false);  // names, sizes and dates never change; marks need no re-sorting
  setSortRole(CResultTreeModel::kSortRole);
}

void CResultListProxy::SetShownFolder(const ResultNode* folder) {
  if (folder == m_pFolder) return;
  m_pFolder = folder;
  // Only the name filter depends on the shown folder, so without one no row's answer changes.
  if (!m_strFilter.isEmpty()) invalidateFilter();
}

void CResultListProxy::SetNameFilter(const QString& text) {
  if (text == m_strFilter) return;
  m_strFilter = text;
  invalidateFilter();
}

void CResultListProxy::SetFilter(const ResultFilter& filter) {
  if (filter == m_filter) return;
  m_filter = filter;
  invalidateFilter();
}

bool CResultListProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  // Limited to direct children of the shown folder, so typing a name hides nothing elsewhere in
  // the tree. Sub-folders in it must match the text too, although the other filters let every
  // folder pass.
  const bool named = !m_strFilter.isEmpty() && m_pFolder && CResultTreeModel::NodeOf(sourceParent) == m_pFolder;
  if (!named && !m_filter.Active()) return true;
  const ResultNode* node = CResultTreeModel::NodeOf(sourceModel()->index(sourceRow, 0, sourceParent));
  if (!node) return false;
  if (!m_filter.Accepts(*node)) return false;
  return !named || QStringView(node->Name()).toString().contains(m_strFilter, Qt::CaseInsensitive);
}

// For a descending sort Qt calls this with the two sides swapped, so the folder test below turns
// its answer round as well, and folders stay on top in both directions.
bool CResultListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const ResultNode* a = CResultTreeModel::NodeOf(left);
  const ResultNode* b = CResultTreeModel::NodeOf(right);
  if (!a || !b) return false;
  // Folders before files, whatever the column.
  if (a->IsFolder() != b->IsFolder()) return a->IsFolder() == (sortOrder() == Qt::AscendingOrder);
  auto byName = [&] { return CompareNamesNaturally(a->Name(), b->Name()) < 0; };
  switch (left.column()) {
    case CResultTreeModel::kColSize:
      return a->m_nSize != b->m_nSize ? a->m_nSize < b->m_nSize : byName();
    case CResultTreeModel::kColModified:
      if (const qint64 x = NodeTimeKey(*a, false), y = NodeTimeKey(*b, false); x != y) return x < y;
      return byName();
    case CResultTreeModel::kColCondition: {
      const qint64 x = left.data(CResultTreeModel::kSortRole).toLongLong();
      const qint64 y = right.data(CResultTreeModel::kSortRole).toLongLong();
      return x != y ? x < y : byName();
    }
    case CResultTreeModel::kColCreated:
      if (const qint64 x = NodeTimeKey(*a, true), y = NodeTimeKey(*b, true); x != y) return x < y;
      return byName();
    default:
      return byName();
  }
}

}  // namespace kovra
