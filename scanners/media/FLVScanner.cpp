/*
 * Recognises a Flash video by its first five bytes, then finds its length by stepping from tag to
 * tag, since the header states none.
 */
#include "scanners/media/FLVScanner.h"

#include "core/bytes/Endian.h"

namespace kovra {

CFLVScanner::CFLVScanner() { SetSignature({'F', 'L', 'V'}); }

int CFLVScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector) || sector[3] != 1) return 0;
  // Flags byte: 1 is video, 4 audio, 5 both; neither, or a reserved bit set, rejects.
  if (sector[4] != 1 && sector[4] != 4 && sector[4] != 5) return 0;
  m_strExtension = u"flv";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CFLVScanner::MeasureFile(const uint8_t* sector) {
  const uint32_t dataOffset = LoadBE32(sector + 5);
  if (dataOffset == 0 || dataOffset >= kDataOffsetLimit) return 0;
  uint64_t at = uint64_t(dataOffset) + 4;  // past PreviousTagSize0
  for (;;) {
    uint8_t tag[4];
    if (!ReadFileBytes(at, tag, 1) || (tag[0] != 8 && tag[0] != 9 && tag[0] != 18)) break;
    if (CancelRequested()) return 0;
    if (!ReadFileBytes(at, tag, 4)) break;  // a tag header cut off by the end of the medium
    // With a data offset of 9 the first tag is at 13; 100 data bytes put the next at 13 + 100 + 15
    // = 128.
    at += uint64_t(LoadBE24(tag + 1)) + kTagOverhead;
  }
  m_nFileSize = at;
  m_nEndSector = m_nStartSector + at / kSectorBytes;
  return 1;
}

}  // namespace kovra
