#pragma once
// The found-entry tree of a Deleted Recovery scan: the entries the file-system readers find, gathered
// below the scan's own data root "Data" (with "Lost+Found" as its first-created child), the index of
// folders by identifier, and the conversion into the result tree at the end of the scan.
//
// Single-threaded: the tree and its index belong to the scan worker while the scan runs. Every FsNode that
// is linked into the tree, or held by the index, is owned by the CFoundEntryTree and released by it (or
// moved into the result tree by ConvertToResultTree). The tree's nodes and names live in its CNodeStore,
// which the result tree takes over at the end of the scan: the names are not copied, and the result nodes
// take the slots the found entries give back. Walks over the tree are iterative, so no depth of
// folders, and no cycle that damaged metadata can produce, exhausts the stack or loops for ever.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/NodeDetails.h"
#include "core/NodeStore.h"
#include "core/ResultNode.h"

namespace kovra {

// m_nAttributes bits of an FsNode.
constexpr uint8_t kFsInUse = 0x1;          // not deleted
constexpr uint8_t kFsFolder = 0x2;
constexpr uint8_t kFsChainValid = 0x4;     // exFAT only: the entry's allocation-table chain is valid

// m_nParentId of a folder whose parent is not known (yet).
constexpr uint32_t kFsUnknownParent = 0xFFFFFFFFu;
// Identifier of Lost+Found; an entry whose parent id is 0 lands directly in it.
constexpr uint32_t kFsLostFoundId = 0;

// One file or folder found on the volume. Created zeroed (parent id 0, no links). Nodes of a tree are made
// with NewFsNode and released with FreeFsNode or FreeFsChain; one made on its own (new, or on the stack)
// keeps its own store for its name and for the nodes NewFsNode makes next to it.
struct FsNode {
  uint64_t m_nRecordSector = 0;   // NTFS: device sector of the entry's MFT record; 0 elsewhere
  uint64_t m_nSize = 0;           // bytes of data; 0 for folders
  uint64_t m_nFolderBytes = 0;    // exFAT: the bytes of a folder's entries its entry records; 0 elsewhere
  FsNode* m_pNextSibling = nullptr;
  FsNode* m_pFirstChild = nullptr;
  FsNode* m_pParent = nullptr;
  CNodeStore* m_pStore = nullptr;  // the store of the node's tree (kept by the node when made on its own)
  const char16_t* m_pszName = u"";  // the name, m_nNameLength units and a zero unit; set by SetFsNodeName
  uint32_t m_nId = 0;             // NTFS: MFT record number; FAT, FAT32, exFAT: first cluster
  uint32_t m_nParentId = 0;       // m_nId of the parent folder; kFsUnknownParent while not known
  uint16_t m_nCreatedDate = 0;    // first MS-DOS date (shown as created)
  uint16_t m_nModifiedDate = 0;   // second MS-DOS date (shown as modified)
  uint8_t m_nAttributes = 0;      // kFsInUse | kFsFolder | kFsChainValid
  uint8_t m_nNameLength = 0;      // name length in UTF-16 units as the reader records it
  bool m_bPooled = false;         // the node lives in a slot of m_pStore
  uint32_t m_nDetails = 0;        // the number of its details record in m_pStore (FsNodeDetails); 0 none

  FsNode() = default;
  FsNode(const FsNode&) = delete;
  FsNode& operator=(const FsNode&) = delete;
  ~FsNode() {
    if (!m_bPooled) delete m_pStore;
  }

  bool IsFolder() const { return (m_nAttributes & kFsFolder) != 0; }
  bool InUse() const { return (m_nAttributes & kFsInUse) != 0; }
  std::u16string_view Name() const { return {m_pszName, m_nNameLength}; }
  // The store of the node's tree; a node made on its own gets one the first time it needs it.
  CNodeStore& Store() {
    if (!m_pStore) m_pStore = new CNodeStore;
    return *m_pStore;
  }
};
static_assert(sizeof(FsNode) <= CNodeStore::kSlotBytes, "a found entry must fit a store slot");

// A new zeroed node in the store of `near`'s tree (not linked anywhere).
FsNode* NewFsNode(FsNode& near);
// Releases one node (its children are not touched).
void FreeFsNode(FsNode* node);

// Sets the name and its length (capped at 255 units, the width of m_nNameLength). NUL units become "_".
void SetFsNodeName(FsNode& node, std::u16string_view name);
// Gives `to` the name of `from` (shared when both live in one store).
void TakeFsNodeName(FsNode& to, const FsNode& from);

// The node's details record (times, condition, data sector; core/NodeDetails.h), made on first use in the
// store of the node's tree. The result node made from it takes the same record (ConvertToResultTree).
NodeDetails& FsNodeDetails(FsNode& node);
// The node's details, or null when it has none.
const NodeDetails* FindFsNodeDetails(const FsNode& node);
// Gives `to` the details of `from` (the same record when both live in one store, else a copy).
void TakeFsNodeDetails(FsNode& to, const FsNode& from);

// Puts `child` in front of `folder`'s children (the order the readers use) and sets its parent link.
void PushFrontChild(FsNode* folder, FsNode* child);

// Releases `node`, its children and every sibling that follows it.
void FreeFsChain(FsNode* node);

// Visits every node below `top` depth first, in child order. `visit(node)` is called before the walk
// descends into the node, so a visit may read a folder and give it its children. Returns false as soon as
// a visit answers false (the walk stops there), true when every node was visited. Iterative.
bool WalkDepthFirst(FsNode* top, const std::function<bool(FsNode*)>& visit);

// Folders by identifier: a balanced ordered map (ids compared as unsigned; equal ids are one entry).
// Holds pointers only; the nodes belong to the tree.
class DirectoryIndex {
 public:
  FsNode* Find(uint32_t id) const;
  // Adds `node` under its m_nId unless the id is present; returns the node the index now holds for the id.
  FsNode* Insert(FsNode* node);
  void Clear() { m_map.clear(); }
  void Erase(uint32_t id) { m_map.erase(id); }
  size_t Size() const { return m_map.size(); }
  const std::map<uint32_t, FsNode*>& Map() const { return m_map; }

