#include "scanners/raw/MRWScanner.h"

#include <algorithm>

#include "core/bytes/Endian.h"

namespace kovra {

CMRWScanner::CMRWScanner() { SetSignature({0x00, 0x4D, 0x52, 0x4D}); }

int CMRWScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (LoadBE32(sector + 8) != 0x00505244) return 0;  // "\0PRD"
  StandOnHeader(chunkStartSector, indexInChunk);
  m_strExtension = u"mrw";
  return 1;
}

int CMRWScanner::MeasureFile(const uint8_t* sector) {
  // The header fields lie in the matched sector. Products are 32-bit and, like the block length, taken
  // as signed when widened.
  const int64_t blockLength = int32_t(LoadBE32(sector + 4));
  const uint32_t height = LoadBE16(sector + 24);
  const uint32_t width = LoadBE16(sector + 26);
  int64_t raw = 0;
  switch (sector[34]) {
    case 0x59:  // "Y": packed 12-bit samples
      raw = int32_t(height * width * 3u) / 2;
      break;
    case 0x52:  // "R": 16-bit samples
      raw = int32_t(height * width * 2u);
      break;
    default:
      return 0;
  }
  const int64_t length = blockLength + raw + 8;
  m_nFileSize = uint64_t(length);
  m_nEndSector = RawEndSector(m_nStartSector, length);
  // The length comes from the header; its blocks (with the embedded thumbnail) are the file's own.
  m_bStatedLength = blockLength > 0;
  m_ownRanges.assign(1, {0, uint64_t(std::max<int64_t>(blockLength, 0)) + 8});
  return 1;
}

}  // namespace kovra
