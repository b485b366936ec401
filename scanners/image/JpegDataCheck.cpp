#include "scanners/image/JpegDataCheck.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kovra {
namespace {

constexpr int kLookBits = 10;

// One Huffman table in canonical form, with a lookup of the codes of up to kLookBits bits.
struct HuffTable {
  bool m_bDefined = false;
  std::array<uint16_t, 1 << kLookBits> m_lookup{};  // (length << 8) | symbol; 0: a longer code or none
  std::array<int32_t, 17> m_maxCode{};              // the largest code of each length; -1: none
  std::array<int32_t, 17> m_valOffset{};            // symbol index = code + m_valOffset[length]
  std::array<uint8_t, 256> m_values{};
};

// Builds `table` from the 16 code counts and the symbols of a DHT entry. False for a table whose codes do
// not fit their lengths.
bool BuildTable(const uint8_t* counts, const uint8_t* values, HuffTable& table) {
  table = HuffTable{};
  uint32_t code = 0;
  uint32_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    const uint32_t count = counts[len - 1];
    if (code + count > (1u << len)) return false;
    table.m_valOffset[len] = int32_t(k) - int32_t(code);
    table.m_maxCode[len] = count ? int32_t(code + count - 1) : -1;
    if (len <= kLookBits)
      for (uint32_t i = 0; i < count; ++i) {
        const int shift = kLookBits - len;
        const uint32_t first = (code + i) << shift;
        for (uint32_t j = 0; j < (1u << shift); ++j)
          table.m_lookup[first | j] = uint16_t(len << 8 | values[k + i]);
      }
    code = (code + count) << 1;
    k += count;
  }
  std::memcpy(table.m_values.data(), values, k);
  table.m_bDefined = true;
  return true;
}

// The next marker in `stream`: its code (the byte after 0xFF and any fill bytes), with the offset of its
// 0xFF in `at`; -1 at the end. Bytes before it, and stuffed 0xFF 0x00 pairs, are passed over.
int NextMarkerIn(CByteStream& stream, uint64_t& at) {
  uint8_t b;
  while (true) {
    at = stream.Offset();
    if (!stream.Next(b)) return -1;
    if (b != 0xFF) continue;
    do {
      if (!stream.Next(b)) return -1;
    } while (b == 0xFF);
    if (b != 0) return b;
  }
}

// Reads the entropy-coded data of a scan bit by bit. Stuffed 0xFF 0x00 pairs give 0xFF; at a marker or at
// the end of the data it stops and feeds zero bits, and a read that takes one of those fails.
class CBitReader {
 public:
  explicit CBitReader(CByteStream& stream) : m_stream(stream) {}

  // Decodes one symbol; with `skipSize`, also passes over the (symbol & 15) bits of value that follow it.
  bool Decode(const HuffTable& table, int& symbol, bool skipSize = false) {
    if (m_nBits < 32) Fill();
    const uint16_t entry = table.m_lookup[m_nBuffer >> (64 - kLookBits)];
    int length = entry >> 8;
    if (entry) {
      symbol = entry & 0xFF;
    } else {
      for (length = kLookBits + 1; length <= 16; ++length) {
        const auto code = int32_t(m_nBuffer >> (64 - length));
        if (code <= table.m_maxCode[length]) break;
      }
      if (length > 16) {
        // Within the zero bits fed after a marker or the end, the data stopped rather than went wrong.
        m_bBadCode = m_nBits - m_nPhantom >= 16;
        return false;
      }
      symbol = table.m_values[uint8_t(int32_t(m_nBuffer >> (64 - length)) + table.m_valOffset[length])];
    }
    return Consume(length + (skipSize ? symbol & 15 : 0));
  }
  // The AC codes of one block of a sequential scan, their values passed over, with the bit buffer held in
  // locals (the hot loop of the whole walk). 0 when they fit the block, 1 when a read failed (as Decode),
  // 2 when a run passes the block's end.
  int SequentialAc(const HuffTable& ac) {
    uint64_t buffer = m_nBuffer;
    int held = m_nBits;
    int result = 0;
    for (int k = 1; k < 64;) {
      if (held < 32) {
        m_nBuffer = buffer;
        m_nBits = held;
        Fill();
        buffer = m_nBuffer;
        held = m_nBits;
      }
      const uint16_t entry = ac.m_lookup[buffer >> (64 - kLookBits)];
      int symbol = entry & 0xFF, length = entry >> 8;
      if (!entry) {
        for (length = kLookBits + 1; length <= 16 && int32_t(buffer >> (64 - length)) > ac.m_maxCode[length];)
          ++length;
        if (length > 16) {
          m_bBadCode = held - m_nPhantom >= 16;
          result = 1;
          break;
        }
        symbol = ac.m_values[uint8_t(int32_t(buffer >> (64 - length)) + ac.m_valOffset[length])];
      }
      const int size = symbol & 15, run = symbol >> 4;
      buffer <<= length + size;  // at most 31 bits
      held -= length + size;
      if (held < m_nPhantom) {
        result = 1;
        break;
      }
      if (size) k += run + 1;
      else if (run == 15) k += 16;
      else break;
      if (k > 64) {
        result = 2;
        break;
      }
    }
    m_nBuffer = buffer;
    m_nBits = held;
    return result;
  }

