#include "scanners/raw/X3FScanner.h"

#include <cstring>

#include "scanners/raw/MRWScanner.h"

namespace kovra {

CX3FScanner::CX3FScanner() { SetSignature({'F', 'O', 'V', 'b'}); }

int CX3FScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (std::memcmp(sector + 232, "SEC", 3) != 0) return 0;
  StandOnHeader(chunkStartSector, indexInChunk);
  m_strExtension = u"X3F";
  return 1;
}

int CX3FScanner::MeasureFile(const uint8_t*) {
  // Window index k is file offset base - 3 + k: the last 3 bytes of the previous sector, then this one.
  uint8_t window[3 + kSectorBytes] = {};
  const uint64_t mediumSectors = MediumSectors();
  for (uint64_t i = 0; i < kSearchSectors; ++i) {
    if (CancelRequested()) return 0;
    if (m_nStartSector + i >= mediumSectors) return 0;
    std::memcpy(window, window + kSectorBytes, 3);
    ReadSector(m_nStartSector + i, window + 3);
    const uint64_t base = i * kSectorBytes;
    for (size_t k = 0; k + 4 <= sizeof(window); ++k) {
      if (CancelRequested()) return 0;
      if (std::memcmp(window + k, "SECd", 4) != 0 || base + k < 3) continue;
      const uint64_t at = base + k - 3;
      uint32_t entries = 0;
      LoadFileLE32(at + 8, entries);  // 0 when it lies beyond the medium
      // The directory is followed by the file's last 4 bytes, the pointer to it, without which the
      // recovered file cannot be read. 32-bit, as the format's fields are.
      const uint32_t length = uint32_t(at) + 12u * (entries + 1u) + kDirectoryPointerBytes;
      m_nFileSize = length;
      m_nEndSector = RawEndSector(m_nStartSector, int64_t(length));
      return 1;
    }
  }
  return 0;
}

}  // namespace kovra
