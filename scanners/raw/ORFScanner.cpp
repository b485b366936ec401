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
  const uint64_t first = ReadLongAt(4, m_bLittleEndian != 0);
  WalkIfd(first);
  // A file without any image data pair is not taken; otherwise its length is the furthest byte it
  // refers to.
  m_nFileSize = m_nImageDataPos + m_nImageDataLength == 0 ? 0 : FurthestReference(first);
  m_nEndSector = m_nStartSector + m_nFileSize / kSectorBytes;
  ResetWalkFields();
  return 1;
}

}  // namespace kovra