  // Passes over `count` (0..16) bits.
  bool Skip(int count) {
    if (m_nBits < count) Fill();
    return Consume(count);
  }
  bool Get(int count, uint32_t& value) {
    if (count == 0) {
      value = 0;
      return true;
    }
    if (m_nBits < count) Fill();
    value = uint32_t(m_nBuffer >> (64 - count));
    return Consume(count);
  }

  // Whether whole bytes of data are left before the next marker (more than the padding of the last byte).
  bool DataLeft() {
    if (m_nBits - m_nPhantom >= 8) return true;
    Fill();
    return m_nBits - m_nPhantom >= 8;
  }

  // Drops the bits left of the current byte (padding) and finds the next marker: its code (the byte after
  // 0xFF) and the offset of its 0xFF, or -1 at the end of the data. Bytes before it are passed over.
  int NextMarker(uint64_t& at) {
    m_nBuffer = 0;
    m_nBits = m_nPhantom = 0;
    m_bBadCode = false;
    if (m_bStopped) {
      m_bStopped = false;
      at = m_nStopOffset;
      return m_nMarker;
    }
    return NextMarkerIn(m_stream, at);
  }

  // The byte holding the next unread bit (stuffed bytes aside).
  uint64_t Position() const {
    const uint64_t base = m_bStopped ? m_nStopOffset : m_stream.Offset();
    const uint64_t held = uint64_t(std::max(m_nBits - m_nPhantom, 0)) / 8;
    return base > held ? base - held : 0;
  }
  // Where the data went wrong after a failed read: at an invalid code, its first byte; when a read ran
  // into a marker or the end, where the data stopped.
  uint64_t FailOffset() const { return !m_bBadCode && m_bStopped ? m_nStopOffset : Position(); }
  const char* FailReason() const {
    if (m_bBadCode || !m_bStopped) return "invalid Huffman code";
    return m_nMarker < 0 ? "the data ends early" : "a marker stands where data must be";
  }

 private:
  void Fill() {
    while (m_nBits <= 56) {
      if (!m_bStopped) {
        // Whole bytes straight from the stream's window while none of them is 0xFF.
        size_t left = 0;
        const uint8_t* p = m_stream.Cursor(left);
        size_t k = 0;
        for (const size_t room = std::min<size_t>(left, size_t(64 - m_nBits) / 8); k < room && p[k] != 0xFF; ++k) {
          m_nBuffer |= uint64_t(p[k]) << (56 - m_nBits);
          m_nBits += 8;
        }
        m_stream.Advance(k);
        if (m_nBits > 56) break;
      }
      if (m_bStopped) {
        m_nBits += 8;
        m_nPhantom += 8;
        continue;
      }
      const uint64_t at = m_stream.Offset();
      uint8_t b;
      if (!m_stream.Next(b)) {
        Stop(-1, at);
        continue;
      }
      if (b == 0xFF) {
        uint8_t next;
        do {
          if (!m_stream.Next(next)) break;
        } while (next == 0xFF);
        if (next == 0xFF) {  // the data ended inside fill bytes
          Stop(-1, at);
          continue;
        }
        if (next != 0) {
          Stop(next, at);
          continue;
        }
      }
      m_nBuffer |= uint64_t(b) << (56 - m_nBits);
      m_nBits += 8;
    }
  }
  void Stop(int marker, uint64_t at) {
    m_bStopped = true;
    m_nMarker = marker;
    m_nStopOffset = at;
  }
  bool Consume(int count) {
    m_nBuffer = count < 64 ? m_nBuffer << count : 0;
    m_nBits -= count;
    return m_nBits >= m_nPhantom;
  }

