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
  // Panasonic's "IIU" files come in two generations: an RW2 carries its preview JPEG (JpgFromRaw) in its
  // first directory, an older RAW does not.
  if (m_strExtension == u"raw" && FirstIfdHoldsTag(first, kTagJpgFromRaw)) m_strExtension = u"rw2";
  ResetWalkFields();
  return 1;
}

bool CORFScanner::FirstIfdHoldsTag(uint64_t ifd, uint16_t tag) {
  const bool le = m_bLittleEndian != 0;
  const uint32_t n = ReadShortAt(ifd, le);
  for (uint32_t k = 0; k < n && k < kMaxEntries; ++k)
    if (ReadShortAt(ifd + 2 + 12 * uint64_t(k), le) == tag) return true;
  return false;
}

}  // namespace kovra
