#pragma once
// The common base of the scanners for TIFF-structured files (plain TIFF and the camera RAW formats built
// on it). It supplies the byte-order test, readers of 16- and 32-bit values at any byte offset of the
// candidate file, and the IFD walker, which works out how far the file reaches (m_nFileSize) and refines
// the kind of file (m_strExtension: "tiff", "cr2", "iiq", "PEF", "Richo", "DNG", "arw", "sony100", "sr2",
// "NEF", "3fr", "MEF", "orf", "raw") from the maker's name and from maker-specific tags.
//
// Offsets are byte offsets from the file's first byte (the first byte of 512-byte sector m_nStartSector),
// read through the base's one-sector window, so the walk addresses the medium in 512-byte units whatever
// its own sector size. A value that lies (partly) beyond the end of the medium reads as 0: the walk never
// reads past the medium. Values taken from the file may still stretch m_nFileSize beyond it.
//
// Bounds of one walk (one MeasureFile call): an IFD offset already walked is not walked again, nesting of
// Exif and sub-IFD walks stops at kMaxIfdDepth levels, and at most kMaxIfdWalks IFD walks (calls and links followed) are started.
// Reaching a bound ends that branch of the walk (the extent gathered so far stands); it does not reject.
#include <unordered_set>

#include "core/BaseScanner.h"

namespace kovra {

class CTiffBaseScanner : public CBaseScanner {
 public:
  static constexpr uint64_t kMaxIfdOffset = 314572800;  // IFDs beyond 300 MiB are not followed
  static constexpr int kMaxIfdDepth = 16;
  static constexpr uint32_t kMaxIfdWalks = 4096;
  static constexpr uint64_t kMaxReferenceElements = uint64_t(1) << 20;

  // Tags the walker acts on.
  enum : uint16_t {
    kTagImageDescription = 270,
    kTagMake = 271,
    kTagModel = 272,
    kTagStripOffsets = 273,
    kTagStripByteCounts = 279,
    kTagTileOffsets = 324,
    kTagTileByteCounts = 325,
    kTagSubIfds = 330,
    kTagJpegInterchangeFormat = 513,
    kTagJpegInterchangeFormatLength = 514,
    kTagExifIfd = 34665,
    kTagDngVersion = 50706,
    kTagDngBackwardVersion = 50707,
    kTagUniqueCameraModel = 50708,
    kTagColorMatrix1 = 50721,
  };

  // Tests the first two bytes of `sector`: "MM" (big-endian) or "II" (little-endian); sets m_bLittleEndian.
  bool DetectByteOrder(const uint8_t* sector);
  // Values at a file offset, in the byte order given; 0 where any byte lies beyond the medium.
  uint16_t ReadShortAt(uint64_t offset, bool littleEndian);
  uint32_t ReadLongAt(uint64_t offset, bool littleEndian);
  static bool IsWalkedTag(uint16_t tag);
  // "MM" or "II".
  void CandidateFirstBytes(std::bitset<256>& bytes) const override {
    bytes.set('M');
    bytes.set('I');
  }

  // Walks the IFD at `ifdOffset` and, unless the kind forbids it, the chain of IFDs after it. 1 to go on
  // (also when nothing was walked), 0 when this IFD is rejected (fewer than 2 or more than 85 entries; then
  // m_nEndSector = m_nStartSector + 1) or a stop request was seen among its own entries.
  int WalkIfd(uint64_t ifdOffset);
  void WalkExifIfd(uint64_t offset);
  void WalkSubIfds(uint64_t value, uint32_t count);

