#pragma once
// Advanced Systems Format files (Windows Media audio and video), named "wma" or "wmv" by the type of the
// first entry of the Codec List Object, else "asf". The length is the File Size field of the File
// Properties Object (at offset 70 when that object comes first in the header, else where the walk over the
// header objects meets it); files above 100 MiB are not taken. All integers are little-endian; GUIDs are
// compared as stored.
#include "core/BaseScanner.h"

namespace kovra {

class CASFScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kSizeLimit = 104857600;  // 100 MiB; a file of exactly this size is taken
  static constexpr uint64_t kFileSizeOffset = 70;
  static constexpr uint64_t kFirstObjectOffset = 30;
  static constexpr uint64_t kFileSizeInObject = 40;    // File Size, within the File Properties Object
  static constexpr uint64_t kCodecTypeOffset = 44;   // first codec entry's type, within the Codec List

  CASFScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set(0x30); }

  // Halves of the header-object GUIDs the walk passes over; each half is checked on its own.
  static bool IsKnownFirstHalf(const uint8_t* half);
  static bool IsKnownSecondHalf(const uint8_t* half);
  static bool IsCodecListFirstHalf(const uint8_t* half);
  static bool IsFileProperties(const uint8_t* guid);
};

}  // namespace kovra
