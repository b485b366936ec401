#pragma once
// Find by extension: one match per press, in tree order, until no further match is left.
//
// A file matches when its name, in lower case, contains the pattern after its first character and it has
// not been reported yet in the current search. Each press walks the tree from its start again, so a
// pattern changed in the middle of a search takes effect at once while the matches already reported stay
// reported. User interface thread only; the tree is not changed while a search runs.
#include <optional>
#include <unordered_set>

#include <QString>

#include "core/ResultNode.h"

namespace kovra {

class CResultSearch {
 public:
  // The pattern for the text of the find box: lower case, the part after the first "*" ("*.JPG" gives
  // ".jpg"; text without "*" is taken whole). None for empty text (the box shows its hint then).
  static std::optional<QString> PatternFromText(const QString& text);
  static bool Matches(const ResultNode& node, const QString& pattern);

  struct Step {
    ResultNode* m_pMatch = nullptr;  // the next match; null when the search has finished
    bool m_bWasNewSearch = false;    // this press started the search
  };
  // Looks for the next match below `root` (every node below it, depth first, in sibling order). When
  // there is none the search ends: the next press starts a new one.
  Step Next(const ResultNode& root, const QString& pattern);

  bool IsNewSearch() const { return m_bNewSearch; }
  ResultNode* CurrentMatch() const { return m_pCurrent; }
  void Reset();

 private:
  bool m_bNewSearch = true;
  ResultNode* m_pCurrent = nullptr;
  std::unordered_set<const ResultNode*> m_found;
};

}  // namespace kovra
