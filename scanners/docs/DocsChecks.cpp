// The content checks of ZIP-based documents (every entry's CRC-32) and PDF (the cross-reference table).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scanners/ContentChecks.h"

namespace kovra {
namespace {

// A larger stated entry count makes CheckZipFind answer Damaged before it walks the directory.
constexpr uint64_t kMaxZipEntries = 1u << 20;

// The buffers of EntryCrc, made once per archive.
struct EntryBuffers {
  std::vector<uint8_t> m_in = std::vector<uint8_t>(65536);
  std::vector<uint8_t> m_out = std::vector<uint8_t>(65536);
};

// The CRC-32 and length of an entry's data: stored (method 0) or deflated (8). False when the data is not a
// valid stream or cannot be read.
bool EntryCrc(IFindBytes& bytes, uint64_t at, uint64_t packed, bool deflated, uint32_t& crc, uint64_t& length,
              ScanState& state, EntryBuffers& buffers) {
  std::vector<uint8_t>& in = buffers.m_in;
  crc = uint32_t(crc32(0, nullptr, 0));
  length = 0;
  z_stream z{};
  // Negative window bits select raw deflate, since ZIP entries carry no zlib header or checksum of
  // their own.
  if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  // Frees the inflate state on every return. For a stored entry the pointer is null, so inflateEnd
  // is not called on a stream that was never set up.
  std::unique_ptr<z_stream, void (*)(z_stream*)> guard(deflated ? &z : nullptr, [](z_stream* s) { inflateEnd(s); });
  std::vector<uint8_t>& out = buffers.m_out;
  // Stored data has no end mark and counts as ended from the start; deflated data must reach its
  // final block within `packed` bytes.
  bool ended = !deflated;
  for (uint64_t done = 0, pieces = 0; done < packed; ++pieces) {
    // Asked once per 256 pieces of 64 KiB, that is every 16 MiB. A false from here looks like bad
    // data, so the caller asks about cancelling again.
    if ((pieces & 255) == 255 && state.CheckCancel()) return false;
    const size_t n = size_t(std::min<uint64_t>(in.size(), packed - done));
    if (bytes.ReadAt(at + done, in.data(), n) < n) return false;
    done += n;
    if (!deflated) {
      crc = uint32_t(crc32(crc, in.data(), uInt(n)));
      length += n;
      continue;
    }
    z.next_in = in.data();
    z.avail_in = uInt(n);
    // One input piece can inflate to far more than the output buffer holds, so the buffer is
    // drained into the CRC and refilled until the input is used up.
    while (z.avail_in && !ended) {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      const size_t made = out.size() - z.avail_out;
      crc = uint32_t(crc32(crc, out.data(), uInt(made)));
      length += made;
      if (rc == Z_STREAM_END) ended = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      else if (rc == Z_BUF_ERROR && z.avail_out) break;
    }
  }
  return ended;
}

}  // namespace

// Works from the central directory at the archive's end: its sizes and CRCs are the ones compared,
// and a local header only serves to find where the data begins. The first mismatch gives Damaged,
// a cancel gives Unknown.
ECondition CheckZipFind(IFindBytes& bytes, ScanState& state) {
  const uint64_t size = bytes.Size();
  // The end of central directory record: in the last 22 + 65535 bytes.
  const uint64_t tail = std::min<uint64_t>(size, 22 + 65535);
  std::vector<uint8_t> end(size_t(tail), 0);
  if (tail < 22 || bytes.ReadAt(size - tail, end.data(), end.size()) < end.size()) return ECondition::Damaged;
  int64_t eocd = -1;
  // Searches backwards, starting where a whole 22-byte record still fits, so the last signature
  // wins. Without an archive comment the first step finds it.
  for (int64_t k = int64_t(tail) - 22; k >= 0; --k)
    if (std::memcmp(&end[size_t(k)], "PK\x05\x06", 4) == 0) {
      eocd = k;
      break;
    }
  if (eocd < 0) return ECondition::Damaged;
  const uint8_t* e = &end[size_t(eocd)];
  const uint64_t eocdAt = size - tail + uint64_t(eocd);
  uint64_t entries = LoadLE16(e + 10), dirSize = LoadLE32(e + 12), dirAt = LoadLE32(e + 16);
  // A field filled with ones says the real value is in the ZIP64 record. Its locator is the 20
  // bytes right before the end record and holds the record's offset at byte 8.
  if (entries == 0xFFFF || dirSize == 0xFFFFFFFF || dirAt == 0xFFFFFFFF) {
    uint8_t locator[20], record[56];
    if (eocdAt < 20 || bytes.ReadAt(eocdAt - 20, locator, 20) < 20 || std::memcmp(locator, "PK\x06\x07", 4) != 0)
      return ECondition::Damaged;
    const uint64_t at = LoadLE64(locator + 8);
    if (at > size || bytes.ReadAt(at, record, 56) < 56 || std::memcmp(record, "PK\x06\x06", 4) != 0)
      return ECondition::Damaged;
    entries = LoadLE64(record + 32);
    dirSize = LoadLE64(record + 40);
    dirAt = LoadLE64(record + 48);
  }
  // `dirAt` is compared first so that the subtraction cannot wrap. This also keeps the buffer
  // allocated below no larger than the find itself.
  if (dirAt > eocdAt || dirSize > eocdAt - dirAt || entries > kMaxZipEntries) return ECondition::Damaged;
  std::vector<uint8_t> dir(static_cast<size_t>(dirSize));
  if (bytes.ReadAt(dirAt, dir.data(), dir.size()) < dir.size()) return ECondition::Damaged;
  const ByteView d(dir.data(), dir.size());
  uint64_t p = 0;
  std::unique_ptr<EntryBuffers> buffers;
  for (uint64_t i = 0; i < entries; ++i) {
    if (state.CheckCancel()) return ECondition::Unknown;
    // The 46 fixed bytes are checked once here, which is what allows the optional reads below to
    // be dereferenced without a test.
    if (!d.Has(p, 46) || std::memcmp(dir.data() + p, "PK\x01\x02", 4) != 0) return ECondition::Damaged;
    const uint16_t flags = *d.LE16(p + 8), method = *d.LE16(p + 10);
    const uint32_t crc = *d.LE32(p + 16);
    uint64_t packed = *d.LE32(p + 20), plain = *d.LE32(p + 24);
    const uint16_t nameLength = *d.LE16(p + 28), extraLength = *d.LE16(p + 30), commentLength = *d.LE16(p + 32);
    uint64_t local = *d.LE32(p + 42);
    if (!d.Has(p + 46, uint64_t(nameLength) + extraLength + commentLength)) return ECondition::Damaged;
    // Sizes and offset too large for 32 bits are in the extra field 0x0001, in this order.
    for (uint64_t x = p + 46 + nameLength; x + 4 <= p + 46 + nameLength + extraLength;) {
      const uint16_t id = *d.LE16(x), length = *d.LE16(x + 2);
      if (id == 0x0001) {
        // Only fields filled with ones are present in the extra field, so `f` moves on only when
        // one is taken. With `plain` and `local` full but `packed` not, they are at x + 4 and x +
        // 12.
        uint64_t f = x + 4;
        for (uint64_t* field : {&plain, &packed, &local})
          if (*field == 0xFFFFFFFF && f + 8 <= x + 4 + length && d.Has(f, 8)) {
            *field = *d.LE64(f);
            f += 8;
          }
      }
      // Moves at least 4 bytes even for an empty field, so the loop ends.
      x += 4 + uint64_t(length);
    }
    // Moved on before the entry's data is looked at, because the `continue` below must already
    // stand on the next entry.
    p += 46 + uint64_t(nameLength) + extraLength + commentLength;
    uint8_t head[30];
    if (local > size || bytes.ReadAt(local, head, 30) < 30 || std::memcmp(head, "PK\x03\x04", 4) != 0)
      return ECondition::Damaged;
    // The local header has its own name and extra lengths, and the extra one may differ from the
    // directory's. With a name of 8 bytes and no extra field the data begins at local + 38.
    const uint64_t data = local + 30 + LoadLE16(head + 26) + LoadLE16(head + 28);
    if (data > size || packed > size - data) return ECondition::Damaged;
    if ((flags & 1) || (method != 0 && method != 8)) continue;  // encrypted, or a method not checked
    uint32_t got = 0;
    uint64_t length = 0;
    // Made at the first entry whose data is checked, then reused for the rest.
    if (!buffers) buffers = std::make_unique<EntryBuffers>();
    if (!EntryCrc(bytes, data, packed, method == 8, got, length, state, *buffers)) {
      if (state.CheckCancel()) return ECondition::Unknown;
      return ECondition::Damaged;
    }
    // The length is compared as well as the CRC, so both must agree with the directory.
    if (got != crc || length != plain) return ECondition::Damaged;
  }
  return ECondition::Good;
}

namespace {

// NUL counts as white space here, unlike in the measuring code of PdFormat.cpp.
bool IsPdfSpace(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

// Reads a decimal number at `p` of `text` (after white space); false when there is none.
bool PdfNumber(const std::string& text, size_t& p, uint64_t& value) {
  while (p < text.size() && IsPdfSpace(uint8_t(text[p]))) ++p;
  // Taken after the white space, so that only digits count. At most 19 are read, which keeps the
  // value below 10^19 and within 64 bits.
  const size_t first = p;
  value = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - first < 19) value = value * 10 + uint64_t(text[p++] - '0');
  return p > first;
}

// The text of `count` bytes at `at` (fewer at the find's end).
std::string PdfText(IFindBytes& bytes, uint64_t at, size_t count) {
  std::string text(count, '\0');
  text.resize(bytes.ReadAt(at, reinterpret_cast<uint8_t*>(text.data()), count));
  return text;
}

// Does "number generation obj" stand at `at` (after white space)? With `number` UINT64_MAX any number.
bool ObjectAt(IFindBytes& bytes, uint64_t at, uint64_t number) {
  const std::string text = PdfText(bytes, at, 64);
  size_t p = 0;
  uint64_t n = 0, g = 0;
  if (!PdfNumber(text, p, n) || !PdfNumber(text, p, g)) return false;
  while (p < text.size() && IsPdfSpace(uint8_t(text[p]))) ++p;
  // `p` is at most the text's size, so at the end compare sees an empty string and the answer is
  // false. "12 0 obj" matches number 12 or UINT64_MAX.
  return text.compare(p, 3, "obj") == 0 && (number == UINT64_MAX || n == number);
}

// The value of "/Prev" in a trailer or cross-reference stream dictionary `text`, when there is one.
bool PrevSection(const std::string& text, uint64_t& prev) {
  const size_t key = text.find("/Prev");
  if (key == std::string::npos) return false;
  size_t p = key + 5;
  return PdfNumber(text, p, prev);
}

}  // namespace

// Follows the cross-reference sections from the last "startxref" back through "/Prev", testing
// that each entry in use in a table points at the object it names. A section without "/Prev" ends
// the chain with Good.
ECondition CheckPdfFind(IFindBytes& bytes, ScanState& state) {
  const uint64_t size = bytes.Size();
  const uint64_t tailAt = size > 2048 ? size - 2048 : 0;
  const std::string tail = PdfText(bytes, tailAt, size_t(size - tailAt));
  // Updates are appended, so the last "startxref" belongs to the newest section.
  const size_t key = tail.rfind("startxref");
  if (key == std::string::npos) return ECondition::Damaged;
  size_t p = key + 9;
  uint64_t section = 0;
  if (!PdfNumber(tail, p, section)) return ECondition::Damaged;
  constexpr int kMaxSections = 64;
  constexpr uint64_t kMaxEntries = 1u << 22;
  std::set<uint64_t> seen;
  uint64_t checked = 0;
  for (int s = 0; s < kMaxSections; ++s) {
    // An offset met before means the chain loops; one past the end cannot be read. Both are
    // Damaged.
    if (section >= size || !seen.insert(section).second) return ECondition::Damaged;
    std::string text = PdfText(bytes, section, 64);
    size_t q = 0;
    while (q < text.size() && IsPdfSpace(uint8_t(text[q]))) ++q;
    if (text.compare(q, 4, "xref") != 0) {
      // A cross-reference stream: the object must stand there; its entries are compressed and not walked.
      if (!ObjectAt(bytes, section, UINT64_MAX)) return ECondition::Damaged;
      const std::string dict = PdfText(bytes, section, 4096);
      // The dictionary ends at "stream"; a "/Prev" in the compressed data after it must not be
      // taken for a link.
      const size_t stream = dict.find("stream");
      uint64_t prev = 0;
      if (!PrevSection(stream == std::string::npos ? dict : dict.substr(0, stream), prev)) return ECondition::Good;
      section = prev;
      continue;
    }
    // A table: subsections of "first count" and 20-byte entries, then the trailer.
    uint64_t at = section + q + 4;
    while (true) {
      if (state.CheckCancel()) return ECondition::Unknown;
      text = PdfText(bytes, at, 64);
      size_t r = 0;
      while (r < text.size() && IsPdfSpace(uint8_t(text[r]))) ++r;
      if (text.compare(r, 7, "trailer") == 0) break;
      uint64_t first = 0, count = 0;
      if (!PdfNumber(text, r, first) || !PdfNumber(text, r, count)) return ECondition::Damaged;
      while (r < text.size() && IsPdfSpace(uint8_t(text[r]))) ++r;  // the entries begin after the line's end
      // Now at the first entry. If the text after "xref" is "\n0 6\n", r is 5, and the six entries
      // fill the next 120 bytes.
      at += r;
      // `checked` adds up over all sections. Testing `count` alone first keeps the sum from
      // wrapping. Too many entries says nothing about the content, hence Unchecked and not
      // Damaged.
      if (count > kMaxEntries || (checked += count) > kMaxEntries) return ECondition::Unchecked;
      for (uint64_t i = 0; i < count; ++i) {
        if ((i & 255) == 255 && state.CheckCancel()) return ECondition::Unknown;
        const std::string entry = PdfText(bytes, at + 20 * i, 20);
        // "0000000017 00000 n" is 18 characters, so a last entry cut off within its line end still
        // passes.
        if (entry.size() < 18) return ECondition::Damaged;
        size_t e = 0;
        uint64_t offset = 0, generation = 0;
        if (!PdfNumber(entry, e, offset) || !PdfNumber(entry, e, generation)) return ECondition::Damaged;
        while (e < entry.size() && entry[e] == ' ') ++e;
        if (e >= entry.size() || (entry[e] != 'n' && entry[e] != 'f')) return ECondition::Damaged;
        // Free entries ('f') are not followed. In a subsection "5 3" the third entry (i = 2) must
        // lead to "7 generation obj".
        if (entry[e] == 'n' && (offset >= size || !ObjectAt(bytes, offset, first + i))) return ECondition::Damaged;
      }
      at += 20 * count;
    }
    const std::string trailer = PdfText(bytes, at, 4096);
    // Cut at "startxref" so that a "/Prev" belonging to whatever follows this trailer is not
    // picked up.
    const size_t close = trailer.find("startxref");
    uint64_t prev = 0;
    if (!PrevSection(close == std::string::npos ? trailer : trailer.substr(0, close), prev)) return ECondition::Good;
    section = prev;
  }
  // Reached when 64 sections were walked and the last still named a previous one.
  return ECondition::Damaged;
}

}  // namespace kovra
