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
  SetMeasuredSize(end, u"mov");
  return 1;
}

int CMOVScanner::MeasureWithoutFileType() {
  // The top-level walk from the first box; the movie must hold a "moov" box that starts with its movie
  // header ("mvhd", or "cmov" when the header is compressed), so that a stray "free" or "mdat" is no find.
  uint64_t end = 0;
  if (!WalkBoxes(0, end) || end == 0) return 0;
  bool movie = false;
  for (uint64_t offset = 0; offset < end && !movie;) {
    uint32_t size32 = 0;
    uint64_t size = 0, header = 8;
    uint8_t type[4], child[4];
    if (!LoadFileBE32(offset, size32) || !ReadBoxType(offset, type)) return 0;
    size = size32;
    if (size32 == 1) {
      header = 16;
      if (!LoadFileBE64(offset + 8, size)) return 0;
    }
    if (size < header) return 0;
    if (std::memcmp(type, "moov", 4) == 0 && size >= 16 && ReadBoxType(offset + header, child))
      movie = std::memcmp(child, "mvhd", 4) == 0 || std::memcmp(child, "cmov", 4) == 0;
    offset += size;
  }
  if (!movie) return 0;
  SetMeasuredSize(end, u"mov");
  return 1;
}

}  // namespace kovra
