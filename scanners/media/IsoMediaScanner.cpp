#include "scanners/media/IsoMediaScanner.h"

#include <algorithm>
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

struct BrandName {
  const char* m_pszBrand;  // four characters; a trailing '*' matches any fourth character
  std::u16string_view m_strExtension;
};

// The brands that name a kind of file. Generic HEIF brands name "heif" only where no compatible brand
// names a coding.
constexpr BrandName kBrands[] = {
    {"heic", u"heic"}, {"heix", u"heic"}, {"heim", u"heic"}, {"heis", u"heic"}, {"hevc", u"heic"},
    {"hevx", u"heic"}, {"avif", u"avif"}, {"avis", u"avif"}, {"crx ", u"cr3"},  {"M4A ", u"m4a"},
    {"M4B ", u"m4a"},  {"M4P ", u"m4a"},  {"M4V ", u"m4v"},  {"M4VH", u"m4v"},  {"M4VP", u"m4v"},
    {"qt  ", u"mov"},  {"3g2*", u"3g2"},  {"3gp*", u"3gp"},  {"3gg*", u"3gp"},  {"3gr*", u"3gp"},
    {"3gs*", u"3gp"},  {"3ge*", u"3gp"},  {"isom", u"mp4"},  {"iso2", u"mp4"},  {"iso4", u"mp4"},
    {"iso5", u"mp4"},  {"iso6", u"mp4"},  {"mp41", u"mp4"},  {"mp42", u"mp4"},  {"mp71", u"mp4"},
    {"avc1", u"mp4"},  {"dash", u"mp4"},  {"MSNV", u"mp4"},  {"XAVC", u"mp4"},  {"f4v ", u"mp4"},
    {"kddi", u"3g2"},  {"KDDI", u"3g2"},
};
constexpr const char* kGenericHeif[] = {"mif1", "mif2", "msf1", "miaf"};

// Writers pad a short brand with blanks or zeros ("M4A\0"): both read as blanks.
const BrandName* Named(const uint8_t* raw) {
  uint8_t brand[4];
  for (int i = 0; i < 4; ++i) brand[i] = raw[i] ? raw[i] : ' ';
  for (const BrandName& b : kBrands)
    if (std::memcmp(brand, b.m_pszBrand, b.m_pszBrand[3] == '*' ? 3 : 4) == 0) return &b;
  return nullptr;
}

bool IsBrandLike(const uint8_t* brand) {
  uint8_t blanked[4];
  for (int i = 0; i < 4; ++i) blanked[i] = brand[i] ? brand[i] : ' ';
  return IsBoxTypeLike(blanked);
}

bool IsGenericHeif(const uint8_t* brand) {
  for (const char* g : kGenericHeif)
    if (std::memcmp(brand, g, 4) == 0) return true;
  return false;
}

}  // namespace

std::u16string_view CIsoMediaScanner::ExtensionForBrands(const uint8_t* box, size_t length) {
  const size_t boxSize = std::min<size_t>(length, LoadBE32(box));
  const uint8_t* major = box + 8;
  const bool generic = IsGenericHeif(major);
  if (!generic)
    if (const BrandName* b = Named(major)) return b->m_strExtension;
  // Compatible brands from offset 16 on: the first that names a kind (for a generic HEIF file, an image
  // coding).
  for (size_t at = 16; at + 4 <= boxSize; at += 4) {
    const BrandName* b = Named(box + at);
    if (b && (!generic || IsImageExtension(b->m_strExtension))) return b->m_strExtension;
  }
  return generic ? u"heif" : u"mp4";
}

bool CIsoMediaScanner::IsImageExtension(std::u16string_view extension) {
  return extension == u"heic" || extension == u"heif" || extension == u"avif" || extension == u"cr3";
}

int CIsoMediaScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  m_bWithoutFileType = !StartsWithFileTypeBox(sector);
  if (m_bWithoutFileType) {
    if (!IsMovieStartBox(sector + 4)) return 0;
    m_strExtension = u"mov";
  } else {
    const uint32_t size = LoadBE32(sector);
    if (size < kMinFileTypeBox || size > kMaxFileTypeBox || size % 4 != 0 || !IsBrandLike(sector + 8)) return 0;
    m_strExtension.assign(ExtensionForBrands(sector, kSectorBytes));
  }
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CIsoMediaScanner::MeasureFile(const uint8_t* sector) {
  if (m_bWithoutFileType) return MeasureWithoutFileType();
  const std::u16string extension = m_strExtension;
  const uint32_t firstBox = LoadBE32(sector);
  m_ownRanges.clear();
  m_bStatedLength = false;
  IsoBoxWalk walk = WalkBoxes(firstBox);
  if (walk.m_nStop == IsoBoxWalk::EStop::Cancelled || walk.m_nBoxes == 0) return 0;
  uint64_t end = walk.m_nEnd;
  // A motion photo: an image file with a movie appended after its last box.
  if (walk.m_nStop == IsoBoxWalk::EStop::FileType && IsImageExtension(extension)) {
    uint8_t movie[kSectorBytes] = {};
    const size_t n = size_t(std::min<uint64_t>(kSectorBytes, BytesFromFileStart() - end));
    if (n >= kMinFileTypeBox && ReadFileBytes(end, movie, n) && LoadBE32(movie) >= kMinFileTypeBox &&
        LoadBE32(movie) <= n && !IsImageExtension(ExtensionForBrands(movie, n))) {
      const IsoBoxWalk appended = WalkBoxes(end + LoadBE32(movie));
      if (appended.m_nStop == IsoBoxWalk::EStop::Cancelled) return 0;
      if (appended.m_nBoxes > 0) end = appended.m_nEnd;
    }
  }
  MarkStatedLength(firstBox, end);
  SetMeasuredSize(end, extension);
  return 1;
}

int CIsoMediaScanner::MeasureWithoutFileType() {
  // The top-level walk from the first box; the movie must hold a "moov" box that starts with its movie
  // header ("mvhd", or "cmov" when the header is compressed), so that a stray "free" or "mdat" is no find.
  const IsoBoxWalk walk = WalkBoxes(0);
  if (walk.m_nStop == IsoBoxWalk::EStop::Cancelled || walk.m_nEnd == 0) return 0;
  m_ownRanges.clear();
  m_bStatedLength = false;
  if (!HoldsMovie(0, walk.m_nEnd)) return 0;
  m_bStatedLength = RecordSampleStartsOrTrimBrokenMovie(walk.m_nEnd);
  SetMeasuredSize(walk.m_nEnd, u"mov");
  return 1;
}

}  // namespace kovra
