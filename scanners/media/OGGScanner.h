#pragma once
// Ogg files: Opus streams (the first page carries "OpusHead") named "opus", Vorbis and other streams
// "ogg". The first page must carry sequence number 0; the file is measured by walking its pages (27-byte
// header, segment table, payload as long as the sum of the lacing values) to the first end-of-stream page
// after the first, or to the first position that holds no page. Integers little-endian.
#include "core/BaseScanner.h"

namespace kovra {

class COGGScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kPageHeaderBytes = 27;
  static constexpr uint64_t kMaxPageBytes = kPageHeaderBytes + 255 + 255 * 255;

  COGGScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('O'); }

 private:
  enum class Page { kNone, kEndOfStream, kOther };
  // What stands at file offset `offset`: no page, the end-of-stream page (version 0, header type 4 or 5),
  // or another page.
  Page PageAt(uint64_t offset);
  // Sets `length` to the length of the page at `offset` (header, segment table, payload). False when its
  // segment table does not lie on the medium, or when `cancellable` and the user cancelled (`cancelled`).
  bool PageLength(uint64_t offset, bool cancellable, uint64_t& length, bool& cancelled);
  // Does the checksum of the `length`-byte page at `offset` match its bytes?
  bool PageChecksumHolds(uint64_t offset, uint64_t length);
};

}  // namespace kovra
