/*
 * Writes marks into the ResultNode tree and counts nodes for the totals. A change runs downwards
 * first and upwards second: the subtree gets its marks, then the ancestors are derived again from
 * their direct children, so a folder is computed after everything below it is final. The filtered
 * operations share one helper that does both within a subtree. The counting functions read the
 * marks and sizes and leave the nodes untouched.
 */
#include "ui/models/ResultMarks.h"

#include <vector>

namespace kovra {

namespace {

// The mark a folder takes from its children; its own mark when it has none.
uint8_t MarkFromChildren(const ResultNode& folder) {
  // Without this exit both flags would stay true and an empty folder would come out as marked.
  if (!folder.m_pFirstChild) return folder.m_nMarkState;
  bool allMarked = true, allUnmarked = true;
  // Ends early once both flags are false, as no later child can change the answer. Children 1, 1,
  // 0 clear allUnmarked at the first and allMarked at the third, giving 2; a single child of 2
  // clears both at once.
  for (const ResultNode* c = folder.m_pFirstChild; c && (allMarked || allUnmarked); c = c->m_pNextSibling) {
    allMarked = allMarked && c->m_nMarkState == 1;
    allUnmarked = allUnmarked && c->m_nMarkState == 0;
  }
  return allMarked ? 1 : allUnmarked ? 0 : 2;
}

}  // namespace

void SetSubtreeMark(ResultNode& node, uint8_t mark) {
  node.m_nMarkState = mark;
  std::vector<ResultNode*> pending;
  for (ResultNode* c = node.m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  while (!pending.empty()) {
    ResultNode* n = pending.back();
    pending.pop_back();
    n->m_nMarkState = mark;
    for (ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  }
}

void UpdateAncestorMarks(ResultNode& node) {
  // Nearest parent first: each step reads direct children alone, so the level below must already
  // be right.
  for (ResultNode* a = node.m_pParent; a; a = a->m_pParent) a->m_nMarkState = MarkFromChildren(*a);
}

uint8_t ToggleMark(ResultNode& node) {
  // A partly marked node (2) is not 0, so it is cleared, not completed.
  const uint8_t mark = node.m_nMarkState != 0 ? 0 : 1;
  SetSubtreeMark(node, mark);
  UpdateAncestorMarks(node);
  return mark;
}

namespace {

// Files take `mark` where shown (or keep their own when `mark` is negative) and 0 where hidden; folders are
// derived from their children, bottom up. Iterative: the nodes in walk order, then handled backwards.
void ApplyShown(ResultNode& top, int mark, const ShownFiles& shown) {
  std::vector<ResultNode*> order{&top};
  // Indexed because push_back may reallocate the vector while it is being read. Each node lands
  // after its parent.
  for (size_t i = 0; i < order.size(); ++i)
    for (ResultNode* c = order[i]->m_pFirstChild; c; c = c->m_pNextSibling) order.push_back(c);
  // Backwards, so a folder's children are settled before MarkFromChildren reads them.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    ResultNode& n = **it;
    if (n.IsFolder()) {
      n.m_nMarkState = n.m_pFirstChild ? MarkFromChildren(n) : mark >= 0 ? uint8_t(mark) : n.m_nMarkState;
    } else if (shown && !shown(n)) {
      // A hidden file loses its mark even when `mark` is 1.
      n.m_nMarkState = 0;
    } else if (mark >= 0) {
      n.m_nMarkState = uint8_t(mark);
    }
  }
}

}  // namespace

void SetShownMark(ResultNode& node, uint8_t mark, const ShownFiles& shown) {
  ApplyShown(node, mark, shown);
  UpdateAncestorMarks(node);
}

void UnmarkHidden(ResultNode* root, const ShownFiles& shown) {
  if (!shown) return;
  // The -1 keeps the marks of files still shown and of empty folders. Nothing above `root` is
  // recomputed.
  for (ResultNode* n = root; n; n = n->m_pNextSibling) ApplyShown(*n, -1, shown);
}

void CountAll(const ResultNode& root, ResultTotals& totals, const ShownFiles& shown) {
  std::vector<const ResultNode*> pending;
  // `root` itself is not counted. The counts are added to what `totals` already holds.
  for (const ResultNode* c = root.m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  while (!pending.empty()) {
    const ResultNode* n = pending.back();
    pending.pop_back();
    if (n->IsFolder()) {
      ++totals.m_nAllFolders;
    } else if (!shown || shown(*n)) {
      ++totals.m_nAllFiles;
      totals.m_nAllBytes += n->m_nSize;
    }
    for (const ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  }
}

void RecountMarked(const ResultNode* root, ResultTotals& totals) {
  totals.m_nMarkedFiles = totals.m_nMarkedFolders = totals.m_nMarkedBytes = 0;
  std::vector<const ResultNode*> pending;
  for (const ResultNode* n = root; n; n = n->m_pNextSibling) pending.push_back(n);
  while (!pending.empty()) {
    const ResultNode* n = pending.back();
    pending.pop_back();
    // A folder at 0 has nothing marked below it by the mark rule, so its whole subtree is skipped;
    // a stale 0 would hide marked files from the totals.
    if (n->m_nMarkState == 0) continue;
    if (n->IsFolder()) {
      ++totals.m_nMarkedFolders;
      for (const ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
    } else {
      ++totals.m_nMarkedFiles;
      totals.m_nMarkedBytes += n->m_nSize;
    }
  }
}

}  // namespace kovra
