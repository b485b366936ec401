#include "core/ResultNode.h"

#include <vector>

#include "core/bytes/Endian.h"

namespace kovra {

ResultNode* g_pResultRoot = nullptr;
ResultNode* g_pFileTypeNode = nullptr;

ResultNode::~ResultNode() { FreeChildren(this); }

std::array<uint8_t, kResultNodeImageSize> ResultNode::StoreImage() const {
  std::array<uint8_t, kResultNodeImageSize> img{};
  uint8_t* p = img.data();
  StoreLE64(p + 0, m_nSize);
  StoreLE64(p + 8, m_nStart);
  StoreLE64(p + 16, m_nEnd);
  StoreLE32(p + 24, m_pParent ? 1 : 0);
  StoreLE32(p + 28, m_pNextSibling ? 1 : 0);
  StoreLE32(p + 32, m_pFirstChild ? 1 : 0);
  StoreLE32(p + 36, m_nId);
  StoreLE32(p + 40, m_nParentId);
  StoreLE16(p + 44, m_nCreatedDate);
  StoreLE16(p + 46, m_nModifiedDate);
  StoreLE16(p + 48, m_nAttributes);
  p[50] = m_nMarkState;
  p[51] = m_nOrigin;
  StoreLE32(p + 52, m_nNameLength ? 1 : 0);
  p[56] = m_nNameLength;
  p[57] = m_nReserved;
  StoreLE32(p + 58, m_nDataOffset);
  return img;
}

ResultNode::StoredLinks ResultNode::LoadImage(const uint8_t* p) {
  m_nSize = LoadLE64(p + 0);
  m_nStart = LoadLE64(p + 8);
  m_nEnd = LoadLE64(p + 16);
  StoredLinks links;
  links.m_bNextSibling = LoadLE32(p + 28) != 0;
  links.m_bFirstChild = LoadLE32(p + 32) != 0;
  m_nId = LoadLE32(p + 36);
  m_nParentId = LoadLE32(p + 40);
  m_nCreatedDate = LoadLE16(p + 44);
  m_nModifiedDate = LoadLE16(p + 46);
  m_nAttributes = LoadLE16(p + 48);
  m_nMarkState = p[50];
  m_nOrigin = p[51];
  m_nNameLength = p[56];
  m_nReserved = p[57];
  m_nDataOffset = LoadLE32(p + 58);
  return links;
}

std::u16string ResultNode::StoredNameUnits() const {
  std::u16string units = m_pszName.substr(0, m_nNameLength);
  units.resize(m_nNameLength, u'\0');
  return units;
}

void SetBuiltName(ResultNode& node, std::u16string_view name) {
  node.m_pszName.assign(name);
  node.m_nNameLength = uint8_t(std::min<size_t>(name.size() + 2, 255));
}

ResultNode* FindChildByName(const ResultNode* parent, std::u16string_view name) {
  if (!parent || !parent->IsFolder()) return nullptr;
  for (ResultNode* c = parent->m_pFirstChild; c; c = c->m_pNextSibling)
    if (c->m_pszName == name) return c;
  return nullptr;
}

void AppendChild(ResultNode* parent, ResultNode* child) {
  child->m_pParent = parent;
  child->m_pNextSibling = nullptr;
  if (!parent->m_pFirstChild) {
    parent->m_pFirstChild = child;
  } else {
    ResultNode* last = parent->m_pLastChild;
    if (!last || last->m_pParent != parent || last->m_pNextSibling) {
      last = parent->m_pFirstChild;
      while (last->m_pNextSibling) last = last->m_pNextSibling;
    }
    last->m_pNextSibling = child;
  }
  parent->m_pLastChild = child;
}

ResultNode* AddFolderChild(ResultNode* parent, std::u16string_view name) {
  auto* folder = new ResultNode;
  folder->m_nAttributes = kAttrPresent | kAttrFolder;
  SetBuiltName(*folder, name);
  AppendChild(parent, folder);
  return parent;
}

void FreeChildren(ResultNode* node) {
  if (!node) return;
  // Iterative over siblings; depth first over children with an explicit stack so that deep trees from
  // damaged media cannot exhaust the call stack.
  std::vector<ResultNode*> pending;
  for (ResultNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  node->m_pFirstChild = nullptr;
  node->m_pLastChild = nullptr;
  while (!pending.empty()) {
    ResultNode* n = pending.back();
    pending.pop_back();
    for (ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
    n->m_pFirstChild = nullptr;
    n->m_pLastChild = nullptr;
    delete n;
  }
}

ResultNode* CreateResultRoot() {
  auto* root = new ResultNode;
  root->m_pszName = u"Root";
  root->m_nAttributes = kAttrPresent | kAttrFolder;
  root->m_nNameLength = 5;
  return root;
}

ResultNode* InstallFileTypeNode(ResultNode* root) {
  auto* fileType = new ResultNode;
  fileType->m_pszName = u"FileType";
  fileType->m_nAttributes = kAttrPresent | kAttrFolder;
  fileType->m_nNameLength = 8;
  fileType->m_pParent = root;
  // The new node replaces the root's first child; the rest of the root's children stay behind it.
  if (ResultNode* old = root->m_pFirstChild) {
    fileType->m_pNextSibling = old->m_pNextSibling;
    if (root->m_pLastChild == old) root->m_pLastChild = fileType;
    old->m_pNextSibling = nullptr;
    delete old;
  } else {
    root->m_pLastChild = fileType;
  }
  root->m_pFirstChild = fileType;
  return fileType;
}

}  // namespace kovra
