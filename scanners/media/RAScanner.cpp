/*
 * Recognises a file by two marks in its first sector, then measures it through a trailer whose
 * place the header states. MeasureFile reads the stated size from the sector and refuses the find
 * unless the trailer's letters stand where that size leads.
 */
#include "scanners/media/RAScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {

CRAScanner::CRAScanner() { SetSignature({'.', 'r', 'a', 0xFD}); }

int CRAScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector) || std::memcmp(sector + 8, ".ra", 3) != 0) return 0;
  m_strExtension = u"ra";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CRAScanner::MeasureFile(const uint8_t* sector) {
  const uint32_t stated = LoadBE32(sector + 12);
  if (stated == 0) return 0;
  const uint64_t trailer = uint64_t(stated) + 16;
  uint8_t id[4];
  if (!ReadFileBytes(trailer, id, 4) || std::memcmp(id, "RaTC", 4) != 0) return 0;
  uint32_t value = 0;
  if (!LoadFileBE32(trailer + 4, value)) return 0;
  // The sum is signed and 64 bits wide, so no V can overflow it. With a stated size of 1000 the
  // trailer is at 1016, and V = 100 gives 1016 + 104 * 2 = 1224.
  const int64_t size = int64_t(trailer) + (int64_t(int32_t(value)) + 4) * 2;
  // A negative V can leave no length; the find then gives no file to record.
  m_nFileSize = size > 0 ? uint64_t(size) : 0;
  m_nEndSector = m_nStartSector + trailer / kSectorBytes;
  return 1;
}

}  // namespace kovra
