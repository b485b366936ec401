#pragma once
// Small result trees for the result page tests.
#include <memory>
#include <string>

#include "core/ResultNode.h"

namespace kovra::test {

// A carved file node: `size` bytes from 512-byte sector `start`, filed under `group`.
inline ResultNode* AddCarved(ResultNode* group, const std::u16string& name, uint64_t size, uint64_t start = 0) {
  ResultNode* node = NewChild(group);
  node->m_nOrigin = kOriginCarved;
  node->m_nSize = size;
  node->m_nStart = start;
  SetBuiltName(*node, name);
  return node;
}

inline ResultNode* AddGroup(ResultNode* parent, const std::u16string& name) {
  AddFolderChild(parent, name);
  return FindChildByName(parent, name);
}

// Root / FileType / jpg (file0.jpg, file1.jpg, file2.jpg) and png (file3.png), as a carving scan files them.
struct CarvedTree {
  std::unique_ptr<ResultNode> m_pRoot{CreateResultRoot()};
  ResultNode* m_pFileType = InstallFileTypeNode(m_pRoot.get());
  ResultNode* m_pJpg = AddGroup(m_pFileType, u"jpg");
  ResultNode* m_pJpgFiles[3] = {AddCarved(m_pJpg, u"file0.jpg", 1000, 1), AddCarved(m_pJpg, u"file1.jpg", 2048, 10),
                                AddCarved(m_pJpg, u"file2.jpg", 5000, 20)};
  ResultNode* m_pPng = AddGroup(m_pFileType, u"png");
  ResultNode* m_pPngFile = AddCarved(m_pPng, u"file3.png", 700, 40);
};

}  // namespace kovra::test
