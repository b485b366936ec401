/*
 * Claims files whose "ftyp" box carries a listed brand and measures them by their top-level boxes.
 * MatchHeader leaves the extension chosen from the brand in m_strExtension and MeasureFile picks
 * it up there, so a match on the same sector has to come first.
 */
#include "scanners/media/MPEGScanner.h"

#include <algorithm>
#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {

std::u16string_view CMPEGScanner::ExtensionForBrand(const uint8_t* sector) {
  const uint8_t* brand = sector + 8;
  auto is = [brand](const char* text, size_t n) { return std::memcmp(brand, text, n) == 0; };
  if (is("3gp5", 4) || is("isom", 4) || is("avc1", 4)) return u"mp4";
  if (is("MSNV", 4) && std::memcmp(sector + 16, "MSNV", 4) == 0) return u"mp4";
  if (is("mp42", 4)) return u"m4v";
  if (is("M4A ", 4)) return u"m4a";
  // A three-byte prefix, tested after "3gp5": "3gp4" gives "3gp", while "3gp5" has already left as
  // "mp4".
  if (is("3gp", 3)) return u"3gp";
  if (is("qt ", 3)) return u"qt";
  return {};
}

int CMPEGScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!StartsWithFileTypeBox(sector)) return 0;
  const std::u16string_view extension = ExtensionForBrand(sector);
  if (extension.empty()) return 0;
  m_strExtension.assign(extension);
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CMPEGScanner::MeasureFile(const uint8_t* sector) {
  const uint32_t firstBox = LoadBE32(sector);
  if (firstBox == 0) return 0;
  const std::u16string extension = m_strExtension;
  uint8_t type[4];
  uint64_t end = 0;
  // Reset here because the path for a lone "ftyp" box skips MarkStatedLength and would otherwise
  // keep the ranges of an earlier find.
  m_ownRanges.clear();
  m_bStatedLength = false;
  if (!ReadBoxType(firstBox, type) || !IsKnownBoxType(type)) {
    end = std::min<uint64_t>(firstBox, BytesFromFileStart());  // the "ftyp" box alone
  } else if (!WalkBoxes(firstBox, end)) {
    return 0;
  } else {
    // The walk's length rests on stated box sizes, as for "mov" finds (see CMOVScanner::MeasureFile).
    MarkStatedLength(firstBox, end);
  }
  SetMeasuredSize(end, extension);
  return 1;
}

}  // namespace kovra
