#pragma once
// PDF documents with a classic cross-reference table. The first table ("xref") is looked for from the
// header on; its entry count must lead exactly to "trailer", after which "%%EOF" must follow within ten
// sectors. Incremental updates (and the main part of a linearized document) that follow that "%%EOF" are
// followed to the last "%%EOF" of the chain. The document is taken to run to the end of the sector that
// holds its last "%%EOF". Documents with no classic table before their first "startxref" past the fourth
// sector (cross-reference streams, PDF 1.5 on) are accepted when a "startxref" followed by "%%EOF" points back
// to a cross-reference stream object of the document; their updates are followed the same way. The size
// runs through the line end after the last "%%EOF". Extension "pdf".
// A document whose surviving first part was followed by newer files makes these searches run on to another
// document's table and end marker. That shows when the "startxref" before the first "%%EOF" does not point
// at a table or an object of this document, or when a linearized document's chain of "%%EOF"s misses the
// length it states; such a find is marked (m_bStatedLength) so that the engine ends it at the first newer
// file, and the data of its streams that begins a sector (embedded pictures, fonts, files) is its own.
#include "core/BaseScanner.h"
#include "scanners/docs/FileSearch.h"

namespace kovra {

class CPdFormat : public CBaseScanner {
 public:
  static constexpr uint64_t kSearchLimitBytes = 256000000;  // file sectors 0 to 499999
  static constexpr uint64_t kStartxrefSectors = 4;  // a "startxref" ending in these sectors is passed over
  static constexpr uint64_t kEofSearchSectors = 10;  // the sector where "trailer" ends and the 9 after it
  static constexpr uint64_t kMaxGapBytes = 512;      // white space between an "%%EOF" and an update
  static constexpr uint64_t kXrefDictionaryBytes = 1024;  // where "/XRef" is looked for after "N G obj"
  static constexpr uint64_t kLinearizedDictionaryBytes = 1024;  // where "/Linearized" and "/L" are looked for

  CPdFormat();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('%'); }

 private:
  enum class Update { kNone, kNext, kCancelled };

  FileSearchHit Find(uint64_t from, uint64_t startLimit, std::string_view pattern);
  bool BytesAt(uint64_t at, std::string_view text);
  // Is there an object header "N G obj" at `at`?
  bool ObjectHeaderAt(uint64_t at);
  // Reads decimal digits at `at` (at most 10); `at` moves past them. False when there are none.
  bool ReadNumber(uint64_t& at, uint64_t& value);
  // Moves `at` past PDF white space (not past `maxBytes` of it); false when the medium ends first.
  bool SkipWhiteSpace(uint64_t& at, uint64_t maxBytes);
  // If an update follows the "%%EOF" at `eofAt`, finds its own "%%EOF" (kNext, `nextEofAt`).
  Update FollowUpdate(uint64_t eofAt, uint64_t& nextEofAt);
  uint64_t AvailableBytes() const;
  // After the "%%EOF" at `eofAt`: follows the updates to the last "%%EOF" and sets the size. When the table
  // before it is another document's (`foreignTable`), or a linearized document's chain misses the length
  // it states, the find is marked as one whose surviving part may be followed by newer files.
  int MeasureThroughUpdates(uint64_t eofAt, bool foreignTable = false);
  // Does the "startxref" between `from` and the "%%EOF" at `eofAt` point (from this file's start) at "xref"
  // or an object of this document, or, stating 0, is the table at `xref` a linearized first page? True also
  // when there is no readable "startxref": no evidence.
  bool StartxrefPointsHome(uint64_t from, uint64_t xref, uint64_t eofAt);
  // The original length "/L" that a linearization dictionary near the start states.
  bool LinearizedLength(uint64_t& length);
  // Sets m_bStatedLength and m_ownRanges for the measured extent: the header and every stream data start
  // that begins a sector (at most kMaxOwnRanges, else no look for newer files).
  void ListOwnStreams();
  // A document without a classic table: measured from the "startxref" that points to its
  // cross-reference stream. No "startxref" begins at an offset in [skipFrom, skipTo): those bytes are not
  // searched again.
  int MeasureByStreamXref(uint64_t skipFrom = 0, uint64_t skipTo = 0);
  // The first "startxref" at an offset >= `from` outside [skipFrom, skipTo).
  FileSearchHit FindStartxref(uint64_t from, uint64_t skipFrom, uint64_t skipTo);
  // Reads "startxref" at `startxrefAt`, its offset and the "%%EOF" after it; false unless the offset points
  // back before the keyword.
  bool StartxrefTarget(uint64_t startxrefAt, uint64_t& target, uint64_t& eofAt);
};

}  // namespace kovra
