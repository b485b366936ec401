#include "scanners/raw/ORFScanner.h"

namespace kovra {

int CORFScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!DetectByteOrder(sector)) return 0;
  const uint8_t b2 = sector[2], b3 = sector[3];
  const char16_t* kind = nullptr;
  if (m_bLittleEndian) {
    if ((b2 == 0x52 && b3 == 0x4F) || (b2 == 0x52 && b3 == 0x53)) kind = u"orf";
    else if (b2 == 0x55 && b3 == 0x00) kind = u"raw";
  } else {
    if ((b2 == 0x4F && b3 == 0x52) || (b2 == 0x52 && b3 == 0x53)) kind = u"orf";
    else if (b2 == 0x00 && b3 == 0x55) kind = u"raw";
  }
  if (!kind) return 0;
  StandOnHeader(chunkStartSector, indexInChunk);
  m_strExtension = kind;
  return 1;
}

int CORFScanner::MeasureFile(const uint8_t*) {
  BeginWalk();
  m_nFileSize = 0;
  WalkIfd(ReadLongAt(4, m_bLittleEndian != 0));
  m_nFileSize = m_nImageDataPos + m_nImageDataLength;
  m_nEndSector = m_nStartSector + m_nFileSize / kSectorBytes;
  ResetWalkFields();
  return 1;
}

}  // namespace kovra
