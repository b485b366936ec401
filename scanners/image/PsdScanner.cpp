/*
 * Recognises a Photoshop document from its header fields and adds up its sections to get the exact
 * length. MatchHeader checks the ranges of the header fields; MeasureFile reads the same sector
 * again without repeating those checks, so it counts on a match having come first. It then steps
 * from one length field to the next until it reaches the merged image, where SumRowCounts supplies
 * the data size if the rows are run-length coded.
 */
#include "scanners/image/PsdScanner.h"

#include <algorithm>
#include <vector>

#include "core/bytes/Endian.h"

namespace kovra {

CPsdScanner::CPsdScanner() { SetSignature({'8', 'B', 'P', 'S'}); }

int CPsdScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  const uint16_t version = LoadBE16(sector + 4);
  if (version != 1 && version != 2) return 0;
  for (int k = 6; k < 12; ++k)
    if (sector[k] != 0) return 0;
  const uint32_t channels = LoadBE16(sector + 12);
  const uint32_t rows = LoadBE32(sector + 14), columns = LoadBE32(sector + 18);
  const uint32_t maxSide = version == 1 ? kMaxSidePsd : kMaxSidePsb;
  const uint16_t depth = LoadBE16(sector + 22), mode = LoadBE16(sector + 24);
  if (channels == 0 || channels > kMaxChannels || rows == 0 || rows > maxSide || columns == 0 || columns > maxSide)
    return 0;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return 0;
  // Colour modes 0 to 4 and 7 to 9 pass.
  if (mode > 9 || mode == 5 || mode == 6) return 0;
  LocateHeader(chunkStartSector, indexInChunk);
  return 1;
}

bool CPsdScanner::SumRowCounts(uint64_t offset, uint64_t rows, uint32_t countBytes, uint64_t maxRow,
                               uint64_t& sum) {
  std::vector<uint8_t> scratch(kChunkBytes);
  // Only whole counts go into a block, so no count is split between two mappings.
  const uint64_t perBlock = kChunkBytes / countBytes;
  sum = 0;
  for (uint64_t done = 0; done < rows;) {
    if (CancelRequested()) return false;
    const uint64_t n = std::min(perBlock, rows - done);
    const uint8_t* bytes = MapFileBytes(offset + done * countBytes, size_t(n * countBytes), scratch.data());
    if (!bytes) return false;
    for (uint64_t k = 0; k < n; ++k) {
      const uint64_t count = countBytes == 2 ? LoadBE16(bytes + 2 * k) : LoadBE32(bytes + 4 * k);
      // A count above the longest possible coded row means this is no valid table, so the
      // measurement fails instead of giving a wild length.
      if (count > maxRow) return false;
      sum += count;
    }
    done += n;
  }
  return true;
}

int CPsdScanner::MeasureFile(const uint8_t* sector) {
  const bool large = LoadBE16(sector + 4) == 2;
  const uint64_t channels = LoadBE16(sector + 12);
  const uint64_t rows = LoadBE32(sector + 14), columns = LoadBE32(sector + 18);
  // Rows are padded to whole bytes: 10 columns at depth 1 take (10 + 7) / 8 = 2 bytes.
  const uint64_t rowBytes = (columns * LoadBE16(sector + 22) + 7) / 8;

  // Colour mode data and image resources (32-bit lengths), layer and mask information (64-bit in a psb).
  uint64_t offset = kHeaderBytes;
  uint32_t length = 0;
  for (int section = 0; section < 2; ++section) {
    if (!LoadFileBE32(offset, length)) return 0;
    offset += 4 + uint64_t(length);
  }
  const uint64_t layersAt = offset;
  uint64_t layers = 0;
  if (large) {
    // The 2^48 bound keeps the 64-bit offset sums below from wrapping.
    if (!LoadFileBE64(offset, layers) || layers > (uint64_t(1) << 48)) return 0;
  } else {
    if (!LoadFileBE32(offset, length)) return 0;
    layers = length;
  }
  const uint32_t lengthBytes = large ? 8 : 4;
  const uint64_t imageAt = offset + lengthBytes + layers;

  uint16_t compression = 0;
  if (!LoadFileBE16(imageAt, compression)) return 0;
  const uint64_t planeRows = channels * rows;
  uint64_t size = 0;
  uint64_t tableEnd = imageAt + 2;
  if (compression == 0) {
    size = imageAt + 2 + planeRows * rowBytes;
  } else if (compression == 1) {
    // PackBits codes a row in at most one header byte per 128 bytes more than the row itself.
    const uint32_t countBytes = large ? 4 : 2;
    uint64_t data = 0;
    // For a 200-byte row the bound is 200 + (200 + 127) / 128 = 202 bytes.
    if (!SumRowCounts(imageAt + 2, planeRows, countBytes, rowBytes + (rowBytes + 127) / 128, data)) return 0;
    tableEnd = imageAt + 2 + planeRows * countBytes;
    size = tableEnd + data;
  } else {
    return 0;  // deflated image data states no length
  }
  SetMeasuredSize(size, large ? u"psb" : u"psd");
  m_bStatedLength = true;
  m_nStatedFrom = 0;
  // The first range runs through the layer section's length field, the second covers the
  // compression code and any count table. Layer contents and pixels stay outside both.
  m_ownRanges.assign({{0, layersAt + lengthBytes}, {imageAt, tableEnd}});
  return 1;
}

}  // namespace kovra
