/*
 * Accepts a FORM container by its type code at byte 8, which also picks the extension, and takes
 * the length from the size field in the same sector, with no further reads.
 */
#include "scanners/media/AIFFScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {

CAIFFScanner::CAIFFScanner() { SetSignature({'F', 'O', 'R', 'M'}); }

int CAIFFScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (std::memcmp(sector + 8, "AIFC", 4) == 0) m_strExtension = u"aif";
  else if (std::memcmp(sector + 8, "AIFF", 4) == 0) m_strExtension = u"aiff";
  else return 0;
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CAIFFScanner::MeasureFile(const uint8_t* sector) {
  const int32_t rest = int32_t(LoadBE32(sector + 4));
  // A rest of -7 still passes, as it leaves 1 byte.
  if (rest + int64_t(8) <= 0) {
    // A damaged (negative) size: the find is taken but gives no file to record.
    m_nFileSize = 0;
    m_nEndSector = m_nStartSector;
    return 1;
  }
  m_nFileSize = uint64_t(int64_t(rest) + 8);
  // A negative rest cast to unsigned would give a huge sector count.
  m_nEndSector = m_nStartSector + (rest > 0 ? uint64_t(rest) / kSectorBytes : 0);
  return 1;
}

}  // namespace kovra