  CByteStream& m_stream;
  uint64_t m_nBuffer = 0;  // bits to read, from the top
  int m_nBits = 0;         // bits held, the fed zero bits included
  int m_nPhantom = 0;      // of them, zero bits fed after the data stopped
  bool m_bStopped = false;
  bool m_bBadCode = false;
  int m_nMarker = -1;  // where the data stopped: the marker's code, -1 at the end
  uint64_t m_nStopOffset = 0;
};

struct Component {
  uint8_t m_nId = 0;
  uint8_t m_nH = 1;
  uint8_t m_nV = 1;
  uint8_t m_nQuantSlot = 0;
  int32_t m_nDc = 0;           // the DC predictor while a scan decodes
  uint32_t m_nBlocksWide = 0;  // blocks that hold image data (no MCU padding)
  uint32_t m_nBlocksHigh = 0;
  bool m_bScanned = false;     // sequential: in a scan; progressive: in a first DC scan
  std::vector<uint64_t> m_nonZero;  // progressive: per block, the coefficients known to be non-zero
};

class CJpegWalk {
 public:
  CJpegWalk(IFindBytes& bytes, uint64_t begin, uint64_t end, const JpegCheckLimits& limits)
      : m_stream(bytes, begin, end), m_nBegin(begin), m_limits(limits) {}

