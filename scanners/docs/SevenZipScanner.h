#pragma once
// 7z archives: the 6-byte signature, a format version 0.x, and a start header whose CRC-32 checks. The start
// header gives the offset and size of the next header, which ends the archive: the length is exact and
// stated. When the next header's own CRC-32 fails, the archive's end was written over: only the start
// header is its own, and what begins after it is a newer file. Integers little-endian.
#include "core/BaseScanner.h"

namespace kovra {

class CSevenZipScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kStartHeaderBytes = 32;
  static constexpr uint64_t kMaxCheckedHeader = uint64_t(64) << 20;  // next headers checked by their CRC
  static constexpr uint64_t kMaxArchiveBytes = uint64_t(1) << 48;

  CSevenZipScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('7'); }

 private:
  bool NextHeaderHolds(uint64_t offset, uint64_t size, uint32_t crc);
};

}  // namespace kovra
