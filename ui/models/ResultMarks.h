#pragma once
// The user's marks on the result tree and the running totals the status bar shows.
//
// A mark is ResultNode::m_nMarkState: 0 unmarked, 1 marked, 2 partly marked (a folder some of whose
// descendants are marked). Every operation keeps one rule true: a folder is 1 when every child is 1,
// 0 when every child is 0, 2 otherwise (a folder without children keeps its own mark). User interface
// thread only; walks are iterative, so deep trees cannot exhaust the stack.
#include <cstdint>
#include <functional>

#include "core/ResultNode.h"
#include "ui/shell/AppState.h"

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

// Which files the user sees (the filters of the results page); null or empty: every file.
using ShownFiles = std::function<bool(const ResultNode& file)>;

// Marks follow what is shown: sets `mark` (0 or 1) on every file below `node` (or on `node` itself, a
// file) that `shown` accepts and clears the mark of every file it hides; folders below take the mark of
// their children by the rule above (a folder without children takes `mark`), then the ancestors follow.
// With every file shown this is SetSubtreeMark followed by UpdateAncestorMarks.
void SetShownMark(ResultNode& node, uint8_t mark, const ShownFiles& shown);
// Clears the marks of the files below `root` and its siblings that `shown` hides; folders follow.
void UnmarkHidden(ResultNode* root, const ShownFiles& shown);

// Counts every node below `root` into the All totals (the marked totals are left as they are); with
// `shown`, only the files it accepts (and every folder).
void CountAll(const ResultNode& root, ResultTotals& totals, const ShownFiles& shown = {});

// Clears the three marked totals and counts them again: `root` and its siblings, descending only into
// nodes with a non-zero mark.
void RecountMarked(const ResultNode* root, ResultTotals& totals);

}  // namespace kovra
