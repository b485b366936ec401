/*
 * Matches a 16-byte signature, then works out the length from four header fields in that same
 * sector, without reading further into the medium.
 */
#include "scanners/raw/RAFScanner.h"

#include "core/bytes/Endian.h"
#include "scanners/raw/MRWScanner.h"

namespace kovra {

CRAFScanner::CRAFScanner() {
  SetSignature({'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W', ' '});
}

int CRAFScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  StandOnHeader(chunkStartSector, indexInChunk);
  m_strExtension = u"raf";
  return 1;
}

int CRAFScanner::MeasureFile(const uint8_t* sector) {
  const uint32_t rawOffset = LoadBE32(sector + 100);
  const uint32_t rawLength = LoadBE32(sector + 104);
  const uint32_t secondOffset = LoadBE32(sector + 128);
  const uint32_t secondLength = LoadBE32(sector + 132);
  // 32-bit sums, as the header's fields are.
  const uint32_t rawEnd = rawOffset + rawLength;
  uint32_t length = rawEnd;
  // The second block counts only if it starts where the first ends or has the same length: offsets
  // 1000 and 1500 with lengths 500 and 200 give 1700.
  if (rawEnd == secondOffset || rawLength == secondLength) length = rawEnd + secondLength;
  m_nFileSize = length;
  m_nEndSector = RawEndSector(m_nStartSector, int64_t(length));
  return 1;
}

}  // namespace kovra
