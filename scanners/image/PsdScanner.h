#pragma once
// Photoshop documents: "8BPS", version 1 ("psd") or 2 (large document, "psb"), a plausible header, then four
// sections: colour mode data, image resources, layer and mask information (each led by its length), and the
// merged image data, raw (channels x rows x bytes per row) or run-length coded (a table of one byte count per
// row and channel, then the rows). The sum gives the exact length, which the file states: its headers,
// resources and count table are its own, and what begins among the pixels is a newer file written over it.
// Integers big-endian.
#include "core/BaseScanner.h"

namespace kovra {

class CPsdScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kHeaderBytes = 26;
  static constexpr uint32_t kMaxChannels = 56;
  static constexpr uint32_t kMaxSidePsd = 30000;
  static constexpr uint32_t kMaxSidePsb = 300000;

  CPsdScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('8'); }

 private:
  // The sum of the run-length table's `rows` byte counts (each `countBytes` wide) at `offset`, each at most
  // `maxRow`; false when one is larger, the table is not on the medium, or the user cancelled.
  bool SumRowCounts(uint64_t offset, uint64_t rows, uint32_t countBytes, uint64_t maxRow, uint64_t& sum);
};

}  // namespace kovra
