#pragma once
// What the QuickTime / ISO base media scanners share: the "ftyp" signature at bytes 4 to 7 and the walk
// over top-level boxes (sizes and types big-endian; a size field of 1 means a 64-bit size follows the
// type). The walk jumps from box to box without reading payloads and ends at the first box whose type is
// not one that keeps it going.
#include "core/BaseScanner.h"

namespace kovra {

class CIsoBoxScanner : public CBaseScanner {
 public:
  // The box types that keep a walk going: "uuid", "mdat", "free", "moov", "wide", "skip".
  static bool IsKnownBoxType(const uint8_t* type);

 protected:
  CIsoBoxScanner();

  // Does bytes 4 to 7 of `sector` hold "ftyp"?
  bool StartsWithFileTypeBox(const uint8_t* sector) const { return SectorStartsWithSignature(sector, 4); }

  // Reads the type of the box at file offset `offset`; false when it does not lie on the medium.
  bool ReadBoxType(uint64_t offset, uint8_t* type);

  // Walks from the box at `offset` (a known type) and sets `end` to the file offset where the walk stops.
  // A box of size 0 (runs to the end of the file), or one whose size is below its own header length,
  // ends the walk at that box's offset; a box that reaches past the end of the medium ends the file at the
  // end of the medium. False when the user cancelled.
  bool WalkBoxes(uint64_t offset, uint64_t& end);

  // Does a top-level box between file offsets `from` and `end` (a walk's end) hold a movie: a "moov" box
  // starting with its movie header ("mvhd", or "cmov" when compressed)? Records every top-level box
  // header, and the movie box and every "uuid" box (the movie's metadata, previews) whole, in
  // m_ownRanges; remembers the first movie box in m_nMovieAt / m_nMovieBytes.
  bool HoldsMovie(uint64_t from, uint64_t end);

  // After HoldsMovie found a movie: reads its sample tables and records the first byte of every sample
  // that begins a 512-byte sector of the file (before `end`, the walk's end) in m_ownRanges. A header of
  // another format found there is the movie's own sample (a Motion-JPEG frame); one found elsewhere inside
  // the media data's stated extent is not. False when the media data cannot be accounted for: a movie box
  // over kMaxMovieBoxBytes or compressed, a fragmented movie, tables that do not fit, or more than
  // kMaxOwnRanges such samples (see CollectAlignedSampleStarts).
  bool RecordSampleStarts(uint64_t end);
  // Marks a walked find (boxes from `firstBox` to `end`) for the look for newer files written over it: its
  // length rests on the sizes the boxes state. Own ranges: the "ftyp" box, the top-level box headers, the
  // movie box, and the samples that begin sectors; when the samples cannot be accounted for although the
  // movie box survived, no look.
  void MarkStatedLength(uint64_t firstBox, uint64_t end);
  static constexpr uint64_t kMaxMovieBoxBytes = uint64_t(16) << 20;

  uint64_t m_nMovieAt = 0, m_nMovieBytes = 0;  // the movie box HoldsMovie found (0 bytes: none)

  // Bytes of the medium from the file start on.
  uint64_t BytesFromFileStart() const;
};

}  // namespace kovra