 private:
  std::map<uint32_t, FsNode*> m_map;
};

class CFoundEntryTree {
 public:
  // Creates the data root "Data" (attributes 3, id and parent id `rootId`) with "Lost+Found" (attributes 2,
  // id 0, parent id `rootId`) as its child, and an index holding both. Root ids: NTFS 5, FAT 1, FAT32 2,
  // exFAT the root cluster.
  explicit CFoundEntryTree(uint32_t rootId);
  // A new zeroed node in the tree's store (not linked anywhere yet).
  FsNode* NewNode() { return NewFsNode(*m_pDataRoot); }
  ~CFoundEntryTree();
  CFoundEntryTree(const CFoundEntryTree&) = delete;
  CFoundEntryTree& operator=(const CFoundEntryTree&) = delete;

  FsNode* DataRoot() const { return m_pDataRoot; }
  FsNode* LostFound() const { return m_pLostFound; }
  DirectoryIndex& Index() { return m_index; }

  // Links `node`, with the siblings that already follow it, in front of the children of the folder whose id
  // is the node's m_nParentId. When no such folder is known, a placeholder folder "#<id>" (attributes 2,
  // parent id kFsUnknownParent, not linked anywhere) is created for the id, added to the index and given
  // the chain as its children. A chain that is linked elsewhere is cut out of its old folder first. A node
  // that names itself (or its own chain) as its folder goes to Lost+Found. The tree takes ownership.
  void AttachToParent(FsNode* node);

  // The folder the index holds for `node`->m_nId; when the id is absent, `node` itself is added and
  // returned (from then on the tree owns it, linked or not). A caller that gets back another node merges
  // into it; its own node then stays the caller's to link or free.
  FsNode* FindOrAddDirectory(FsNode* node);

  // Gives every folder of the index whose parent never appeared (parent id still kFsUnknownParent) a place
  // in front of Lost+Found's children, with Lost+Found's id as its parent id. Then every folder of the
  // index that is still not reachable from the data root (a parent cycle made by damaged metadata, or a
  // folder hanging below one) is cut out of its folder and put below Lost+Found the same way. Afterwards
  // every node the tree owns hangs below the data root.
  void MoveOrphansToLostFound();

  // Takes Lost+Found out of the tree when nothing landed in it (LostFound() is then null): the volume has no
  // such folder, and an empty one would be listed as a deleted folder and written by every recovery.
  void DropEmptyLostFound();

  // Hands over the data root (with everything below it) to the caller and forgets the index; the tree is
  // then empty. The nodes stay in the tree's store: release them before the store.
  FsNode* ReleaseDataRoot();
  // Hands over the store of the tree's nodes and names (for the result tree, CreateResultRoot).
  std::unique_ptr<CNodeStore> ReleaseStore() { return std::move(m_pStore); }

 private:
  std::unique_ptr<CNodeStore> m_pStore = std::make_unique<CNodeStore>();  // goes last
  FsNode* m_pDataRoot = nullptr;
  FsNode* m_pLostFound = nullptr;
  DirectoryIndex m_index;
};

// The readers put every entry in front of its folder's children, so each list holds the reverse of the order
// the entries were read in. Reverses every child list below `top` (iteratively), giving the volume's own
// order, and then puts `last` (Lost+Found; may be null), when it is a child of `top`, at the end.
void RestoreReadingOrder(FsNode* top, FsNode* last);

// Turns the children of `fsParent` into result nodes below `resultParent`, keeping their order: size,
// m_nStart from m_nRecordSector, ids, dates, attributes, details (core/NodeDetails.h), and the name with its length (shared when the
// result tree has the found-entry tree's store, CreateResultRoot(tree.ReleaseStore()), else copied). The
// file-system nodes are freed and fsParent's child link cleared. Returns the number of result nodes made.
uint64_t ConvertToResultTree(FsNode* fsParent, ResultNode* resultParent);

}  // namespace kovra
