#pragma once
// The ISO base-media box structure (QuickTime, MP4, HEIF/HEIC, AVIF, CR3...): the walk over top-level boxes
// (sizes and types big-endian; a size field of 1 means a 64-bit size follows the type, 0 that the box runs
// to the end of the file), shared by the box scanner and by the scanners that find a movie appended to
// their own file (motion photos).
#include <cstdint>
#include <functional>

#include "core/BaseScanner.h"

namespace kovra {

// Reads `n` bytes at a file offset; false when any of them cannot be read (beyond the medium).
using FileBytesReader = std::function<bool(uint64_t offset, void* out, size_t n)>;

struct IsoBoxWalk {
  enum class EStop : uint8_t {
    NotABox,      // the bytes after the last box are no box header (or the medium ends there)
    SizeZero,     // a box of size 0: it runs to an end the file does not state; the walk ends at its start
    FileType,     // another "ftyp" box: the start of another file (an appended movie)
    PastMedium,   // the last box reaches past the end of the medium; the walk ends at the medium's end
    Cancelled,
  };
  uint64_t m_nEnd = 0;        // file offset where the walk ended: the end of the last whole box
  uint64_t m_nBoxes = 0;      // boxes walked
  EStop m_nStop = EStop::NotABox;
};

// Could `type` be a box type: four characters of letters, digits or blanks, the first a letter or digit?
bool IsBoxTypeLike(const uint8_t* type);

// Walks top-level boxes from file offset `offset` (the first box) while each holds a header of its own kind:
// a type like a box type other than "ftyp", a size at least its header's length. `available` is how many
// bytes of the file the medium holds; a box of a type files do not put at top level (mdat, moov, free,
// uuid, meta...) is one only when it is at most 1 MiB long and ends on the medium. `cancelled` is asked once per box. Each step moves on by at least 8 bytes, so the walk is
// bounded by `available`.
IsoBoxWalk WalkTopLevelBoxes(const FileBytesReader& read, uint64_t offset, uint64_t available,
                             const std::function<bool()>& cancelled);

class CIsoBoxScanner : public CBaseScanner {
 protected:
  CIsoBoxScanner();

  // Does bytes 4 to 7 of `sector` hold "ftyp"?
  bool StartsWithFileTypeBox(const uint8_t* sector) const { return SectorStartsWithSignature(sector, 4); }

  // Reads the type of the box at file offset `offset`; false when it does not lie on the medium.
  bool ReadBoxType(uint64_t offset, uint8_t* type);

  // WalkTopLevelBoxes over this scanner's find, from file offset `offset`.
  IsoBoxWalk WalkBoxes(uint64_t offset);

  // Does a top-level box between file offsets `from` and `end` (a walk's end) hold a movie: a "moov" box
  // starting with its movie header ("mvhd", or "cmov" when compressed; after a "uuid" box in a camera raw
  // file)? Records every top-level box
  // header, and the movie box, every "uuid" box (the movie's metadata, previews) and every "meta" box (an
  // image file's item tables) whole, in m_ownRanges; remembers the first movie box in m_nMovieAt /
  // m_nMovieBytes.
  bool HoldsMovie(uint64_t from, uint64_t end);

  // After HoldsMovie found a movie: reads its sample tables and records the first byte of every sample
  // that begins a 512-byte sector of the file (before `end`, the walk's end) and holds a JPEG or MPEG audio
  // frame start in m_ownRanges, and so every sector start inside a chunk of a timed-metadata track where
  // a TIFF structure or a JPEG begins (a raw file's records). A header found there is the movie's own (a
  // Motion-JPEG frame, a record); one found elsewhere inside the media data's stated extent, or at a
  // sample holding anything else, is not. False when the media data cannot be accounted for: a movie box
  // over kMaxMovieBoxBytes or compressed, a fragmented movie, tables that do not fit, or more than
  // kMaxOwnRanges such starts (see CollectAlignedSampleStarts) or kMaxMetadataLooks sectors of metadata.
  bool RecordSampleStarts(uint64_t end);
  // RecordSampleStarts; where the tables cannot be read, true when the movie box does not even fill box by
  // box (it did not survive: a newer file written over it): its own range is then cut to its header, and
  // only the box headers met before the damage are added.
  bool RecordSampleStartsOrTrimBrokenMovie(uint64_t end);
  // Marks a walked find (boxes from `firstBox` to `end`) for the look for newer files written over it: its
  // length rests on the sizes the boxes state. Own ranges: the "ftyp" box, the top-level box headers, the
  // movie box, the samples and metadata records that begin sectors; when the samples cannot be accounted
  // for although the movie box survived, no look (RecordSampleStartsOrTrimBrokenMovie).
  void MarkStatedLength(uint64_t firstBox, uint64_t end);
  static constexpr uint64_t kMaxMovieBoxBytes = uint64_t(16) << 20;
  static constexpr uint64_t kMaxMetadataLooks = uint64_t(1) << 16;  // sectors of metadata chunks looked at

  uint64_t m_nMovieAt = 0, m_nMovieBytes = 0;  // the movie box HoldsMovie found (0 bytes: none)

  // Bytes of the medium from the file start on.
  uint64_t BytesFromFileStart() const;
};

}  // namespace kovra
