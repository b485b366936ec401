#pragma once
// The bytes of one found file as the content checks read them: on demand, from wherever they are kept (the
// medium, a buffer in memory), and a front-to-back reader over them with a window of its own.
//
// Offsets are byte offsets from the find's first byte. A byte that the medium does not hold or cannot read
// counts as absent, like one past the find's end: a check sees the find end there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/bytes/ByteView.h"

namespace kovra {

class IFindBytes {
 public:
  virtual ~IFindBytes() = default;
  // The find's length in bytes.
  virtual uint64_t Size() const = 0;
  // Copies up to `count` bytes from `offset` into `out` and returns how many were delivered: all of them,
  // or fewer where the find ends or its bytes cannot be read; nothing after a short read is taken as there.
  // May be called from one thread at a time per object.
  virtual size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) = 0;
};

// Bytes held in memory (not owned).
class CMemoryBytes final : public IFindBytes {
 public:
  explicit CMemoryBytes(ByteView bytes) : m_bytes(bytes) {}
  CMemoryBytes(const uint8_t* data, size_t size) : m_bytes(data, size) {}
  uint64_t Size() const override { return m_bytes.size(); }
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) override {
    if (offset >= m_bytes.size()) return 0;
    count = size_t(std::min<uint64_t>(count, m_bytes.size() - offset));
    if (count) std::memcpy(out, m_bytes.data() + offset, count);
    return count;
  }

 private:
  ByteView m_bytes;
};

// Reads [begin, end) of an IFindBytes front to back through a window of kWindowBytes (end is capped at the
// find's size and moves back to where a read first comes short). Next() costs a compare and a load while
// the window lasts. Every read answers false once the range is used up; the position then stays at its end.
class CByteStream {
 public:
  static constexpr size_t kWindowBytes = 64 * 1024;

  CByteStream(IFindBytes& bytes, uint64_t begin = 0, uint64_t end = UINT64_MAX)
      : m_bytes(bytes), m_nWindowStart(begin), m_nEnd(std::min(end, bytes.Size())) {
    if (m_nWindowStart > m_nEnd) m_nWindowStart = m_nEnd;
  }

  // The offset of the next byte Next() gives.
  uint64_t Offset() const { return m_nWindowStart + m_nPos; }
  // The end of the range as far as it is known to be readable.
  uint64_t End() const { return m_nEnd; }
  bool AtEnd() { return m_nPos >= m_nAvail && !Refill(); }

  bool Next(uint8_t& byte) {
    if (m_nPos < m_nAvail || Refill()) [[likely]] {
      byte = m_window.get()[m_nPos++];
      return true;
    }
    return false;
  }
  bool Peek(uint8_t& byte) {
    if (m_nPos < m_nAvail || Refill()) {
      byte = m_window.get()[m_nPos];
      return true;
    }
    return false;
  }
  // The bytes of the window from the current position on, without a copy (`left` of them; 0 when the
  // window is used up: Next() or Peek() loads the next), for readers that take several at a time; Advance
  // moves past `count` <= left of them.
  const uint8_t* Cursor(size_t& left) const {
    left = m_nAvail - m_nPos;
    return m_window.get() + m_nPos;
  }
  void Advance(size_t count) { m_nPos += count; }
  // Copies `count` bytes; false (position unspecified within the range) when fewer are there.
  bool Read(uint8_t* out, size_t count) {
    while (count) {
      if (m_nPos >= m_nAvail && !Refill()) return false;
      const size_t n = std::min(count, m_nAvail - m_nPos);
      std::memcpy(out, m_window.get() + m_nPos, n);
      m_nPos += n;
      out += n;
      count -= n;
    }
    return true;
  }
  // Moves on `count` bytes; false (at the end) when the range is known to end first. Bytes passed over
  // are not read: a later read finds out whether the ones it needs are there.
  bool Skip(uint64_t count) {
    if (count <= m_nAvail - m_nPos) {
      m_nPos += size_t(count);
      return true;
    }
    const uint64_t at = Offset();
    if (count > m_nEnd - at) {
      Seek(m_nEnd);
      return false;
    }
    Seek(at + count);
    return true;
  }
  // Goes to `offset` (capped at the end of the range).
  void Seek(uint64_t offset) {
    offset = std::min(offset, m_nEnd);
    if (offset >= m_nWindowStart && offset <= m_nWindowStart + m_nAvail) {
      m_nPos = size_t(offset - m_nWindowStart);
      return;
    }
    m_nWindowStart = offset;
    m_nPos = m_nAvail = 0;
  }
  bool BE16(uint16_t& v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    v = uint16_t(b[0] << 8 | b[1]);
    return true;
  }
  bool BE32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = LoadBE32(b);
    return true;
  }
  bool LE16(uint16_t& v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    v = LoadLE16(b);
    return true;
  }
  bool LE32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = LoadLE32(b);
    return true;
  }

 private:
  // Loads the window at the current offset; false when nothing is left.
  bool Refill() {
    const uint64_t at = Offset();
    if (at >= m_nEnd) return false;
    const size_t want = size_t(std::min<uint64_t>(kWindowBytes, m_nEnd - at));
    if (!m_window || m_nWindowBytes < want) {  // no larger than the range needs (finds are often small)
      m_nWindowBytes = size_t(std::min<uint64_t>(kWindowBytes, std::max<uint64_t>(m_nEnd - at, 4096)));
      m_window.reset(new uint8_t[m_nWindowBytes]);
    }
    const size_t got = m_bytes.ReadAt(at, m_window.get(), want);
    m_nWindowStart = at;
    m_nPos = 0;
    m_nAvail = got;
    if (got < want) m_nEnd = at + got;
    return got > 0;
  }
  IFindBytes& m_bytes;
  std::unique_ptr<uint8_t[]> m_window;  // not cleared: only the bytes delivered are read
  size_t m_nWindowBytes = 0;
  uint64_t m_nWindowStart = 0;
  size_t m_nPos = 0;
  size_t m_nAvail = 0;
  uint64_t m_nEnd = 0;
};

}  // namespace kovra
