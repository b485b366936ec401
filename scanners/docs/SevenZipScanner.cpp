/*
 * Takes an archive's length from its 32-byte start header without walking the packed data.
 * MatchHeader checks the CRC over bytes 12 to 31, the fields MeasureFile relies on, so it must
 * succeed first. MeasureFile then claims the next header as the archive's own only if
 * NextHeaderHolds confirms it.
 */
#include "scanners/docs/SevenZipScanner.h"

#include <algorithm>
#include <vector>

#include <zlib.h>

#include "core/bytes/Endian.h"

namespace kovra {

CSevenZipScanner::CSevenZipScanner() { SetSignature({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}); }

int CSevenZipScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector) || sector[6] != 0) return 0;
  if (crc32(0, sector + 12, 20) != LoadLE32(sector + 8)) return 0;
  LocateHeader(chunkStartSector, indexInChunk);
  return 1;
}

bool CSevenZipScanner::NextHeaderHolds(uint64_t offset, uint64_t size, uint32_t crc) {
  uLong value = crc32(0, nullptr, 0);
  std::vector<uint8_t> scratch(kChunkBytes);
  // The CRC is carried from chunk to chunk, so memory use stays at one chunk; cancelling or an
  // unreadable chunk counts as a mismatch.
  for (uint64_t done = 0; done < size;) {
    if (CancelRequested()) return false;
    const size_t n = size_t(std::min<uint64_t>(kChunkBytes, size - done));
    const uint8_t* bytes = MapFileBytes(offset + done, n, scratch.data());
    if (!bytes) return false;
    value = crc32(value, bytes, uInt(n));
    done += n;
  }
  return uint32_t(value) == crc;
}

int CSevenZipScanner::MeasureFile(const uint8_t* sector) {
  const uint64_t offset = LoadLE64(sector + 12);
  const uint64_t size = LoadLE64(sector + 20);
  // These limits keep the 64-bit sums below from wrapping.
  if (offset > kMaxArchiveBytes || size > kMaxArchiveBytes || size == 0) return 0;
  const uint64_t headerAt = kStartHeaderBytes + offset;
  // Offset 1000 and size 200 put the next header at 1032 and the end at 1232.
  SetMeasuredSize(headerAt + size, u"7z");
  m_bStatedLength = true;
  m_nStatedFrom = 0;
  m_ownRanges.assign(1, {0, kStartHeaderBytes});
  // A next header over 64 MiB is not read, so its range stays unclaimed, as after a mismatch.
  if (size <= kMaxCheckedHeader && NextHeaderHolds(headerAt, size, LoadLE32(sector + 28)))
    m_ownRanges.emplace_back(headerAt, headerAt + size);
  return 1;
}

}  // namespace kovra
