#include "scanners/image/BmpScanner.h"

#include <algorithm>

#include "core/bytes/Endian.h"

namespace kovra {

CBmpScanner::CBmpScanner() { SetSignature({0x42, 0x4D}); }

int CBmpScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (LoadLE32(sector + 6) != 0) return 0;
  LocateHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CBmpScanner::MeasureFile(const uint8_t* sector) {
  uint64_t size = LoadLE32(sector + 2);
  if (size >= kSizeThreshold) size = kReplacementSize;
  m_nFileSize = size;
  m_nEndSector = m_nStartSector + size / kSectorBytes;
  m_strExtension = u"bmp";
  // The header states the length; the pixels hold no other file, so what begins among them is newer.
  m_bStatedLength = true;
  m_ownRanges.assign(1, {0, std::max<uint64_t>(LoadLE32(sector + 10), 14)});
  return 1;
}

}  // namespace kovra
