/*
 * Matches an audio header and derives the file's length from two of its fields, the data offset
 * and the data size, all within the first sector.
 */
#include "scanners/media/AUScanner.h"

#include "core/bytes/Endian.h"

namespace kovra {

CAUScanner::CAUScanner() { SetSignature({'.', 's', 'n', 'd'}); }

int CAUScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  // A smaller offset would put the naming word at byte 20 inside the audio data.
  if (LoadBE32(sector + 4) < kMinimumDataOffset) return 0;
  m_strExtension = LoadBE32(sector + 20) == 1 ? u"au" : u"snd";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CAUScanner::MeasureFile(const uint8_t* sector) {
  const uint32_t dataSize = LoadBE32(sector + 8);
  if (dataSize == 0 || dataSize == kUnknownDataSize) return 0;
  const uint64_t size = uint64_t(LoadBE32(sector + 4)) + dataSize;
  m_nFileSize = size;
  // The sector before the one that size / 512 names, never before the start.
  const uint64_t sectors = size / kSectorBytes;
  // Without the test, zero sectors minus one would wrap.
  m_nEndSector = m_nStartSector + (sectors > 0 ? sectors - 1 : 0);
  return 1;
}

}  // namespace kovra
