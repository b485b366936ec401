#include "scanners/docs/RARScanner.h"

#include "core/bytes/Endian.h"

namespace kovra {

CRARScanner::CRARScanner() { SetSignature({0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}); }  // "Rar!" 1A 07 00

int CRARScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  m_strExtension = u"rar";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CRARScanner::MeasureFile(const uint8_t* sector) {
  // The walk starts after the marker block and an archive header of exactly 13 bytes. A longer archive
  // header (an archive comment, for one) is rejected here rather than walked from inside itself.
  const uint64_t markerSize = LoadLE16(sector + 5);
  if (sector[markerSize + 2] != kArchiveHeader || LoadLE16(sector + markerSize + 5) != 13) return 0;
  uint64_t b = markerSize + 13;

  for (;;) {
    uint8_t block[7];
    if (!ReadFileBytes(b, block, sizeof block)) return 0;  // cut off before its end block
    const uint8_t type = block[2];
    const uint16_t flags = LoadLE16(block + 3);
    const uint16_t headerSize = LoadLE16(block + 5);
    if (headerSize < kMinBlockSize) return 0;  // every step must move forward

    if (type == kFileHeader) {
      uint32_t low = 0, high = 0;
      if (!LoadFileLE32(b + 7, low)) return 0;
      if (flags & kLargeFileFlag) {
        if (headerSize < 40 || !LoadFileLE32(b + 32, high)) return 0;  // high packed size at offset 32
      }
      b += uint64_t(headerSize) + ((uint64_t(high) << 32) | low);
      continue;
    }
    if (type == kEndOfArchive) {
      const uint64_t length = b + headerSize;
      if (!FileOffsetOnMedium(length - 1)) return 0;
      SetMeasuredSize(length, u"rar");
      return 1;
    }
    return 0;  // a block the walk does not understand
  }
}

}  // namespace kovra
