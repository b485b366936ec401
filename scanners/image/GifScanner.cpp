#include "scanners/image/GifScanner.h"

#include <algorithm>
#include <cstring>

namespace kovra {

CGifScanner::CGifScanner() { SetSignature({0x47, 0x49, 0x46}); }

int CGifScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (std::memcmp(sector + 3, "87a", 3) != 0 && std::memcmp(sector + 3, "89a", 3) != 0) return 0;
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

bool CGifScanner::SkipSubBlocks(uint64_t& p, uint64_t* irregular) {
  uint8_t full = 0, previous = 0;
  for (;;) {
    if (CancelRequested()) return false;
    uint8_t size = 0;
    if (!LoadFileU8(p, size)) return false;
    // Image data comes in sub-blocks of one length, only the last one shorter.
    if (irregular && size != 0) {
      if (full == 0) full = size;
      else if (previous != full || size > full) *irregular = std::min(*irregular, p);
      previous = size;
    }
    p += 1 + uint64_t(size);
    if (size == 0) return true;
  }
}

int CGifScanner::MeasureFile(const uint8_t* sector) {
  m_bStatedLength = false;
  m_ownRanges.clear();
  const uint8_t packed = sector[10];
  uint64_t p = 13;
  if (packed & 0x80) p += 3 * (uint64_t(1) << ((packed & 7) + 1));
  // Without a global colour table an extension or an image must follow the screen descriptor.
  else if (sector[13] != 0x21 && sector[13] != 0x2C) return 0;

  // Every byte is read at its true position through the one-sector window; a read past the end of the
  // medium rejects the find.
  // The file ends with the trailer byte, or before four zero bytes where a block is expected.
  uint64_t size = 0;
  // The first byte where a block was expected and none begins, or where image data stops coming in
  // sub-blocks of one length.
  uint64_t firstStray = UINT64_MAX;
  for (;;) {
    if (CancelRequested()) return 0;
    uint8_t b = 0;
    if (!LoadFileU8(p, b)) return 0;
    if (b == 0x3B) {
      size = p + 1;
      break;
    }
    if (b == 0x00) {
      uint8_t four[4];
      if (!ReadFileBytes(p, four, 4)) return 0;
      if (four[1] == 0 && four[2] == 0 && four[3] == 0) {
        size = p;
        break;
      }
      p += 1;
    } else if (b == 0x21) {
      p += 2;
      if (!SkipSubBlocks(p)) return 0;
    } else if (b == 0x2C) {
      uint8_t descriptor = 0;
      if (!LoadFileU8(p + 9, descriptor)) return 0;
      p += 10;
      if (descriptor & 0x80) p += 3 * (uint64_t(1) << ((descriptor & 7) + 1));
      p += 1;  // LZW minimum code size
      if (!SkipSubBlocks(p, &firstStray)) return 0;
    } else {
      firstStray = std::min(firstStray, p);
      if (!SkipSubBlocks(p)) return 0;
    }
  }

  SetCappedSize(size, kSizeCap, kSizeCapSectors, u"gif");
  // The block walk goes on through whatever follows a GIF cut short, up to the next byte that reads as a
  // trailer. Where a block was expected and none began, or image data stopped coming in sub-blocks of
  // one length (what encoders write), the bytes are no longer the GIF's: a file that
  // begins from there on was written over it. Before that, a file that begins inside the find counts as
  // newer only when it runs past the GIF's blocks; one that ends inside them may be the GIF's own data.
  m_bStatedLength = true;
  m_ownRanges.assign(1, {0, std::min(firstStray, m_nFileSize)});
  return 1;
}

}  // namespace kovra
