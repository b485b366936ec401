#include "scanners/image/PngScanner.h"

#include <cstring>

namespace kovra {
namespace {

constexpr uint8_t kIhdr[4] = {'I', 'H', 'D', 'R'};
constexpr uint8_t kIend[4] = {'I', 'E', 'N', 'D'};
constexpr uint64_t kIendChunkTail = 8;  // the type and the 4 CRC bytes after it: last byte at type + 7
constexpr uint32_t kMaxWalkedChunks = 1u << 16;

bool IsChunkType(const uint8_t* type) {
  for (int k = 0; k < 4; ++k)
    if (!((type[k] >= 'A' && type[k] <= 'Z') || (type[k] >= 'a' && type[k] <= 'z'))) return false;
  return true;
}

}  // namespace

CPngScanner::CPngScanner() { SetSignature({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}); }

int CPngScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (std::memcmp(sector + 12, kIhdr, 4) != 0) return 0;
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CPngScanner::MeasureFile(const uint8_t*) {
  // The search window is the last 3 bytes of the previous sector followed by the current one, so an
  // IEND type that straddles two sectors is found too. Window index k is file offset base - 3 + k.
  uint8_t window[3 + kSectorBytes] = {};
  const uint64_t mediumSectors = MediumSectors();
  bool found = false;
  uint64_t iendOffset = 0;  // file offset of the IEND type
  for (uint64_t round = 0; round < kSearchLimit && !found; ++round) {
    if (CancelRequested()) return 0;
    const uint64_t sector = m_nStartSector + round;
    if (sector >= mediumSectors) break;
    std::memcpy(window, window + kSectorBytes, 3);
    // An unreadable sector reads as zeros and counts as one round.
    ReadSector(sector, window + 3);
    const uint64_t base = round * kSectorBytes;
    for (size_t k = 0; k + 4 <= sizeof(window); ++k) {
      if (CancelRequested()) return 0;
      if (std::memcmp(window + k, kIend, 4) == 0 && base + k >= 3) {
        iendOffset = base + k - 3;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    m_pStorage->MoveDevicePointer(int64_t((m_nStartSector + 1) * kSectorBytes), 0);
    return 0;
  }

  // The chunks are walked up to that IEND: a walk that breaks off before it (a type that is not four
  // letters, a length that jumps past it) shows a file whose rest was written over, so that IEND may
  // belong to a newer file; the engine then looks for newer files after the chunks that walked soundly.
  uint64_t offset = 8, soundEnd = 8;
  bool broken = true;
  for (uint32_t k = 0; k < kMaxWalkedChunks && offset + 4 <= iendOffset; ++k) {
    if (CancelRequested()) return 0;
    uint32_t length = 0;
    uint8_t type[4];
    if (!LoadFileBE32(offset, length) || !ReadFileBytes(offset + 4, type, 4) || !IsChunkType(type)) break;
    if (offset + 4 == iendOffset || k + 1 == kMaxWalkedChunks) {
      broken = false;
      break;
    }
    soundEnd = offset + 8;
    offset += 12 + uint64_t(length);
  }
  m_bStatedLength = broken;
  m_ownRanges.assign(1, {0, soundEnd});

  // The file ends with the CRC after the IEND type.
  SetCappedSize(iendOffset + kIendChunkTail, kSizeCap, kSizeCapSectors, u"PNG");
  return 1;
}

}  // namespace kovra
