#include "scanners/docs/PdFormat.h"

#include <algorithm>
#include <cstring>

namespace kovra {
namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// White space between tokens; NUL is left out on purpose: zeros after an "%%EOF" are empty space.
bool IsWhiteSpace(uint8_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f'; }

}  // namespace

CPdFormat::CPdFormat() { SetSignature({0x25, 0x50, 0x44, 0x46}); }  // "%PDF"

int CPdFormat::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  m_strExtension = u"pdf";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

uint64_t CPdFormat::AvailableBytes() const {
  const uint64_t startByte = m_nStartSector * kSectorBytes;
  return MediumBytes() > startByte ? MediumBytes() - startByte : 0;
}

FileSearchHit CPdFormat::Find(uint64_t from, uint64_t startLimit, std::string_view pattern) {
  auto read = [this](uint64_t o, size_t n, uint8_t* scratch) { return MapFileBytes(o, n, scratch); };
  auto cancel = [this] { return CancelRequested(); };
  return FindInFile(read, cancel, from, std::min(startLimit, kSearchLimitBytes), AvailableBytes(), pattern);
}

bool CPdFormat::BytesAt(uint64_t at, std::string_view text) {
  char buffer[16];
  if (text.size() > sizeof buffer || !ReadFileBytes(at, buffer, text.size())) return false;
  return std::memcmp(buffer, text.data(), text.size()) == 0;
}

bool CPdFormat::ReadNumber(uint64_t& at, uint64_t& value) {
  value = 0;
  int digits = 0;
  uint8_t c = 0;
  while (digits < 10 && LoadFileU8(at, c) && IsDigit(c)) {
    value = value * 10 + (c - '0');
    ++digits;
    ++at;
  }
  return digits > 0;
}

bool CPdFormat::SkipWhiteSpace(uint64_t& at, uint64_t maxBytes) {
  uint8_t c = 0;
  for (uint64_t n = 0; n <= maxBytes; ++n, ++at) {
    if (!LoadFileU8(at, c)) return false;
    if (!IsWhiteSpace(c)) return true;
  }
  return false;
}

bool CPdFormat::ObjectHeaderAt(uint64_t at) {
  uint64_t number = 0;
  uint8_t c = 0;
  if (!ReadNumber(at, number) || !LoadFileU8(at, c) || !IsWhiteSpace(c) || !SkipWhiteSpace(at, 16)) return false;
  if (!ReadNumber(at, number) || !LoadFileU8(at, c) || !IsWhiteSpace(c) || !SkipWhiteSpace(at, 16)) return false;
  return BytesAt(at, "obj");
}

int CPdFormat::MeasureFile(const uint8_t*) {
  m_bStatedLength = false;
  m_ownRanges.clear();
  char header[8];
  if (!ReadFileBytes(0, header, sizeof header) || std::memcmp(header, "%PDF-1.", 7) != 0 || header[7] < '0' ||
      header[7] > '7')
    return 0;

  // The first classic cross-reference table: "xref" followed by a line end. "startxref" is told apart;
  // one that ends within the first four sectors (a linearized document's first-page trailer) is passed
  // over, one further on means the document has no table before it.
  // Documents without one (cross-reference streams, PDF 1.5 on) are measured by their "startxref" chain.
  uint64_t xref = 0;
  for (uint64_t from = 8;;) {
    const FileSearchHit hit = Find(from, kSearchLimitBytes, "xref");
    // No "xref" at all means no "startxref" either: the search for one would read the same bytes again.
    if (!hit.m_bFound) {
      if (hit.m_bCancelled || from == 8) return 0;
      if (hit.m_bReadFailed) return MeasureByStreamXref();
      // Every "xref" up to the limit was looked at, and a "startxref" past the first sectors would have been
      // taken on the way: only those sectors and the last bytes before the limit can still hold one.
      const uint64_t xrefLimit = std::min(kSearchLimitBytes, AvailableBytes() - 3);
      return MeasureByStreamXref(kStartxrefSectors * kSectorBytes - 8, xrefLimit - 5);
    }
    xref = hit.m_nOffset;
    from = xref + 4;
    if (xref >= 5 && BytesAt(xref - 5, "start")) {
      if ((xref + 3) / kSectorBytes < kStartxrefSectors) continue;
      return MeasureByStreamXref();
    }
    uint8_t c = 0;
    if (LoadFileU8(xref + 4, c) && (c == '\r' || c == '\n')) break;
  }

  // Subsection line: the first object number, a space, the entry count n, the line end. The entries
  // (20 bytes each) follow, and "trailer" right after them.
  uint64_t at = xref + 4;
  uint8_t c = 0;
  if (LoadFileU8(at, c) && c == '\r') ++at;
  if (LoadFileU8(at, c) && c == '\n') ++at;
  uint64_t first = 0, count = 0;
  if (!ReadNumber(at, first) || !LoadFileU8(at, c) || c != ' ') return 0;
  ++at;
  if (!ReadNumber(at, count)) return 0;
  while (LoadFileU8(at, c) && c == ' ') ++at;
  if (c == '\r') {
    ++at;
    if (LoadFileU8(at, c) && c == '\n') ++at;
  } else if (c == '\n') {
    ++at;
  } else {
    return 0;
  }
  const uint64_t trailer = at + 20 * count;
  if (!BytesAt(trailer, "trailer")) return 0;

  const uint64_t eofLimit = ((trailer + 6) / kSectorBytes + kEofSearchSectors) * kSectorBytes;
  const FileSearchHit eof = Find(trailer + 7, eofLimit, "%%EOF");
  if (!eof.m_bFound) return 0;

  return MeasureThroughUpdates(eof.m_nOffset, !StartxrefPointsHome(trailer + 7, xref, eof.m_nOffset));
}

bool CPdFormat::StartxrefPointsHome(uint64_t from, uint64_t xref, uint64_t eofAt) {
  const FileSearchHit hit = Find(from, eofAt, "startxref");
  uint64_t at = hit.m_nOffset + 9;
  uint64_t target = 0;
  // No readable "startxref" before the end marker is no evidence either way.
  if (!hit.m_bFound || !SkipWhiteSpace(at, 16) || !ReadNumber(at, target)) return true;
  // A linearized document's first-page trailer states 0; its table lies at the very start.
  if (target == 0) return xref + 4 <= kStartxrefSectors * kSectorBytes;
  return target < hit.m_nOffset && (BytesAt(target, "xref") || ObjectHeaderAt(target));
}

bool CPdFormat::LinearizedLength(uint64_t& length) {
  const FileSearchHit dictionary = Find(0, kLinearizedDictionaryBytes, "/Linearized");
  if (!dictionary.m_bFound) return false;
  // "/L" followed by white space and the number, after "/Linearized 1" in the same dictionary.
  for (uint64_t from = dictionary.m_nOffset + 11;;) {
    const FileSearchHit key = Find(from, dictionary.m_nOffset + kLinearizedDictionaryBytes, "/L");
    if (!key.m_bFound) return false;
    from = key.m_nOffset + 2;
    uint64_t at = from;
    uint8_t c = 0;
    if (!LoadFileU8(at, c) || !IsWhiteSpace(c) || !SkipWhiteSpace(at, 16)) continue;
    return ReadNumber(at, length);
  }
}

int CPdFormat::MeasureThroughUpdates(uint64_t eofAt, bool foreignTable) {
  // The line end after an "%%EOF": CR, LF or CR LF.
  auto lineEnd = [this](uint64_t eof) {
    uint64_t end = eof + 5;
    uint8_t c = 0;
    if (LoadFileU8(end, c) && c == '\r') ++end;
    if (LoadFileU8(end, c) && c == '\n') ++end;
    return end;
  };
  // A linearized document states its original length: one "%%EOF" of the chain ends there.
  uint64_t statedLength = 0;
  bool endsAtStatedLength = !LinearizedLength(statedLength);
  uint64_t lastEof = eofAt;
  for (;;) {
    if (lineEnd(lastEof) == statedLength) endsAtStatedLength = true;
    uint64_t next = 0;
    const Update update = FollowUpdate(lastEof, next);
    if (update == Update::kCancelled) return 0;
    if (update == Update::kNone) break;
    lastEof = next;
  }

  // Through the end of line after the last "%%EOF", as far as the medium holds it.
  SetMeasuredSize(std::min(lineEnd(lastEof), AvailableBytes()), u"pdf");
  // A table that is not this document's, or a chain that misses the stated length: the search ran past
  // the document's surviving part into newer files, and the engine looks for them in the measured extent.
  if (foreignTable || !endsAtStatedLength) ListOwnStreams();
  return 1;
}

void CPdFormat::ListOwnStreams() {
  // The header, and the first byte of every stream's data that begins a sector: an embedded picture, font
  // or file begins there, right after "stream" and its line end (CR LF or LF). Other sectors cannot hold
  // the start of anything the engine could take for a file of its own.
  m_ownRanges.assign(1, {0, 8});
  const uint64_t end = std::min(m_nFileSize, AvailableBytes());
  constexpr size_t kBack = 9;  // "dstream\r\n" is at most this long before a data start
  static thread_local uint8_t buffer[kSearchBlockSectors * kSectorBytes + kBack];
  for (uint64_t block = kSectorBytes; block < end; block += kSearchBlockSectors * kSectorBytes) {
    if (CancelRequested()) return;
    const uint64_t blockEnd = std::min(block + kSearchBlockSectors * kSectorBytes, end);
    if (!ReadFileBytes(block - kBack, buffer, size_t(blockEnd - block + kBack))) return;
    for (uint64_t at = block; at < blockEnd; at += kSectorBytes) {
      const uint8_t* b = buffer + (at - block) + kBack;  // the data start; the keyword lies before it
      const bool lf = std::memcmp(b - 7, "stream\n", 7) == 0 && b[-8] != 'd';
      const bool crlf = std::memcmp(b - 8, "stream\r\n", 8) == 0 && b[-9] != 'd';
      if (!lf && !crlf) continue;
      // Too many to list: no look for newer files.
      if (m_ownRanges.size() >= kMaxOwnRanges) return;
      m_ownRanges.emplace_back(at, at + 1);
    }
  }
  m_bStatedLength = true;
}

FileSearchHit CPdFormat::FindStartxref(uint64_t from, uint64_t skipFrom, uint64_t skipTo) {
  if (skipFrom < skipTo && from < skipTo) {
    if (from < skipFrom) {
      const FileSearchHit hit = Find(from, skipFrom, "startxref");
      if (hit.m_bFound || hit.m_bCancelled || hit.m_bReadFailed) return hit;
    }
    from = skipTo;
  }
  return Find(from, kSearchLimitBytes, "startxref");
}

int CPdFormat::MeasureByStreamXref(uint64_t skipFrom, uint64_t skipTo) {
  // The first "startxref" whose offset points back to a cross-reference stream of this document (an object
  // whose dictionary names /XRef) and is followed by "%%EOF"; the chain of updates goes on from there.
  for (uint64_t from = 8;;) {
    const FileSearchHit hit = FindStartxref(from, skipFrom, skipTo);
    if (!hit.m_bFound) return 0;
    from = hit.m_nOffset + 9;
    uint64_t eof = 0;
    uint64_t target = 0;
    if (!StartxrefTarget(hit.m_nOffset, target, eof) || !ObjectHeaderAt(target)) continue;
    const FileSearchHit xrefType = Find(target, std::min(target + kXrefDictionaryBytes, hit.m_nOffset), "/XRef");
    if (xrefType.m_bCancelled) return 0;
    if (xrefType.m_bFound) return MeasureThroughUpdates(eof);
  }
}

bool CPdFormat::StartxrefTarget(uint64_t startxrefAt, uint64_t& target, uint64_t& eofAt) {
  uint64_t p = startxrefAt + 9;
  if (!SkipWhiteSpace(p, 16) || !ReadNumber(p, target) || !SkipWhiteSpace(p, 16)) return false;
  if (!BytesAt(p, "%%EOF") || target >= startxrefAt) return false;
  eofAt = p;
  return true;
}

CPdFormat::Update CPdFormat::FollowUpdate(uint64_t eofAt, uint64_t& nextEofAt) {
  // An update (or the rest of a linearized document) starts right after the line end of the "%%EOF",
  // with an object or a cross-reference table. Zeros or other data there end the document.
  uint64_t at = eofAt + 5;
  if (!SkipWhiteSpace(at, kMaxGapBytes)) return Update::kNone;
  if (!BytesAt(at, "xref") && !ObjectHeaderAt(at)) return Update::kNone;

  // Its end: the next "startxref" whose offset points back to a table or an object of this document,
  // followed by "%%EOF".
  for (uint64_t from = at;;) {
    const FileSearchHit hit = Find(from, kSearchLimitBytes, "startxref");
    if (hit.m_bCancelled) return Update::kCancelled;
    if (!hit.m_bFound) return Update::kNone;
    from = hit.m_nOffset + 9;
    uint64_t target = 0;
    if (!StartxrefTarget(hit.m_nOffset, target, nextEofAt)) continue;
    if (!BytesAt(target, "xref") && !ObjectHeaderAt(target)) continue;
    return Update::kNext;
  }
}

}  // namespace kovra
