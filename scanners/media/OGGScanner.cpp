#include "scanners/media/OGGScanner.h"

#include <cstring>
#include <vector>

#include "core/bytes/Endian.h"
#include "scanners/media/MsbCrc.h"

namespace kovra {

COGGScanner::COGGScanner() { SetSignature({'O', 'g', 'g', 'S'}); }

int COGGScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (sector[18] != 0 || sector[19] != 0 || sector[20] != 0 || sector[21] != 0) return 0;
  // An Opus stream's first page carries its identification header.
  const uint8_t* payload = sector + kPageHeaderBytes + sector[26];
  m_strExtension = std::memcmp(payload, "OpusHead", 8) == 0 ? u"opus" : u"ogg";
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

bool COGGScanner::PageChecksumHolds(uint64_t offset, uint64_t length) {
  // CRC-32 over the whole page with its checksum field taken as zero.
  if (length < kPageHeaderBytes || length > kMaxPageBytes) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!ReadFileBytes(offset, bytes.data(), bytes.size())) return false;
  const uint32_t stored = LoadLE32(bytes.data() + 22);
  std::memset(bytes.data() + 22, 0, 4);
  return Crc32Msb::Update(0, bytes.data(), bytes.size()) == stored;
}

int COGGScanner::MeasureFile(const uint8_t*) {
  uint64_t page = 0;
  uint64_t size = 0;
  bool endOfStream = false;
  uint64_t lastPage = UINT64_MAX;  // the last whole page walked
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
    lastPage = page;
    page = next;
  }
  m_nFileSize = size;
  // A stream that stops before its end-of-stream page was cut short, and its last page's stated length may
  // run over a newer file. When that page's checksum fails, its header is the last of the stream's own
  // bytes and a file that begins after it is newer; otherwise a file that begins inside the find counts
  // as newer only when it runs past its end.
  m_bStatedLength = !endOfStream;
  m_ownRanges.assign(1, {0, size});
  if (!endOfStream && lastPage < size && !PageChecksumHolds(lastPage, size - lastPage)) {
    uint8_t segments = 0;
    LoadFileU8(lastPage + 26, segments);
    m_ownRanges.assign(1, {0, lastPage + kPageHeaderBytes + segments});
  }
  // The first sector after the file.
  m_nEndSector = m_nStartSector + size / kSectorBytes + (size % kSectorBytes ? 1 : 0);
  return 1;
}

}  // namespace kovra
