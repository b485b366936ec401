#include "scanners/raw/TiffScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {

int CTiffScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!DetectByteOrder(sector)) return 0;
  m_nFileSize = 0;
  const uint16_t version = m_bLittleEndian ? LoadLE16(sector + 2) : LoadBE16(sector + 2);
  if (version != 42) return 0;
  StandOnHeader(chunkStartSector, indexInChunk);

  const char* canonMarker = m_bLittleEndian ? "CR" : "RC";
  if (std::memcmp(sector + 8, canonMarker, 2) == 0) m_strExtension = u"cr2";
  else if (std::memcmp(sector + 8, "IIII", 4) == 0) m_strExtension = u"iiq";
  else m_strExtension = u"tiff";
  return 1;
}

int CTiffScanner::MeasureFile(const uint8_t*) {
  const bool le = m_bLittleEndian != 0;
  BeginWalk();
  const uint64_t first = ReadLongAt(4, le);
  const uint32_t n = ReadShortAt(first, le);
  if (uint32_t(12 * n - 24) > 1000) {  // unless 2 <= n <= 85
    m_nEndSector = m_nStartSector + 1;
    return 0;
  }
  m_nFileSize = first + 12 * uint64_t(n);
  if (!WalkIfd(first)) {
    ResetWalkFields();
    return 0;
  }

  // The walk above settles the kind; the length is the furthest byte the file refers to.
  m_nFileSize = FurthestReference(first);
  if (m_strExtension == u"sony100") {
    // The DSLR-A100 states its length 148 bytes past the end of its last image data.
    const uint64_t stated = ReadLongAt(m_nImageDataPos + m_nImageDataLength + 148, le);
    if (stated > m_nFileSize) m_nFileSize = stated;
    m_strExtension = u"arw";
  }
  m_nEndSector = m_nStartSector + m_nFileSize / kSectorBytes;
  ResetWalkFields();
  return 1;
}

}  // namespace kovra
