#include "filesystems/FoundEntryTree.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/bytes/Utf16.h"

namespace kovra {
namespace {

FsNode* NewFsNodeIn(CNodeStore& store) { return NewStoredNode<FsNode>(store); }

FsNode* NewFolder(CNodeStore& store, std::u16string_view name, uint8_t attributes, uint32_t id,
                  uint32_t parentId) {
  FsNode* node = NewFsNodeIn(store);
  SetFsNodeName(*node, name);
  node->m_nAttributes = attributes;
  node->m_nId = id;
  node->m_nParentId = parentId;
  return node;
}

// Cuts `node` and the siblings that follow it out of their folder's child list.
void CutChainFromParent(FsNode* node) {
  FsNode* parent = node->m_pParent;
  if (!parent) return;
  if (parent->m_pFirstChild == node) {
    parent->m_pFirstChild = nullptr;
    return;
  }
  for (FsNode* c = parent->m_pFirstChild; c; c = c->m_pNextSibling) {
    if (c->m_pNextSibling == node) {
      c->m_pNextSibling = nullptr;
      return;
    }
  }
}

// Cuts only `node` out of its folder's child list; its following siblings stay there.
void CutNodeFromParent(FsNode* node) {
  FsNode* parent = node->m_pParent;
  if (parent) {
    if (parent->m_pFirstChild == node) {
      parent->m_pFirstChild = node->m_pNextSibling;
    } else {
      for (FsNode* c = parent->m_pFirstChild; c; c = c->m_pNextSibling) {
        if (c->m_pNextSibling == node) {
          c->m_pNextSibling = node->m_pNextSibling;
          break;
        }
      }
    }
  }
  node->m_pNextSibling = nullptr;
  node->m_pParent = nullptr;
}

// Links the chain starting at `chain` in front of `folder`'s children.
void LinkChainInFront(FsNode* folder, FsNode* chain) {
  FsNode* last = chain;
  for (FsNode* c = chain;; c = c->m_pNextSibling) {
    c->m_pParent = folder;
    last = c;
    if (!c->m_pNextSibling) break;
  }
  last->m_pNextSibling = folder->m_pFirstChild;
  folder->m_pFirstChild = chain;
}

// Marks the folders of `index` at and below `start`, and every node that has children (only those can
// close a cycle, so marking them guards the walk against revisiting). Files are not marked: a set entry
// for each of a million files would cost more than the tree itself.
void MarkSubtree(FsNode* start, const DirectoryIndex& index, std::set<const FsNode*>& seen) {
  std::vector<FsNode*> pending{start};
  while (!pending.empty()) {
    FsNode* n = pending.back();
    pending.pop_back();
    if (n->m_pFirstChild || n == start || index.Find(n->m_nId) == n) {
      if (!seen.insert(n).second) continue;
    }
    for (FsNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
  }
}

}  // namespace

FsNode* NewFsNode(FsNode& near) { return NewFsNodeIn(near.Store()); }

void FreeFsNode(FsNode* node) { ReleaseStoredNode(node); }

void SetFsNodeName(FsNode& node, std::u16string_view name) {
  if (name.size() > 255) name = name.substr(0, 255);
  node.m_nNameLength = uint8_t(name.size());
  if (name.empty()) {
    node.m_pszName = u"";
    return;
  }
  // A NUL unit inside a damaged name would end it in a saved scan (and on disk): it becomes "_", as output
  // names have it, so that the name shown, saved, reloaded and written is one and the same.
  if (name.find(u'\0') == std::u16string_view::npos) {
    node.m_pszName = node.Store().StoreText(name);
    return;
  }
  std::u16string cleaned(name);
  std::replace(cleaned.begin(), cleaned.end(), u'\0', u'_');
  node.m_pszName = node.Store().StoreText(cleaned);
}

void TakeFsNodeName(FsNode& to, const FsNode& from) {
  if (to.m_pStore && to.m_pStore == from.m_pStore) {
    to.m_pszName = from.m_pszName;
    to.m_nNameLength = from.m_nNameLength;
  } else {
    SetFsNodeName(to, from.Name());
  }
}

NodeDetails& FsNodeDetails(FsNode& node) {
  CNodeStore& store = node.Store();
  if (!node.m_nDetails) node.m_nDetails = store.AddDetails();
  return store.DetailsAt(node.m_nDetails);
}

const NodeDetails* FindFsNodeDetails(const FsNode& node) {
  return node.m_nDetails && node.m_pStore ? &node.m_pStore->DetailsAt(node.m_nDetails) : nullptr;
}

void TakeFsNodeDetails(FsNode& to, const FsNode& from) {
  const NodeDetails* details = FindFsNodeDetails(from);
  if (!details) {
    to.m_nDetails = 0;
  } else if (to.m_pStore && to.m_pStore == from.m_pStore) {
    to.m_nDetails = from.m_nDetails;
  } else {
    const NodeDetails copy = *details;
    FsNodeDetails(to) = copy;
  }
}

void PushFrontChild(FsNode* folder, FsNode* child) {
  child->m_pParent = folder;
  child->m_pNextSibling = folder->m_pFirstChild;
  folder->m_pFirstChild = child;
}

void FreeFsChain(FsNode* node) {
  std::vector<FsNode*> pending;
  for (FsNode* c = node; c; c = c->m_pNextSibling) pending.push_back(c);
  while (!pending.empty()) {
    FsNode* n = pending.back();
    pending.pop_back();
    if (n->m_bPooled) {
      for (FsNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
    } else if (n->m_pFirstChild) {
      // One made on its own may keep the store its children live in: they go first.
      FreeFsChain(n->m_pFirstChild);
    }
    n->m_pFirstChild = nullptr;
    FreeFsNode(n);
  }
}

bool WalkDepthFirst(FsNode* top, const std::function<bool(FsNode*)>& visit) {
  // Each frame is a folder and the child to visit next.
  std::vector<std::pair<FsNode*, FsNode*>> stack{{top, top->m_pFirstChild}};
  while (!stack.empty()) {
    FsNode*& next = stack.back().second;
    if (!next) {
      stack.pop_back();
      continue;
    }
    FsNode* child = next;
    next = child->m_pNextSibling;
    if (!visit(child)) return false;
    stack.emplace_back(child, child->m_pFirstChild);
  }
  return true;
}

FsNode* DirectoryIndex::Find(uint32_t id) const {
  const auto it = m_map.find(id);
  return it == m_map.end() ? nullptr : it->second;
}

FsNode* DirectoryIndex::Insert(FsNode* node) { return m_map.emplace(node->m_nId, node).first->second; }

CFoundEntryTree::CFoundEntryTree(uint32_t rootId) {
  m_pDataRoot = NewFolder(*m_pStore, u"Data", kFsInUse | kFsFolder, rootId, rootId);
  m_pLostFound = NewFolder(*m_pStore, u"Lost+Found", kFsFolder, kFsLostFoundId, rootId);
  PushFrontChild(m_pDataRoot, m_pLostFound);
  m_index.Insert(m_pDataRoot);
  m_index.Insert(m_pLostFound);
}

CFoundEntryTree::~CFoundEntryTree() {
  if (!m_pDataRoot) return;
  // Bring every folder the index holds below the data root, then release the one tree.
  MoveOrphansToLostFound();
  FreeFsChain(m_pDataRoot);
}

void CFoundEntryTree::AttachToParent(FsNode* node) {
  if (!node || node == m_pDataRoot) return;
  CutChainFromParent(node);
  FsNode* folder = m_index.Find(node->m_nParentId);
  // A folder that is part of the chain itself (a self-reference) cannot hold it.
  for (FsNode* c = node; folder && c; c = c->m_pNextSibling)
    if (c == folder) folder = m_pLostFound;
  if (!folder) {
    const uint32_t id = node->m_nParentId;
    folder = NewFolder(*m_pStore, u"#" + AsciiToUtf16(std::to_string(id)), kFsFolder, id, kFsUnknownParent);
    m_index.Insert(folder);
  }
  LinkChainInFront(folder, node);
}

FsNode* CFoundEntryTree::FindOrAddDirectory(FsNode* node) { return m_index.Insert(node); }

void CFoundEntryTree::MoveOrphansToLostFound() {
  if (!m_pDataRoot || !m_pLostFound) return;
  // Folders whose parent never appeared.
  for (const auto& [id, folder] : m_index.Map()) {
    if (folder == m_pDataRoot || folder == m_pLostFound) continue;
    if (folder->m_nParentId != kFsUnknownParent || folder->m_pParent) continue;
    folder->m_nParentId = m_pLostFound->m_nId;
    PushFrontChild(m_pLostFound, folder);
  }
  // Folders still out of reach: a parent cycle, or a folder hanging below one. Cutting one folder of a
  // cycle into Lost+Found brings the rest of the cycle with it.
  std::set<const FsNode*> reached;
  MarkSubtree(m_pDataRoot, m_index, reached);
  for (const auto& [id, folder] : m_index.Map()) {
    if (reached.count(folder)) continue;
    CutNodeFromParent(folder);
    folder->m_nParentId = m_pLostFound->m_nId;
    PushFrontChild(m_pLostFound, folder);
    MarkSubtree(folder, m_index, reached);
  }
}

void CFoundEntryTree::DropEmptyLostFound() {
  if (!m_pLostFound || m_pLostFound->m_pFirstChild) return;
  CutNodeFromParent(m_pLostFound);
  if (m_index.Find(m_pLostFound->m_nId) == m_pLostFound) m_index.Erase(m_pLostFound->m_nId);
  FreeFsNode(m_pLostFound);
  m_pLostFound = nullptr;
}

FsNode* CFoundEntryTree::ReleaseDataRoot() {
  FsNode* root = m_pDataRoot;
  m_pDataRoot = nullptr;
  m_pLostFound = nullptr;
  m_index.Clear();
  return root;
}

void RestoreReadingOrder(FsNode* top, FsNode* last) {
  if (!top) return;
  std::vector<FsNode*> pending{top};
  std::set<const FsNode*> done;  // each list once, whatever damaged links might make of the tree
  while (!pending.empty()) {
    FsNode* folder = pending.back();
    pending.pop_back();
    if (!done.insert(folder).second) continue;
    FsNode* reversed = nullptr;
    for (FsNode* c = folder->m_pFirstChild; c;) {
      FsNode* next = c->m_pNextSibling;
      c->m_pNextSibling = reversed;
      reversed = c;
      if (c->m_pFirstChild) pending.push_back(c);
      c = next;
    }
    folder->m_pFirstChild = reversed;
  }
  if (!last || last->m_pParent != top || !last->m_pNextSibling) return;
  CutNodeFromParent(last);
  FsNode* tail = top->m_pFirstChild;
  while (tail->m_pNextSibling) tail = tail->m_pNextSibling;
  tail->m_pNextSibling = last;
  last->m_pParent = top;
}

uint64_t ConvertToResultTree(FsNode* fsParent, ResultNode* resultParent) {
  if (!fsParent || !resultParent) return 0;
  uint64_t made = 0;
  // Depth first with an explicit stack of (file-system folder, result folder) pairs.
  std::vector<std::pair<FsNode*, ResultNode*>> pending{{fsParent, resultParent}};
  while (!pending.empty()) {
    auto [fsFolder, resultFolder] = pending.back();
    pending.pop_back();
    FsNode* child = fsFolder->m_pFirstChild;
    fsFolder->m_pFirstChild = nullptr;
    while (child) {
      FsNode* next = child->m_pNextSibling;
      ResultNode* r = NewChild(resultFolder);
      r->m_nSize = child->m_nSize;
      r->m_nStart = child->m_nRecordSector;
      r->m_nId = child->m_nId;
      r->m_nParentId = child->m_nParentId;
      r->m_nCreatedDate = child->m_nCreatedDate;
      r->m_nModifiedDate = child->m_nModifiedDate;
      r->m_nAttributes = child->m_nAttributes;
      r->SetNameFrom(child->Name(), child->m_pStore);
      r->m_nNameLength = child->m_nNameLength;
      if (const NodeDetails* details = FindFsNodeDetails(*child)) {
        if (r->m_pStore == child->m_pStore) r->m_nDetails = child->m_nDetails;
        else NodeDetailsOf(*r) = *details;
      }
      ++made;
      if (child->m_pFirstChild) {
        // Its children are converted when it is popped; it is freed then.
        child->m_pNextSibling = nullptr;
        pending.emplace_back(child, r);
      } else {
        FreeFsNode(child);
      }
      child = next;
    }
    if (fsFolder != fsParent) FreeFsNode(fsFolder);
  }
  return made;
}

}  // namespace kovra