  // The length of the file as far as it refers to its own bytes: the furthest end of every IFD (with its
  // next-IFD link), of every value stored outside its entry, of every element of every strip, tile and
  // JPEG pair, and of a Panasonic file's raw data, over all IFDs reached through next links, SubIFDs and
  // the Exif, GPS and interoperability pointers. Only a reference whose first byte lies on the medium
  // counts; the data it names may run past the medium's end. Up to 3 zero bytes that align the end to 4
  // bytes are taken as the file's padding. Bounded like the walk (IFDs walked once,
  // kMaxIfdDepth levels, kMaxIfdWalks IFDs) and by kMaxReferenceElements array elements.
  // Also fills m_ownRanges with the IFDs, the values stored outside entries and the first byte of every
  // piece of image data (of a JPEG preview only where one begins); when they would be more than
  // kMaxOwnRanges, m_bStatedLength is cleared instead.
  uint64_t FurthestReference(uint64_t firstIfd);
  static constexpr uint16_t kMaxKnownType = 13;  // TIFF field types 1 (BYTE) to 13 (IFD)
  bool m_bOwnRangesOff = false;  // while walking an IFD that is not sound: no own ranges recorded

  uint64_t m_nImageDataPos = 0;     // position of the image data last taken from a position tag
  uint64_t m_nImageDataLength = 0;  // length of the image data last taken from a length tag
  uint64_t m_nSubIfdOffset = 0;     // last SubIFDs value met and not yet walked (0: none)
  uint64_t m_nExifIfdOffset = 0;    // last Exif IFD pointer met and not yet walked (0: none)
  uint32_t m_nSubIfdCount = 0;      // count of that SubIFDs tag
  uint32_t m_bLittleEndian = 0;     // 1 for "II", 0 for "MM"

 protected:
  CTiffBaseScanner();
  // Starts a measure clean: forgets the IFDs walked before and zeroes the walker fields.
  void BeginWalk();
  // Sets the five walker fields back to 0 at the end of a measure.
  void ResetWalkFields();
  bool KindIs(std::initializer_list<std::u16string_view> kinds) const;

  std::unique_ptr<ScanSignature> m_pAltSignature;  // "II", used only by the byte-order test

 private:
  enum class IfdResult { Reject, GoOn, Ended };
  // One IFD's entries and sub-walks; `next` receives the offset of the next IFD.
  IfdResult WalkOneIfd(uint64_t ifdOffset, uint32_t& next);
  // The image data pairs (strip, tile, JPEG). Ended when the walk of this IFD ends at this entry.
  IfdResult TakeImageData(uint16_t tag, uint32_t count, uint32_t value);
  void IdentifyMaker(uint64_t makeOffset);
  // Counts one IFD walk against kMaxIfdWalks; false when the budget is spent.
  bool TakeWalkBudget();

  // One IFD of FurthestReference, and the IFDs it points to, `depth` levels down.
  void ReachIfd(uint64_t ifdOffset, int depth, uint64_t& furthest);
  // File offset of an entry's values: its value field when they fit there, else the offset it holds.
  uint64_t EntryValuesAt(uint64_t entry, uint16_t type, uint32_t count);
  // Element `index` of an entry's values (the entry at file offset `entry`); 0 when unreadable.
  uint64_t EntryElement(uint64_t entry, uint16_t type, uint32_t count, uint64_t index);
  // Extends `furthest` by every element pair of a position and a length entry; with `jpeg` (the JPEG
  // pair) a position is the file's own only where a JPEG begins.
  void ReachPairs(uint64_t posEntry, uint64_t lenEntry, bool jpeg, uint64_t& furthest);
  void AddOwnRange(uint64_t first, uint64_t end);
  // The maker note of `bytes` bytes at file offset `at`, when it is an IFD of its own (at its first byte,
  // or after Sony's 12-byte "SONY DSC " / "SONY CAM " header) whose entries all have a known type and whose
  // values all lie inside the note at file offsets, without overlapping: records the note as own ranges
  // piece by piece (its IFD, each value, each stretch between them), so that a file that begins inside one
  // value but runs past that value's end counts as newer, while embedded data held by a value stays the
  // note's own. False, with nothing recorded, for any other note (offsets relative to a header of the
  // maker's, other structures): the caller then records it as one range.
  bool AddMakerNotePieces(uint64_t at, uint64_t bytes);

  std::unordered_set<uint64_t> m_walkedIfds;
  std::unordered_set<uint64_t> m_reachedIfds;
  uint32_t m_nReachWalks = 0;
  uint64_t m_nReachElements = 0;
  uint32_t m_nIfdWalks = 0;
  int m_nDepth = 0;
};

}  // namespace kovra
