#include "core/NodeStore.h"

#include <algorithm>
#include <cstring>

namespace kovra {
namespace {

// Blocks grow from small (a tree of a few nodes, as tests and carving scans of small cards make) to large.
constexpr size_t kFirstSlotBlock = 32;
constexpr size_t kLargestSlotBlock = 8192;  // 768 KiB
constexpr size_t kFirstTextBlock = 512;
constexpr size_t kLargestTextBlock = 256 * 1024;  // 512 KiB

}  // namespace

void* CNodeStore::AllocateSlot() {
  if (m_pFreeSlots) {
    FreeSlotLink* slot = m_pFreeSlots;
    m_pFreeSlots = slot->m_pNext;
    return slot;
  }
  if (m_nSlotsLeft == 0) {
    const size_t count = std::min(kLargestSlotBlock, kFirstSlotBlock << std::min<size_t>(m_slotBlocks.size(), 16));
    auto block = std::make_unique_for_overwrite<std::byte[]>(count * kSlotBytes);
    m_slotBlocks.reserve(m_slotBlocks.size() + 1);
    m_pNextSlot = block.get();
    m_nSlotsLeft = count;
    m_nBytesHeld += count * kSlotBytes;
    m_slotBlocks.push_back(std::move(block));
  }
  void* slot = m_pNextSlot;
  m_pNextSlot += kSlotBytes;
  --m_nSlotsLeft;
  return slot;
}

void CNodeStore::FreeSlot(void* slot) {
  if (!slot) return;
  auto* link = static_cast<FreeSlotLink*>(slot);
  link->m_pNext = m_pFreeSlots;
  m_pFreeSlots = link;
}

const char16_t* CNodeStore::StoreText(std::u16string_view text) {
  const size_t need = text.size() + 1;
  if (need > m_nTextLeft) {
    const size_t grown = std::min(kLargestTextBlock, kFirstTextBlock << std::min<size_t>(m_textBlocks.size(), 16));
    const size_t units = std::max(grown, need);
    auto block = std::make_unique_for_overwrite<char16_t[]>(units);
    m_textBlocks.reserve(m_textBlocks.size() + 1);
    m_nBytesHeld += units * sizeof(char16_t);
    if (units == need && grown < need) {
      // A text longer than a whole block gets a block of its own; the current block stays in use.
      char16_t* own = block.get();
      m_textBlocks.push_back(std::move(block));
      std::memcpy(own, text.data(), text.size() * sizeof(char16_t));
      own[text.size()] = 0;
      return own;
    }
    m_pNextText = block.get();
    m_nTextLeft = units;
    m_textBlocks.push_back(std::move(block));
  }
  char16_t* copy = m_pNextText;
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = 0;
  m_pNextText += need;
  m_nTextLeft -= need;
  return copy;
}

uint32_t CNodeStore::AddDetails() {
  m_details.emplace_back();
  m_nBytesHeld += sizeof(NodeDetails);
  return uint32_t(m_details.size());
}

}  // namespace kovra
