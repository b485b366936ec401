#pragma once
// The result tree: one record type for the root, folders, extension groups and files.
//
// In memory the links are native pointers; `StoreImage`/`LoadImage` convert to and from the 62-byte
// little-endian record that the scan-info file keeps per node. Every node is owned by its parent (children
// through the first-child link, siblings through the next-sibling link); release subtrees only through
// FreeChildren. Built by the scan worker, read by the user interface only after the worker has ended.
//
// Storage: a root (or any node made on its own, with new or on the stack) keeps a CNodeStore; the nodes
// that NewChild makes below it take a slot of that store and keep their names in its text arena, so a large
// tree costs a few large blocks rather than two heap allocations per node. Such nodes are never deleted
// one by one: FreeChildren gives their slots back, and the store goes with the node that keeps it. A node
// made on its own may still be appended with AppendChild; FreeChildren then deletes it with its own store.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/NodeStore.h"

namespace kovra {

constexpr size_t kResultNodeImageSize = 62;

// m_nAttributes bits
constexpr uint16_t kAttrPresent = 0x1;  // the entry is not deleted
constexpr uint16_t kAttrFolder = 0x2;
constexpr uint8_t kOriginCarved = 4;

struct ResultNode {
  uint64_t m_nSize = 0;     // bytes
  uint64_t m_nStart = 0;    // carved: absolute 512-byte sector of the first byte; file systems: their location
  uint64_t m_nEnd = 0;      // carved: the end sector the scanner reported
  ResultNode* m_pParent = nullptr;
  ResultNode* m_pNextSibling = nullptr;
  ResultNode* m_pFirstChild = nullptr;
  uint32_t m_nId = 0;        // file-system identifier (record number or first cluster); 0 for carved
  uint32_t m_nParentId = 0;  // identifier of the parent folder; 0 for carved
  uint16_t m_nCreatedDate = 0;   // MS-DOS date, 0 = none
  uint16_t m_nModifiedDate = 0;  // MS-DOS date, 0 = none
  uint16_t m_nAttributes = 0;    // kAttrPresent | kAttrFolder
  uint8_t m_nMarkState = 0;      // 0 unmarked, 1 marked, 2 partly marked
  uint8_t m_nOrigin = 0;         // kOriginCarved for carved files
  // The name's text, zero-terminated (Name() gives it with its length); set it through SetName.
  const char16_t* m_pszName = u"";
  uint8_t m_nNameLength = 0;     // UTF-16 units of the name that the scan-info file stores
  uint8_t m_nReserved = 0;

  // Not part of the stored record. (Kept between the record's fields so that a node fills 104 bytes.)
  uint16_t m_nNameUnits : 15 = 0;  // units of m_pszName
  uint16_t m_bPooled : 1 = 0;      // the node lives in a slot of m_pStore (made by NewChild)

  uint32_t m_nDataOffset = 0;    // bytes to skip at the start of the first sector when written out
  uint32_t m_nDetails = 0;       // not stored in the record: the number of its details in m_pStore, 0 none

  // Not part of the stored record: the last child, so appending is constant time, and the store of the
  // node's tree (a pooled node's tree store; for a node made on its own, the store it keeps, if any).
  ResultNode* m_pLastChild = nullptr;
  CNodeStore* m_pStore = nullptr;

  ResultNode() = default;
  ResultNode(const ResultNode&) = delete;
  ResultNode& operator=(const ResultNode&) = delete;
  ~ResultNode();

  bool IsFolder() const { return (m_nAttributes & kAttrFolder) != 0; }

  std::u16string_view Name() const { return {m_pszName, m_nNameUnits}; }
  // Gives the node a copy of `name` (kept by the tree's store; the longest name kept is 32767 units). The
  // stored length m_nNameLength is left as it is.
  void SetName(std::u16string_view name);
  // The same, sharing text that `keeper` holds when that is this node's store (no copy then).
  void SetNameFrom(std::u16string_view name, const CNodeStore* keeper);
  // The store of the node's tree; a node made on its own gets one the first time it needs it.
  CNodeStore& Store();

  // The stored 62-byte image. Link slots carry 1 when the link exists, 0 otherwise; the name slot 0.
  std::array<uint8_t, kResultNodeImageSize> StoreImage() const;
  // Fills the record fields from a stored image; links, parent and name are left for the caller
  // (the returned flags say whether the stored next-sibling and first-child links were set).
  struct StoredLinks {
    bool m_bNextSibling = false;
    bool m_bFirstChild = false;
  };
  StoredLinks LoadImage(const uint8_t* image);

  // The name as the scan-info file stores it: m_nNameLength units, zero-padded or cut.
  std::u16string StoredNameUnits() const;
};
static_assert(sizeof(ResultNode) <= CNodeStore::kSlotBytes, "a result node must fit a store slot");

// Sets a name the system builds: buffer of length + 2 units, m_nNameLength = length + 2 (capped at 255).
void SetBuiltName(ResultNode& node, std::u16string_view name);

// The first child whose name equals `name` exactly; none for a parent without the folder bit.
ResultNode* FindChildByName(const ResultNode* parent, std::u16string_view name);
// Appends a new folder child (attributes 3) named `name`; returns the parent, as callers expect.
ResultNode* AddFolderChild(ResultNode* parent, std::u16string_view name);
// A new zeroed node in the store of `parent`'s tree, appended as the parent's last child.
ResultNode* NewChild(ResultNode* parent);
// Appends `child` as the last child of `parent`; the parent takes ownership. `child` is a node made by
// NewChild in the same tree (and not linked yet), or one made on its own.
void AppendChild(ResultNode* parent, ResultNode* child);
// Releases every descendant of `node`; the node itself stays, with no children.
void FreeChildren(ResultNode* node);

// Is the carved `node` cut off by the end of its medium of `mediumBytes` bytes? Such a find claimed to run
// past the medium's end: the carving engine records as its size what the medium holds, up to its last byte,
// and leaves its end sector past the medium's last sector.
inline bool IsCutOffByMediumEnd(const ResultNode& node, uint64_t mediumBytes) {
  return node.m_nOrigin == kOriginCarved && !node.IsFolder() && mediumBytes > 0 &&
         node.m_nEnd >= (mediumBytes + 511) / 512 && node.m_nStart <= mediumBytes / 512 &&
         node.m_nStart * 512 + node.m_nSize == mediumBytes;
}

// A fresh root "Root" (attributes 3, stored name length 5). It keeps `store` for its tree when one is
// given (nodes already made in it, such as a found-entry tree's, may then share its text), else a new one.
ResultNode* CreateResultRoot(std::unique_ptr<CNodeStore> store = nullptr);
// Installs a fresh "FileType" node as the root's first child, replacing (and releasing) what was there.
ResultNode* InstallFileTypeNode(ResultNode* root);

// Process-wide references; set only by the programs (cli/, ui/), never by core functions.
extern ResultNode* g_pResultRoot;
extern ResultNode* g_pFileTypeNode;

}  // namespace kovra
