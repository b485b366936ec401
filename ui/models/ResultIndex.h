#pragma once
// Row tables over the ResultNode tree for the item models: for each folder, the pointers to its children
// in sibling order, and to its sub-folders alone. Built once, off the user interface thread (under the
// wait dialog), then only read. Holds pointers into the tree, never copies of nodes; the tree must outlive
// the index and keep its shape (the result page only changes marks).
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/ResultNode.h"

namespace kovra {

class CResultIndex {
 public:
  struct Rows {
    std::vector<ResultNode*> m_all;      // children in sibling order
    std::vector<ResultNode*> m_folders;  // the children that are folders, in sibling order
    int m_nRowInAll = 0;                 // this folder's row among its parent's m_all
    int m_nRowInFolders = 0;             // and among its parent's m_folders
  };

  // Indexes `root` and its siblings (the top level) and every folder below them. Iterative.
  static std::shared_ptr<CResultIndex> Build(ResultNode* root);

  const std::vector<ResultNode*>& TopLevel() const { return m_top; }
  // The rows of `folder`; null for a node that is not an indexed folder.
  const Rows* RowsOf(const ResultNode* folder) const;
  // Every indexed folder, the top level first, each before its sub-folders.
  const std::vector<ResultNode*>& Folders() const { return m_order; }

 private:
  std::vector<ResultNode*> m_top;
  std::vector<ResultNode*> m_order;
  std::unordered_map<const ResultNode*, Rows> m_rows;
};

}  // namespace kovra
