/*
 * Build walks the tree with its own stack, so deep nesting costs no call stack. A folder's row
 * numbers are written while its parent's children are read, and its own lists are filled when it
 * comes off the stack. Folders are listed in pre-order: with X and Y inside A, and B beside A, the
 * order is A, X, Y, B.
 */
#include "ui/models/ResultIndex.h"

#include <climits>

namespace kovra {

std::shared_ptr<CResultIndex> CResultIndex::Build(ResultNode* root) {
  auto index = std::make_shared<CResultIndex>();
  std::vector<ResultNode*> pending;
  int row = 0, folderRow = 0;
  for (ResultNode* n = root; n && row < INT_MAX; n = n->m_pNextSibling, ++row) {
    index->m_top.push_back(n);
    if (n->IsFolder()) {
      Rows& rows = index->m_rows[n];
      rows.m_nRowInAll = row;
      rows.m_nRowInFolders = folderRow++;
    }
  }
  // The top level in order, each node's sub-folders after it.
  for (auto it = index->m_top.rbegin(); it != index->m_top.rend(); ++it)
    if ((*it)->IsFolder()) pending.push_back(*it);
  while (!pending.empty()) {
    ResultNode* folder = pending.back();
    pending.pop_back();
    index->m_order.push_back(folder);
    // References into an unordered_map survive later insertions, so rows stays valid while the
    // loop adds entries for the sub-folders.
    Rows& rows = index->m_rows[folder];
    for (ResultNode* c = folder->m_pFirstChild; c && rows.m_all.size() < size_t(INT_MAX); c = c->m_pNextSibling) {
      if (c->IsFolder()) {
        Rows& sub = index->m_rows[c];
        sub.m_nRowInAll = int(rows.m_all.size());
        sub.m_nRowInFolders = int(rows.m_folders.size());
        rows.m_folders.push_back(c);
      }
      rows.m_all.push_back(c);
    }
    // Pushed backwards so that the first sub-folder comes off the stack first.
    for (auto it = rows.m_folders.rbegin(); it != rows.m_folders.rend(); ++it) pending.push_back(*it);
  }
  return index;
}

const CResultIndex::Rows* CResultIndex::RowsOf(const ResultNode* folder) const {
  const auto it = m_rows.find(folder);
  return it == m_rows.end() ? nullptr : &it->second;
}

}  // namespace kovra
