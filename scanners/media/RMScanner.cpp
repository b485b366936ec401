/*
 * Recognises a file by its signature and measures it by stepping from chunk to chunk, each stated
 * size leading to the next identifier. The length is the offset where the walk stops.
 */
#include "scanners/media/RMScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {

CRMScanner::CRMScanner() { SetSignature({'.', 'R', 'M', 'F'}); }

bool CRMScanner::IsKnownChunk(const uint8_t* id) {
  static constexpr const char* kKnown[] = {"PROP", "CONT", "MDPR", "DATA", "INDX"};
  for (const char* known : kKnown)
    if (std::memcmp(id, known, 4) == 0) return true;
  return false;
}

int CRMScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  m_strExtension = u"rm";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CRMScanner::MeasureFile(const uint8_t* sector) {
  // Widened before the addition, so a stated count near the 32-bit limit cannot wrap to a short
  // walk.
  const uint64_t chunks = uint64_t(LoadBE32(sector + 14)) + kExtraChunks;
  uint64_t at = kFirstChunkOffset;
  for (uint64_t k = 0; k < chunks; ++k) {
    if (CancelRequested()) return 0;
    uint8_t id[4];
    if (!ReadFileBytes(at, id, 4) || !IsKnownChunk(id)) break;
    uint32_t size = 0;
    if (!LoadFileBE32(at + 4, size)) break;  // a chunk header cut off by the end of the medium
    // A zero size would leave the walk on the same chunk, so the whole find is refused.
    if (size == 0) return 0;
    // The size includes the chunk's own header: a first chunk of 50 bytes puts the next at 18 + 50
    // = 68.
    at += size;
  }
  m_nFileSize = at;
  m_nEndSector = m_nStartSector + at / kSectorBytes;
  return 1;
}

}  // namespace kovra
