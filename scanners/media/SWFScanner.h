#pragma once
// Flash movies: "FWS" (uncompressed), "CWS" (zlib) or "ZWS" (LZMA), named "swf". The length is the
// little-endian file length of the header (for compressed movies the length after decompression, so the
// found file carries what follows the movie up to that many bytes). Only movies below 1 MiB are taken.
#include "core/BaseScanner.h"

namespace kovra {

class CSWFScanner : public CBaseScanner {
 public:
  static constexpr uint32_t kLengthLimit = 1048576;  // lengths at or above this reject

  CSWFScanner();
  // The signature "WS" stands at bytes 1 and 2.
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override {
    bytes.set('C');
    bytes.set('F');
    bytes.set('Z');
  }
};

}  // namespace kovra
