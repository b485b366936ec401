#pragma once
// Sigma X3F: "FOVb" with the first section ("SEC") at 232. The section directory ("SECd") lies at the end
// of the file; a byte search from the file's first byte finds it within the first 123456512 bytes, also
// where the signature straddles two sectors. Length = directory offset + 12 x (entries + 1) + 4, the end
// of the directory and of the 4-byte pointer to it that closes the file. Extension
// "X3F". The end sector is start + length / 512 - 1, rounded down, never below the start sector.
#include "core/BaseScanner.h"

namespace kovra {

class CX3FScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kSearchSectors = 241126;  // file sectors 0 to 241125
  static constexpr uint32_t kDirectoryPointerBytes = 4;

  CX3FScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  // Rejects when no directory is found within the search limit (or before the end of the medium) and on a
  // stop request.
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('F'); }
};

}  // namespace kovra
