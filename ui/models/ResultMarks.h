#pragma once
// The user's marks on the result tree and the running totals the status bar shows.
//
// A mark is ResultNode::m_nMarkState: 0 unmarked, 1 marked, 2 partly marked (a folder some of whose
// descendants are marked). Every operation keeps one rule true: a folder is 1 when every child is 1,
// 0 when every child is 0, 2 otherwise (a folder without children keeps its own mark). User interface
// thread only; walks are iterative, so deep trees cannot exhaust the stack.
#include <cstdint>

#include "core/ResultNode.h"
#include "ui/AppState.h"

namespace kovra {

// Something is marked: Next has something to recover.
inline bool AnythingMarked(const ResultTotals& totals) {
  return totals.m_nMarkedFiles != 0 || totals.m_nMarkedFolders != 0;
}

// Sets `mark` (0 or 1) on `node` and on every node below it.
void SetSubtreeMark(ResultNode& node, uint8_t mark);

// Recomputes the marks of the ancestors of `node`, from its parent up to the top, by the rule above.
void UpdateAncestorMarks(ResultNode& node);

// A click on a check box: a marked or partly marked node becomes unmarked, an unmarked one marked; its
// whole subtree follows, then its ancestors. Returns the node's new mark.
uint8_t ToggleMark(ResultNode& node);

// Counts every node below `root` into the All totals (the marked totals are left as they are).
void CountAll(const ResultNode& root, ResultTotals& totals);

// Clears the three marked totals and counts them again: `root` and its siblings, descending only into
// nodes with a non-zero mark.
void RecountMarked(const ResultNode* root, ResultTotals& totals);

}  // namespace kovra