  JpegCheckResult Run() {
    uint8_t soi[2];
    if (!m_stream.Read(soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return Damaged(m_nBegin, "no start-of-image marker");
    int marker = -1;
    uint64_t at = 0;
    bool pending = false;
    while (true) {
      if (!pending) {
        marker = NextMarker(at);
        if (marker < 0) return Damaged(m_stream.Offset(), "the data ends before the end-of-image marker");
      }
      pending = false;
      switch (marker) {
        case 0xD9: return EndOfImage(at);
        case 0xC0:
        case 0xC1:
        case 0xC2:
          if (auto r = Frame(at, marker == 0xC2); r.m_nVerdict != EJpegVerdict::Good) return r;
          break;
        case 0xC4:
          if (auto r = Tables(at); r.m_nVerdict != EJpegVerdict::Good) return r;
          break;
        case 0xDB:
          if (auto r = QuantTables(at); r.m_nVerdict != EJpegVerdict::Good) return r;
          break;
        case 0xDD:
          if (auto r = RestartInterval(at); r.m_nVerdict != EJpegVerdict::Good) return r;
          break;
        case 0xDA: {
          JpegCheckResult r = Scan(at, marker);
          if (r.m_nVerdict != EJpegVerdict::Good) return r;
          if (marker < 0) return Damaged(m_stream.Offset(), "the data ends before the end-of-image marker");
          pending = true;
          break;
        }
        case 0xD8: return Damaged(at, "a second start-of-image marker");
        case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD:
        case 0xCE: case 0xCF: case 0xDC: case 0xDE: case 0xDF:
          return Unsupported("lossless, hierarchical or arithmetic-coded");
        case 0x01:
          break;
        default:
          if (marker >= 0xD0 && marker <= 0xD7) return Damaged(at, "a restart marker outside a scan");
          if (!SkipSegment()) return Damaged(m_stream.End(), "the data ends inside a segment");
      }
    }
  }

 private:
  static JpegCheckResult Damaged(uint64_t offset, const char* reason) {
    return {EJpegVerdict::Damaged, offset, 0, reason};
  }
  static JpegCheckResult Unsupported(const char* reason) { return {EJpegVerdict::Unsupported, 0, 0, reason}; }
  static JpegCheckResult Fine() { return {EJpegVerdict::Good, 0, 0, ""}; }

  // The next marker between segments; bytes before it are passed over as decoders do. -1 at the end.
  int NextMarker(uint64_t& at) { return NextMarkerIn(m_stream, at); }

  // Reads a segment's length and payload into m_payload; false when the data ends first.
  bool ReadPayload(uint64_t at, JpegCheckResult& failure) {
    uint16_t length = 0;
    if (!m_stream.BE16(length)) {
      failure = Damaged(m_stream.End(), "the data ends inside a segment");
      return false;
    }
    if (length < 2) {
      failure = Damaged(at, "a segment length below 2");
      return false;
    }
    m_payload.resize(length - 2u);
    if (!m_stream.Read(m_payload.data(), m_payload.size())) {
      failure = Damaged(m_stream.End(), "the data ends inside a segment");
      return false;
    }
    return true;
  }
  bool SkipSegment() {
    uint16_t length = 0;
    return m_stream.BE16(length) && length >= 2 && m_stream.Skip(length - 2u);
  }

  JpegCheckResult Frame(uint64_t at, bool progressive) {
    JpegCheckResult failure;
    if (!ReadPayload(at, failure)) return failure;
    if (m_bFrame) return Damaged(at, "a second frame header");
    const ByteView p(m_payload.data(), m_payload.size());
    if (p.size() < 6) return Damaged(at, "a short frame header");
    const uint8_t precision = p.data()[0];
    const uint16_t height = *p.BE16(1);
    const uint16_t width = *p.BE16(3);
    const uint8_t count = p.data()[5];
    if (p.size() != 6 + 3u * count || count == 0) return Damaged(at, "a frame header of the wrong length");
    if (count > 4) return Unsupported("more than four components");
    if (precision != 8 && precision != 12) return Damaged(at, "a sample precision other than 8 or 12");
    if (width == 0) return Damaged(at, "a width of 0");
    if (height == 0) return Unsupported("the height follows the first scan");
    m_nComponents = count;
    m_bProgressive = progressive;
    m_nMaxDcBits = precision == 8 ? 11 : 15;
    m_nDcRange = precision == 8 ? 1024 : 16384;
    uint8_t hMax = 1, vMax = 1;
    for (uint8_t i = 0; i < count; ++i) {
      Component& c = m_components[i];
      c.m_nId = p.data()[6 + 3 * i];
      c.m_nH = p.data()[7 + 3 * i] >> 4;
      c.m_nV = p.data()[7 + 3 * i] & 15;
      c.m_nQuantSlot = p.data()[8 + 3 * i] & 3;
      if (c.m_nH < 1 || c.m_nH > 4 || c.m_nV < 1 || c.m_nV > 4) return Damaged(at, "a sampling factor out of range");
      for (uint8_t j = 0; j < i; ++j)
        if (m_components[j].m_nId == c.m_nId) return Damaged(at, "two components with one identifier");
      hMax = std::max(hMax, c.m_nH);
      vMax = std::max(vMax, c.m_nV);
    }
    m_nMcusWide = (width + 8u * hMax - 1) / (8u * hMax);
    m_nMcusHigh = (height + 8u * vMax - 1) / (8u * vMax);
    uint64_t blocks = 0;
    for (uint8_t i = 0; i < count; ++i) {
      Component& c = m_components[i];
      const uint32_t w = (uint32_t(width) * c.m_nH + hMax - 1) / hMax;
      const uint32_t h = (uint32_t(height) * c.m_nV + vMax - 1) / vMax;
      c.m_nBlocksWide = (w + 7) / 8;
      c.m_nBlocksHigh = (h + 7) / 8;
      blocks += uint64_t(c.m_nBlocksWide) * c.m_nBlocksHigh;
    }
    if (progressive) {
      if (blocks > m_limits.m_nMaxProgressiveBlocks) return Unsupported("a progressive image past the bounds");
      for (uint8_t i = 0; i < count; ++i) {
        Component& c = m_components[i];
        c.m_nonZero.assign(size_t(c.m_nBlocksWide) * c.m_nBlocksHigh, 0);
      }
    }
    m_bFrame = true;
    return Fine();
  }

  JpegCheckResult Tables(uint64_t at) {
    JpegCheckResult failure;
    if (!ReadPayload(at, failure)) return failure;
    size_t k = 0;
    while (k < m_payload.size()) {
      if (m_payload.size() - k < 17) return Damaged(at, "a short Huffman table");
      const uint8_t kind = m_payload[k] >> 4;
      const uint8_t slot = m_payload[k] & 15;
      if (kind > 1 || slot > 3) return Damaged(at, "a Huffman table of no class or slot");
      const uint8_t* counts = &m_payload[k + 1];
      size_t total = 0;
      for (int i = 0; i < 16; ++i) total += counts[i];
      if (total > 256 || m_payload.size() - k - 17 < total) return Damaged(at, "a Huffman table of the wrong length");
      if (!BuildTable(counts, &m_payload[k + 17], kind == 0 ? m_dc[slot] : m_ac[slot]))
        return Damaged(at, "a Huffman table whose codes do not fit");
      k += 17 + total;
    }
    return Fine();
  }

  // Keeps the DC step of each quantisation table: a DC coefficient times it stays within the range that
  // the sample precision allows, which catches data that decodes but has fallen out of step.
  JpegCheckResult QuantTables(uint64_t at) {
    JpegCheckResult failure;
    if (!ReadPayload(at, failure)) return failure;
    size_t k = 0;
    while (k < m_payload.size()) {
      const bool wide = (m_payload[k] >> 4) != 0;
      const uint8_t slot = m_payload[k] & 15;
      const size_t size = 1 + 64 * (wide ? 2 : 1);
      if (slot > 3 || m_payload.size() - k < size) return Damaged(at, "a quantisation table of the wrong length");
      m_dcStep[slot] = wide ? uint16_t(m_payload[k + 1] << 8 | m_payload[k + 2]) : m_payload[k + 1];
      k += size;
    }
    return Fine();
  }

  JpegCheckResult RestartInterval(uint64_t at) {
    JpegCheckResult failure;
    if (!ReadPayload(at, failure)) return failure;
    if (m_payload.size() != 2) return Damaged(at, "a restart interval of the wrong length");
    m_nRestartInterval = uint16_t(m_payload[0] << 8 | m_payload[1]);
    return Fine();
  }

  JpegCheckResult EndOfImage(uint64_t at) {
    if (!m_bFrame || m_nScans == 0) return Damaged(at, "an image without a frame or a scan");
    for (uint8_t i = 0; i < m_nComponents; ++i)
      if (!m_components[i].m_bScanned) return Damaged(at, "a component that no scan holds");
    return {EJpegVerdict::Good, 0, m_stream.Offset(), ""};
  }

  // Decodes one scan. On success `marker` is the marker after its data (-1 when the data ends), with its
  // offset in `at`.
  JpegCheckResult Scan(uint64_t& at, int& marker) {
    JpegCheckResult failure;
    if (!ReadPayload(at, failure)) return failure;
    if (!m_bFrame) return Damaged(at, "a scan before the frame header");
    if (++m_nScans > m_limits.m_nMaxScans) return Unsupported("more scans than the bounds allow");
    const ByteView p(m_payload.data(), m_payload.size());
    if (p.size() < 1) return Damaged(at, "a short scan header");
    const uint8_t count = p.data()[0];
    if (count < 1 || count > 4 || p.size() != 4 + 2u * count) return Damaged(at, "a scan header of the wrong length");
    std::array<Component*, 4> comps{};
    std::array<uint8_t, 4> dcSlot{}, acSlot{};
    for (uint8_t i = 0; i < count; ++i) {
      const uint8_t id = p.data()[1 + 2 * i];
      for (uint8_t j = 0; j < m_nComponents; ++j)
        if (m_components[j].m_nId == id) comps[i] = &m_components[j];
      if (!comps[i]) return Damaged(at, "a scan of a component the frame lacks");
      for (uint8_t j = 0; j < i; ++j)
        if (comps[j] == comps[i]) return Damaged(at, "a component twice in one scan");
      dcSlot[i] = p.data()[2 + 2 * i] >> 4;
      acSlot[i] = p.data()[2 + 2 * i] & 15;
      if (dcSlot[i] > 3 || acSlot[i] > 3) return Damaged(at, "a scan naming a Huffman table slot above 3");
    }
    const uint8_t ss = p.data()[1 + 2 * count];
    const uint8_t se = p.data()[2 + 2 * count];
    const uint8_t ah = p.data()[3 + 2 * count] >> 4;
    const uint8_t al = p.data()[3 + 2 * count] & 15;

    enum class Kind { Sequential, DcFirst, DcRefine, AcFirst, AcRefine } kind = Kind::Sequential;
    if (m_bProgressive) {
      if (ss == 0) {
        if (se != 0) return Damaged(at, "a progressive DC scan with AC coefficients");
        kind = ah ? Kind::DcRefine : Kind::DcFirst;
      } else {
        if (count != 1 || se < ss || se > 63) return Damaged(at, "a progressive AC scan out of range");
        kind = ah ? Kind::AcRefine : Kind::AcFirst;
      }
      if (ah > 13 || al > 13) return Damaged(at, "a successive approximation out of range");
    }
    for (uint8_t i = 0; i < count; ++i) {
      const bool needDc = kind == Kind::Sequential || kind == Kind::DcFirst;
      const bool needAc = kind == Kind::Sequential || kind == Kind::AcFirst || kind == Kind::AcRefine;
      if ((needDc && !m_dc[dcSlot[i]].m_bDefined) || (needAc && !m_ac[acSlot[i]].m_bDefined))
        return Unsupported("a scan without Huffman tables of its own");
      if (kind == Kind::Sequential || kind == Kind::DcFirst) comps[i]->m_bScanned = true;
    }

    CBitReader bits(m_stream);
    uint32_t eobRun = 0;
    // A value out of range read from valid codes (a run past the block's end, a DC difference too large).
    const char* badValue = nullptr;
    auto BadValue = [&badValue](const char* reason) {
      badValue = reason;
      return false;
    };
    auto fail = [&]() {
      return badValue ? Damaged(bits.Position(), badValue) : Damaged(bits.FailOffset(), bits.FailReason());
    };

    // A DC difference of `size` bits: read, added to the component's predictor, and the DC value checked.
    for (uint8_t i = 0; i < count; ++i) comps[i]->m_nDc = 0;
    auto dc = [&](Component& c, int size) -> bool {
      if (size > m_nMaxDcBits) return BadValue("a DC difference out of range");
      uint32_t raw = 0;
      if (!bits.Get(size, raw)) return false;
      int32_t diff = int32_t(raw);
      if (size && raw < (1u << (size - 1))) diff -= int32_t((1u << size) - 1);
      c.m_nDc += diff;
      const int64_t step = std::max<int64_t>(m_dcStep[c.m_nQuantSlot], 1);
      const int64_t value = std::abs(int64_t(c.m_nDc) * (int64_t(1) << al)) * step;
      if (value > m_nDcRange + step * (int64_t(1) << al)) return BadValue("a DC value out of range");
      return true;
    };

    // One block of component `c` (its index among the image's blocks when the scan holds one component).
    auto block = [&](Component& c, uint8_t i, uint64_t index) -> bool {
      int symbol = 0;
      switch (kind) {
        case Kind::Sequential: {
          if (!bits.Decode(m_dc[dcSlot[i]], symbol)) return false;
          if (!dc(c, symbol)) return false;
          switch (bits.SequentialAc(m_ac[acSlot[i]])) {
            case 1: return false;
            case 2: return BadValue("a value out of range");
            default: break;
          }
          return true;
        }
        case Kind::DcFirst:
          if (!bits.Decode(m_dc[dcSlot[i]], symbol)) return false;
          return dc(c, symbol);
        case Kind::DcRefine:
          return bits.Skip(1);
        case Kind::AcFirst: {
          if (eobRun) {
            --eobRun;
            return true;
          }
          uint64_t& nonZero = c.m_nonZero[index];
          const HuffTable& ac = m_ac[acSlot[i]];
          for (int k = ss; k <= se;) {
            if (!bits.Decode(ac, symbol, true)) return false;
            const int run = symbol >> 4, size = symbol & 15;
            if (size) {
              k += run;
              if (k > se) return BadValue("a value out of range");
              nonZero |= uint64_t(1) << k;
              ++k;
            } else if (run == 15) {
              k += 16;
              if (k > se + 1) return BadValue("a value out of range");
            } else {
              uint32_t extra = 0;
              if (!bits.Get(run, extra)) return false;
              eobRun = (1u << run) + extra - 1;
              break;
            }
          }
          return true;
        }
        case Kind::AcRefine: {
          uint64_t& nonZero = c.m_nonZero[index];
          const HuffTable& ac = m_ac[acSlot[i]];
          int k = ss;
          if (eobRun == 0) {
            for (; k <= se; ++k) {
              if (!bits.Decode(ac, symbol)) return false;
              int run = symbol >> 4;
              const int size = symbol & 15;
              if (size) {
                if (size != 1) return BadValue("a value out of range");
                if (!bits.Skip(1)) return false;
              } else if (run != 15) {
                uint32_t extra = 0;
                if (!bits.Get(run, extra)) return false;
                eobRun = (1u << run) + extra;
                break;
              }
              // Passes `run` coefficients still zero, refining the non-zero ones on the way.
              for (; k <= se; ++k) {
                if (nonZero >> k & 1) {
                  if (!bits.Skip(1)) return false;
                } else {
                  if (run == 0) break;
                  --run;
                }
              }
              if (size) {
                if (k > se) return BadValue("a value out of range");
                nonZero |= uint64_t(1) << k;
              }
            }
          }
          if (eobRun) {
            // One correction bit for each coefficient already non-zero in the rest of the band.
            if (k <= se) {
              const uint64_t band = (se == 63 ? ~uint64_t(0) : (uint64_t(1) << (se + 1)) - 1) & ~((uint64_t(1) << k) - 1);
              const int corrections = std::popcount(nonZero & band);
              for (int n = corrections; n > 0; n -= 16)
                if (!bits.Skip(std::min(n, 16))) return false;
            }
            --eobRun;
          }
          return true;
        }
      }
      return true;
    };

    uint64_t mcus = count == 1 ? uint64_t(comps[0]->m_nBlocksWide) * comps[0]->m_nBlocksHigh
                               : uint64_t(m_nMcusWide) * m_nMcusHigh;
    uint32_t restarts = 0;
    for (uint64_t m = 0; m < mcus; ++m) {
      if (m_nRestartInterval && m && m % m_nRestartInterval == 0) {
        if (bits.DataLeft()) return Damaged(bits.Position(), "more data than an interval's MCUs");
        const int found = bits.NextMarker(at);
        if (found != 0xD0 + int(restarts & 7)) {
          if (found < 0) return Damaged(at, "the data ends early");
          return Damaged(at, found >= 0xD0 && found <= 0xD7 ? "a restart marker out of order"
                                                            : "a marker stands where data must be");
        }
        ++restarts;
        eobRun = 0;
        for (uint8_t i = 0; i < count; ++i) comps[i]->m_nDc = 0;
      }
      if (count == 1) {
        m_nVisits += 1;
        if (!block(*comps[0], 0, m)) return fail();
      } else {
        for (uint8_t i = 0; i < count; ++i) {
          Component& c = *comps[i];
          m_nVisits += uint64_t(c.m_nH) * c.m_nV;
          for (int n = 0; n < c.m_nH * c.m_nV; ++n)
            if (!block(c, i, 0)) return fail();
        }
      }
      if (m_nVisits > m_limits.m_nMaxBlockVisits) return Unsupported("more blocks than the bounds allow");
    }
    // After the last MCU: the next marker. A restart marker there (some encoders write one) is passed.
    if (bits.DataLeft()) return Damaged(bits.Position(), "more data than the frame's MCUs");
    do {
      marker = bits.NextMarker(at);
    } while (marker >= 0xD0 && marker <= 0xD7);
    return Fine();
  }

  CByteStream m_stream;
  uint64_t m_nBegin;
  JpegCheckLimits m_limits;
  std::vector<uint8_t> m_payload;
  std::array<HuffTable, 4> m_dc{}, m_ac{};
  std::array<Component, 4> m_components{};
  uint8_t m_nComponents = 0;
  bool m_bFrame = false;
  bool m_bProgressive = false;
  int m_nMaxDcBits = 11;
  int64_t m_nDcRange = 1024;
  std::array<uint16_t, 4> m_dcStep{};
  uint32_t m_nMcusWide = 0, m_nMcusHigh = 0;
  uint16_t m_nRestartInterval = 0;
  uint32_t m_nScans = 0;
  uint64_t m_nVisits = 0;
};

}  // namespace

JpegCheckResult CheckJpegData(IFindBytes& bytes, uint64_t begin, uint64_t end, const JpegCheckLimits& limits) {
  return CJpegWalk(bytes, begin, end, limits).Run();
}

}  // namespace kovra
