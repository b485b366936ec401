#pragma once
// Storage for the nodes of one tree and their names. Nodes live in fixed-size slots cut from large blocks
// and names in a text arena, so a tree of a million entries costs a few hundred allocations instead of two
// million small ones, each with its own allocator header. A slot that is given back is handed out again
// (the found-entry tree's nodes make room for the result nodes that replace them); text is kept until the
// store goes. Everything the store handed out dies with it.
//
// Not thread-safe: one tree, built by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <deque>
#include <vector>

#include "core/NodeDetails.h"

namespace kovra {

class CNodeStore {
 public:
  // The size of every slot; the node types kept here check that they fit.
  static constexpr size_t kSlotBytes = 104;

  CNodeStore() = default;
  CNodeStore(const CNodeStore&) = delete;
  CNodeStore& operator=(const CNodeStore&) = delete;

  // kSlotBytes of raw memory, aligned for any node type (8 bytes). Throws std::bad_alloc.
  void* AllocateSlot();
  // Gives a slot back for reuse; its object must have been destroyed.
  void FreeSlot(void* slot);
  // A copy of `text` with a zero unit behind it, valid until the store goes. Throws std::bad_alloc.
  const char16_t* StoreText(std::u16string_view text);

  // A new empty details record (see core/NodeDetails.h) and its number, counted from 1; 0 means none.
  uint32_t AddDetails();
  NodeDetails& DetailsAt(uint32_t number) { return m_details[number - 1]; }
  const NodeDetails& DetailsAt(uint32_t number) const { return m_details[number - 1]; }

  // Bytes the store holds from the system (slots and text, used or not).
  size_t BytesHeld() const { return m_nBytesHeld; }

 private:
  struct FreeSlotLink {
    FreeSlotLink* m_pNext;
  };
  std::vector<std::unique_ptr<std::byte[]>> m_slotBlocks;
  std::byte* m_pNextSlot = nullptr;
  size_t m_nSlotsLeft = 0;
  FreeSlotLink* m_pFreeSlots = nullptr;
  std::vector<std::unique_ptr<char16_t[]>> m_textBlocks;
  char16_t* m_pNextText = nullptr;
  size_t m_nTextLeft = 0;
  size_t m_nBytesHeld = 0;
  std::deque<NodeDetails> m_details;  // a deque: records keep their address as more are added
};

// A new node of type Node (with fields m_pStore and m_bPooled) in a slot of `store`.
template <class Node>
Node* NewStoredNode(CNodeStore& store) {
  static_assert(sizeof(Node) <= CNodeStore::kSlotBytes, "a node must fit a store slot");
  auto* node = new (store.AllocateSlot()) Node;
  node->m_pStore = &store;
  node->m_bPooled = true;
  return node;
}

// Releases one node: one in a slot is destroyed and its slot given back; one made on its own is deleted.
template <class Node>
void ReleaseStoredNode(Node* node) {
  if (!node) return;
  if (node->m_bPooled) {
    CNodeStore* store = node->m_pStore;
    node->~Node();
    store->FreeSlot(node);
  } else {
    delete node;
  }
}

}  // namespace kovra
