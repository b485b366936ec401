#pragma once
// RAR archives of the 1.5 to 4 format: from the marker block and the archive header, the walk steps over
// file and service headers with their packed data, and over comment, authenticity and recovery blocks with
// their added data, up to the end-of-archive block, which ends the archive. RAR 5 archives (marker ending
// 01 00) are walked block by block, by their variable-length sizes, to their end-of-archive block. Archives
// whose headers are encrypted cannot be walked and are rejected.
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
  static constexpr uint8_t kServiceHeader = 0x7A;
  static constexpr uint8_t kFirstOtherBlock = 0x75;  // old comment, authenticity, old service, recovery,
  static constexpr uint8_t kLastOtherBlock = 0x79;   // new authenticity
  static constexpr uint16_t kAddedDataFlag = 0x8000;  // a 32-bit size of data after the header follows
  static constexpr uint16_t kEncryptedHeadersFlag = 0x80;  // in the archive header
  static constexpr uint64_t kRar5MaxHeaderBytes = 2 * 1024 * 1024;
  static constexpr uint64_t kRar5Encryption = 4;
  static constexpr uint64_t kRar5EndOfArchive = 5;

  CRARScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('R'); }

 private:
  int MeasureRar5();
  // Reads a RAR 5 variable-length number at `at` (moved past it); false past the medium or over 10 bytes.
  bool LoadVint(uint64_t& at, uint64_t& value);
};

}  // namespace kovra
