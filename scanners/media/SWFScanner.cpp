#include "scanners/media/SWFScanner.h"

#include "core/bytes/Endian.h"

namespace kovra {

CSWFScanner::CSWFScanner() { SetSignature({'W', 'S'}); }

int CSWFScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector, 1)) return 0;
  if (sector[0] != 'C' && sector[0] != 'F' && sector[0] != 'Z') return 0;
  m_strExtension = u"swf";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CSWFScanner::MeasureFile(const uint8_t* sector) {
  const uint32_t length = LoadLE32(sector + 4);
  if (length == 0 || length >= kLengthLimit) return 0;
  m_nFileSize = length;
  // A compressed movie is stored shorter than its length; the scan resumes about where it may end.
  m_nEndSector = m_nStartSector + (sector[0] == 'F' ? length / kSectorBytes : length / kSectorBytes / 3);
  return 1;
}

}  // namespace kovra
