#include "core/ResultNode.h"

#include <new>
#include <vector>

#include "core/bytes/Endian.h"

namespace kovra {

ResultNode* g_pResultRoot = nullptr;
ResultNode* g_pFileTypeNode = nullptr;

namespace {

constexpr size_t kLongestName = 0x7FFF;  // the width of m_nNameUnits

// Destroys a node that FreeChildren has detached: a pooled one gives its slot back, one made on its own
// is deleted (releasing its own children and store).
void ReleaseNode(ResultNode* n) { ReleaseStoredNode(n); }

}  // namespace

ResultNode::~ResultNode() {
  FreeChildren(this);
  if (!m_bPooled) delete m_pStore;
}

CNodeStore& ResultNode::Store() {
  if (!m_pStore) m_pStore = new CNodeStore;
  return *m_pStore;
}

void ResultNode::SetName(std::u16string_view name) {
  if (name.size() > kLongestName) name = name.substr(0, kLongestName);
  m_pszName = name.empty() ? u"" : Store().StoreText(name);
  m_nNameUnits = uint16_t(name.size());
}

void ResultNode::SetNameFrom(std::u16string_view name, const CNodeStore* keeper) {
  // Shared text must be zero-terminated where the view ends, as the store keeps it.
  if (keeper && keeper == m_pStore && name.size() <= kLongestName && name.data()[name.size()] == 0) {
    m_pszName = name.empty() ? u"" : name.data();
    m_nNameUnits = uint16_t(name.size());
  } else {
    SetName(name);
  }
}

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
  std::u16string units(Name().substr(0, m_nNameLength));
  units.resize(m_nNameLength, u'\0');
  return units;
}

void SetBuiltName(ResultNode& node, std::u16string_view name) {
  node.SetName(name);
  node.m_nNameLength = uint8_t(std::min<size_t>(name.size() + 2, 255));
}

ResultNode* FindChildByName(const ResultNode* parent, std::u16string_view name) {
  if (!parent || !parent->IsFolder()) return nullptr;
  for (ResultNode* c = parent->m_pFirstChild; c; c = c->m_pNextSibling)
    if (c->Name() == name) return c;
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

ResultNode* NewChild(ResultNode* parent) {
  ResultNode* node = NewStoredNode<ResultNode>(parent->Store());
  AppendChild(parent, node);
  return node;
}

ResultNode* AddFolderChild(ResultNode* parent, std::u16string_view name) {
  ResultNode* folder = NewChild(parent);
  folder->m_nAttributes = kAttrPresent | kAttrFolder;
  SetBuiltName(*folder, name);
  return parent;
}

void FreeChildren(ResultNode* node) {
  if (!node) return;
  // Iterative over siblings; depth first over children with an explicit stack so that deep trees from
  // damaged media cannot exhaust the call stack.
  // A node made on its own is deleted whole: its children may live in the store it keeps, which must
  // outlive them.
  std::vector<ResultNode*> pending;
  for (ResultNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  node->m_pFirstChild = nullptr;
  node->m_pLastChild = nullptr;
  while (!pending.empty()) {
    ResultNode* n = pending.back();
    pending.pop_back();
    if (n->m_bPooled) {
      for (ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
      n->m_pFirstChild = nullptr;
      n->m_pLastChild = nullptr;
    }
    ReleaseNode(n);
  }
}

ResultNode* CreateResultRoot(std::unique_ptr<CNodeStore> store) {
  auto* root = new ResultNode;
  root->m_pStore = store ? store.release() : new CNodeStore;
  root->SetName(u"Root");
  root->m_nAttributes = kAttrPresent | kAttrFolder;
  root->m_nNameLength = 5;
  return root;
}

ResultNode* InstallFileTypeNode(ResultNode* root) {
  // Made as the last child, then moved to the front in place of the root's first child (if any), which
  // is released with its subtree; the rest of the root's children stay behind it.
  ResultNode* old = root->m_pFirstChild;
  ResultNode* fileType = NewChild(root);
  fileType->SetName(u"FileType");
  fileType->m_nAttributes = kAttrPresent | kAttrFolder;
  fileType->m_nNameLength = 8;
  if (old) {
    ResultNode* beforeNew = old;
    while (beforeNew->m_pNextSibling != fileType) beforeNew = beforeNew->m_pNextSibling;
    beforeNew->m_pNextSibling = nullptr;
    root->m_pLastChild = beforeNew == old ? fileType : beforeNew;
    fileType->m_pNextSibling = old->m_pNextSibling;
    root->m_pFirstChild = fileType;
    old->m_pNextSibling = nullptr;
    FreeChildren(old);
    ReleaseNode(old);
  }
  return fileType;
}

}  // namespace kovra
