/*
 * Finds files one per call by walking the tree depth first from the top and passing over the nodes
 * already in m_found. That set and the new-search flag carry the search from call to call; running
 * out of matches resets both.
 */
#include "ui/models/ResultSearch.h"

#include <algorithm>
#include <vector>

namespace kovra {

std::optional<QString> CResultSearch::PatternFromText(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QString pattern = text.toLower();
  const qsizetype star = pattern.indexOf(u'*');
  // Later stars stay as plain characters: "*.a*b" gives ".a*b". A lone "*" gives an empty pattern,
  // which matches names of two or more characters.
  if (star >= 0) pattern = pattern.mid(star + 1);
  return pattern;
}

bool CResultSearch::Matches(const ResultNode& node, const QString& pattern) {
  if (node.IsFolder()) return false;
  const QString name = QStringView(node.Name()).toString().toLower();
  // Searching from position 1 finds ".jpg" in "a.jpg" but not in a file named just ".jpg".
  return name.size() > 1 && name.indexOf(pattern, 1) >= 1;
}

CResultSearch::Step CResultSearch::Next(const ResultNode& root, const QString& pattern) {
  Step step;
  step.m_bWasNewSearch = m_bNewSearch;
  if (m_bNewSearch) m_found.clear();
  std::vector<ResultNode*> pending;
  auto pushChildren = [&pending](const ResultNode& parent) {
    const size_t at = pending.size();
    for (ResultNode* c = parent.m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
    // The stack pops from its end, so reversing the new children brings the first sibling out
    // first.
    std::reverse(pending.begin() + std::ptrdiff_t(at), pending.end());
  };
  pushChildren(root);
  while (!pending.empty()) {
    ResultNode* node = pending.back();
    pending.pop_back();
    if (!m_found.count(node) && Matches(*node, pattern)) {
      m_bNewSearch = false;
      m_pCurrent = node;
      m_found.insert(node);
      step.m_pMatch = node;
      return step;
    }
    pushChildren(*node);
  }
  Reset();
  return step;
}

void CResultSearch::Reset() {
  m_bNewSearch = true;
  m_pCurrent = nullptr;
  m_found.clear();
}

}  // namespace kovra
