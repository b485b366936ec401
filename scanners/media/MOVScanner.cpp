#include "scanners/media/MOVScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {

namespace {

// The boxes a QuickTime movie without an "ftyp" box begins with.
bool IsMovieStartBox(const uint8_t* type) {
  for (const char* start : {"moov", "mdat", "wide", "free", "skip"})
    if (std::memcmp(type, start, 4) == 0) return true;
  return false;
}

}  // namespace

int CMOVScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  m_bWithoutFileType = !StartsWithFileTypeBox(sector);
  if (m_bWithoutFileType && !IsMovieStartBox(sector + 4)) return 0;
  m_strExtension = u"mov";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CMOVScanner::MeasureFile(const uint8_t* sector) {
  if (m_bWithoutFileType) return MeasureWithoutFileType();
  const uint32_t firstBox = LoadBE32(sector);
  if (firstBox == 0 || firstBox >= kFirstBoxLimit) return 0;
  uint8_t type[4];
  if (!ReadBoxType(firstBox, type) || !IsKnownBoxType(type)) return 0;
  uint64_t end = 0;
  if (!WalkBoxes(firstBox, end)) return 0;
  // The length rests on the sizes the boxes state, the media data's mostly, and the rest may have been
  // written over by newer files (a movie cut after its movie box, or one whose movie box is gone). Where
  // the movie box survived, its sample tables account for the media data; without it, only the headers.
  MarkStatedLength(firstBox, end);
  SetMeasuredSize(end, u"mov");
  return 1;
}

int CMOVScanner::MeasureWithoutFileType() {
  // The top-level walk from the first box; the movie must hold a "moov" box that starts with its movie
  // header ("mvhd", or "cmov" when the header is compressed), so that a stray "free" or "mdat" is no find.
  uint64_t end = 0;
  if (!WalkBoxes(0, end) || end == 0) return 0;
  m_ownRanges.clear();
  m_bStatedLength = false;
  const bool movie = HoldsMovie(0, end);
  if (!movie) return 0;
  m_bStatedLength = RecordSampleStarts(end);
  SetMeasuredSize(end, u"mov");
  return 1;
}

}  // namespace kovra
