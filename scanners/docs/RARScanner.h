#pragma once
// RAR archives of the 1.5 to 4 format: from the marker block and a 13-byte archive header, the walk steps
// over file headers with their packed data up to the end-of-archive block, which ends the archive. Other
// block kinds (comments, service blocks, encrypted headers) are not understood and reject the find.
// Fields are little-endian; positions are 64-bit byte offsets from the marker block.
#include "core/BaseScanner.h"

namespace kovra {

class CRARScanner : public CBaseScanner {
 public:
  static constexpr uint8_t kArchiveHeader = 0x73;
  static constexpr uint8_t kFileHeader = 0x74;
  static constexpr uint8_t kEndOfArchive = 0x7B;
  static constexpr uint16_t kLargeFileFlag = 0x100;  // the packed size has a high 32-bit part
  static constexpr uint16_t kMinBlockSize = 7;

  CRARScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('R'); }
};

}  // namespace kovra
