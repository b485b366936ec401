#include "scanners/media/MOVScanner.h"

#include "core/bytes/Endian.h"

namespace kovra {

int CMOVScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!StartsWithFileTypeBox(sector)) return 0;
  m_strExtension = u"mov";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CMOVScanner::MeasureFile(const uint8_t* sector) {
  const uint32_t firstBox = LoadBE32(sector);
  if (firstBox == 0 || firstBox >= kFirstBoxLimit) return 0;
  uint8_t type[4];
  if (!ReadBoxType(firstBox, type) || !IsKnownBoxType(type)) return 0;
  uint64_t end = 0;
  if (!WalkBoxes(firstBox, end)) return 0;
  SetMeasuredSize(end, u"mov");
  return 1;
}

}  // namespace kovra
