#pragma once
// Flash movies: "FWS" (uncompressed), "CWS" (zlib) or "ZWS" (LZMA), named "swf". A zlib movie ends where
// its stream, inflated, ends. Otherwise the length is the little-endian file length of the header (for
// compressed movies the length after decompression, so the found file carries what follows the movie up
// to that many bytes). Only movies below 1 MiB are taken.
#include "core/BaseScanner.h"

namespace kovra {

class CSWFScanner : public CBaseScanner {
 public:
  static constexpr uint32_t kLengthLimit = 1048576;  // lengths at or above this reject
  static constexpr uint64_t kHeaderBytes = 8;
  static constexpr size_t kInflateStep = 16384;
  static constexpr uint64_t kPackedSlack = 4096;  // a stream that does not pack may grow a little

  CSWFScanner();
  // The signature "WS" stands at bytes 1 and 2.
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override {
    bytes.set('C');
    bytes.set('F');
    bytes.set('Z');
  }

 private:
  // The file offset just past the end of the zlib stream after the header, 0 when it does not end soundly
  // within the stated length.
  uint64_t InflatedEnd(uint32_t length);
};

}  // namespace kovra
