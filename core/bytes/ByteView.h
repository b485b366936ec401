#pragma once
// A checked, read-only view over bytes held elsewhere. Every load is bounds-checked: a field that does not
// lie wholly inside the view yields false (or the fallback) instead of reading past the end.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/bytes/Endian.h"

namespace kovra {

class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}

  const uint8_t* data() const { return m_pData; }
  size_t size() const { return m_nSize; }
  bool Has(uint64_t offset, uint64_t count) const { return offset <= m_nSize && count <= m_nSize - offset; }

  // A sub-view; empty when the range does not lie inside this view.
  ByteView Sub(uint64_t offset, uint64_t count) const {
    return Has(offset, count) ? ByteView(m_pData + offset, size_t(count)) : ByteView();
  }

  std::optional<uint8_t> U8(uint64_t off) const {
    if (!Has(off, 1)) return std::nullopt;
    return m_pData[off];
  }
  std::optional<uint16_t> LE16(uint64_t off) const { return Has(off, 2) ? std::optional(LoadLE16(m_pData + off)) : std::nullopt; }
  std::optional<uint32_t> LE32(uint64_t off) const { return Has(off, 4) ? std::optional(LoadLE32(m_pData + off)) : std::nullopt; }
  std::optional<uint64_t> LE64(uint64_t off) const { return Has(off, 8) ? std::optional(LoadLE64(m_pData + off)) : std::nullopt; }
  std::optional<uint16_t> BE16(uint64_t off) const { return Has(off, 2) ? std::optional(LoadBE16(m_pData + off)) : std::nullopt; }
  std::optional<uint32_t> BE32(uint64_t off) const { return Has(off, 4) ? std::optional(LoadBE32(m_pData + off)) : std::nullopt; }
  std::optional<uint64_t> BE64(uint64_t off) const { return Has(off, 8) ? std::optional(LoadBE64(m_pData + off)) : std::nullopt; }

 private:
  const uint8_t* m_pData = nullptr;
  size_t m_nSize = 0;
};

}  // namespace kovra
