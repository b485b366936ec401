#pragma once
// JPEG (JFIF and Exif) files: header at the start of a sector, a walk over the marker segments to the
// start of the compressed data, then a search from there for the end-of-image marker. The size runs
// through the marker's last byte, or, for a motion photo, through the movie appended right after it;
// extension "jpeg".
#include <array>

#include "core/BaseScanner.h"

namespace kovra {

class CJpegScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kEndSearchLimit = 20971520;   // sector reads
  static constexpr uint64_t kSizeCap = 209715200;         // bytes (200 MiB)
  static constexpr uint64_t kSizeCapSectors = 409600;

  CJpegScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set(0xFF); }

  // Is `marker` one the header walk accepts?
  static bool IsAcceptedMarker(uint16_t marker);

 private:
  static constexpr uint64_t kBlockSectors = 64;
  // The file offset of the first FF pair in [from, end) that cannot stand in compressed data: one followed
  // by anything but a stuffed zero, a restart marker, a fill byte or a segment that a progressive photo
  // puts between its scans (tables, restart interval, comment, scan header; skipped by their lengths).
  // `end` when none.
  uint64_t FirstForeignMarker(uint64_t from, uint64_t end);
  // The end of a movie ("ftyp" and its top-level boxes) that begins at file offset `photoEnd`, right after
  // the end marker; `photoEnd` when none begins there; 0 when the user cancelled.
  uint64_t AppendedMovieEnd(uint64_t photoEnd);
  std::array<uint8_t, kBlockSectors * kSectorBytes> m_block{};
};

}  // namespace kovra
