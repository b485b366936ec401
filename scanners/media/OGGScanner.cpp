#include "scanners/media/OGGScanner.h"

#include <cstring>

namespace kovra {

COGGScanner::COGGScanner() { SetSignature({'O', 'g', 'g', 'S'}); }

int COGGScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (sector[18] != 0 || sector[19] != 0 || sector[20] != 0 || sector[21] != 0) return 0;
  m_strExtension = u"ogg";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

COGGScanner::Page COGGScanner::PageAt(uint64_t offset) {
  uint8_t head[6];
  if (!ReadFileBytes(offset, head, sizeof head) || std::memcmp(head, "OggS", 4) != 0) return Page::kNone;
  return head[4] == 0 && (head[5] == 4 || head[5] == 5) ? Page::kEndOfStream : Page::kOther;
}

bool COGGScanner::PageLength(uint64_t offset, bool cancellable, uint64_t& length, bool& cancelled) {
  uint8_t segments = 0;
  uint8_t lacing[255];
  if (!LoadFileU8(offset + 26, segments) || !ReadFileBytes(offset + kPageHeaderBytes, lacing, segments))
    return false;
  uint64_t payload = 0;
  for (uint32_t k = 0; k < segments; ++k) {
    if (cancellable && CancelRequested()) {
      cancelled = true;
      return false;
    }
    payload += lacing[k];
  }
  length = kPageHeaderBytes + segments + payload;
  return true;
}

int COGGScanner::MeasureFile(const uint8_t*) {
  uint64_t page = 0;
  uint64_t size = 0;
  bool endOfStream = false;
  for (;;) {
    if (CancelRequested()) return 0;
    if (PageAt(page) == Page::kNone) {
      size = page;
      break;
    }
    uint64_t length = 0;
    bool cancelled = false;
    // A page whose segment table runs off the medium is not complete: the file ends before it.
    if (!PageLength(page, false, length, cancelled)) {
      size = page;
      break;
    }
    const uint64_t next = page + length;
    if (PageAt(next) == Page::kEndOfStream) {
      endOfStream = true;
      if (PageLength(next, true, length, cancelled)) size = next + length;
      else if (cancelled) return 0;
      else size = next;
      break;
    }
    page = next;
  }
  m_nFileSize = size;
  // A stream that stops before its end-of-stream page was cut short, and its last page's stated length may
  // run over a newer file: one that begins inside the find and runs past its end is taken as newer.
  m_bStatedLength = !endOfStream;
  m_ownRanges.assign(1, {0, size});
  // The first sector after the file.
  m_nEndSector = m_nStartSector + size / kSectorBytes + (size % kSectorBytes ? 1 : 0);
  return 1;
}

}  // namespace kovra
