#include "scanners/media/IsoBoxScanner.h"

#include <cstring>
#include <vector>

#include "core/bytes/Endian.h"
#include "scanners/media/IsoSampleTables.h"

namespace kovra {
namespace {

// Box types that files put at top level: such a box may be of any size and run past the end of the medium
// (the file was cut there). A box of any other type (a maker's metadata) counts only up to
// kMaxOtherBoxBytes and where it ends on the medium: bytes after a file's end that happen to read as a box
// header would otherwise stretch it over whatever follows.
bool IsTopLevelBoxType(const uint8_t* type) {
  static constexpr const char* kTypes[] = {"mdat", "moov", "free", "skip", "wide", "uuid", "meta",
                                           "moof", "mfra", "udta", "mpvd", "pnot", "junk", "PICT",
                                           "sidx", "styp", "emsg", "pdin", "prft", "ssix", "idat"};
  for (const char* known : kTypes)
    if (std::memcmp(type, known, 4) == 0) return true;
  return false;
}

constexpr uint64_t kMaxOtherBoxBytes = uint64_t(1) << 20;

// Boxes of a movie box that hold only boxes.
bool IsContainerBox(const uint8_t* type) {
  for (const char* container : {"moov", "trak", "mdia", "minf", "stbl", "dinf", "edts", "tref", "mvex"})
    if (std::memcmp(type, container, 4) == 0) return true;
  return false;
}

// Four printable characters, or the copyright sign that begins QuickTime's text items.
bool IsAnyBoxType(const uint8_t* type) {
  for (int i = 0; i < 4; ++i)
    if ((type[i] < 0x20 || type[i] > 0x7E) && type[i] != 0xA9) return false;
  return true;
}

// Do the children of `parent` (a box payload at file offset `at0`) fill it box by box, each of a type of
// printable characters and a size that fits, down through the container boxes? A QuickTime list may end
// with a 32-bit zero. Records every box header met in `headers`; `budget` bounds the boxes looked at.
bool FillsBoxByBox(ByteView parent, uint64_t at0, int depth, uint64_t& budget,
                   std::vector<std::pair<uint64_t, uint64_t>>& headers) {
  for (uint64_t at = 0; at < parent.size();) {
    if (budget == 0 || depth > 16) return false;
    --budget;
    const uint64_t left = parent.size() - at;
    if (left < 8) return left == 4 && *parent.BE32(at) == 0;
    uint64_t size = *parent.BE32(at), header = 8;
    if (size == 1) {
      if (left < 16) return false;
      size = *parent.BE64(at + 8);
      header = 16;
    } else if (size == 0) {
      size = left;
    }
    const uint8_t* type = parent.data() + at + 4;
    if (size < header || size > left || !IsAnyBoxType(type)) return false;
    headers.emplace_back(at0 + at, at0 + at + header);
    if (IsContainerBox(type) &&
        !FillsBoxByBox(parent.Sub(at + header, size - header), at0 + at + header, depth + 1, budget, headers))
      return false;
    at += size;
  }
  return true;
}

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool IsBoxTypeLike(const uint8_t* type) {
  if (!IsAlnum(type[0])) return false;
  for (int i = 1; i < 4; ++i)
    if (!IsAlnum(type[i]) && type[i] != ' ') return false;
  return true;
}

IsoBoxWalk WalkTopLevelBoxes(const FileBytesReader& read, uint64_t offset, uint64_t available,
                             const std::function<bool()>& cancelled) {
  IsoBoxWalk walk;
  for (;;) {
    walk.m_nEnd = offset;
    if (cancelled && cancelled()) {
      walk.m_nStop = IsoBoxWalk::EStop::Cancelled;
      return walk;
    }
    uint8_t head[16];
    if (offset >= available || available - offset < 8 || !read(offset, head, 8)) return walk;
    const uint8_t* type = head + 4;
    if (std::memcmp(type, "ftyp", 4) == 0) {
      walk.m_nStop = IsoBoxWalk::EStop::FileType;
      return walk;
    }
    if (!IsBoxTypeLike(type)) return walk;
    uint64_t size = LoadBE32(head);
    uint64_t header = 8;
    if (size == 1) {
      header = 16;
      if (available - offset < 16 || !read(offset + 8, head + 8, 8)) return walk;
      size = LoadBE64(head + 8);
    } else if (size == 0) {
      walk.m_nStop = IsoBoxWalk::EStop::SizeZero;
      return walk;
    }
    if (size < header) return walk;
    const bool topLevel = IsTopLevelBoxType(type);
    if (!topLevel && size > kMaxOtherBoxBytes) return walk;
    if (size > available - offset) {
      if (!topLevel) return walk;
      walk.m_nEnd = available;
      walk.m_nStop = IsoBoxWalk::EStop::PastMedium;
      ++walk.m_nBoxes;
      return walk;
    }
    offset += size;
    ++walk.m_nBoxes;
  }
}

CIsoBoxScanner::CIsoBoxScanner() { SetSignature({'f', 't', 'y', 'p'}); }

bool CIsoBoxScanner::ReadBoxType(uint64_t offset, uint8_t* type) { return ReadFileBytes(offset + 4, type, 4); }

uint64_t CIsoBoxScanner::BytesFromFileStart() const {
  const uint64_t startByte = m_nStartSector * kSectorBytes;
  const uint64_t medium = MediumBytes();
  return medium > startByte ? medium - startByte : 0;
}

IsoBoxWalk CIsoBoxScanner::WalkBoxes(uint64_t offset) {
  return WalkTopLevelBoxes([this](uint64_t at, void* out, size_t n) { return ReadFileBytes(at, out, n); }, offset,
                           BytesFromFileStart(), [this] { return CancelRequested(); });
}

bool CIsoBoxScanner::HoldsMovie(uint64_t from, uint64_t end) {
  bool movie = false;
  m_nMovieAt = m_nMovieBytes = 0;
  for (uint64_t offset = from; offset < end;) {
    if (CancelRequested()) return false;
    uint32_t size32 = 0;
    uint64_t size = 0, header = 8;
    uint8_t type[4], child[4];
    if (!LoadFileBE32(offset, size32) || !ReadBoxType(offset, type)) break;
    size = size32;
    if (size32 == 1) {
      header = 16;
      if (!LoadFileBE64(offset + 8, size)) break;
    }
    if (size < header) break;
    const bool isMovie = std::memcmp(type, "moov", 4) == 0;
    // The movie header first; a camera raw file puts its maker's "uuid" box before it.
    uint64_t first = offset + header;
    uint32_t firstSize = 0;
    if (isMovie && ReadBoxType(first, child) && std::memcmp(child, "uuid", 4) == 0 && LoadFileBE32(first, firstSize) &&
        firstSize >= 8 && firstSize <= size - header)
      first += firstSize;
    if (!movie && isMovie && size >= 16 && first - offset + 8 <= size && ReadBoxType(first, child) &&
        (std::memcmp(child, "mvhd", 4) == 0 || std::memcmp(child, "cmov", 4) == 0)) {
      movie = true;
      m_nMovieAt = offset;
      m_nMovieBytes = size;
    }
    const bool whole = isMovie || std::memcmp(type, "uuid", 4) == 0 || std::memcmp(type, "meta", 4) == 0;
    m_ownRanges.emplace_back(offset, whole ? offset + size : offset + header);
    if (size > end - offset) break;
    offset += size;
  }
  return movie;
}

void CIsoBoxScanner::MarkStatedLength(uint64_t firstBox, uint64_t end) {
  m_ownRanges.assign(1, {0, firstBox});
  m_bStatedLength = !HoldsMovie(firstBox, end) || RecordSampleStartsOrTrimBrokenMovie(end);
}

bool CIsoBoxScanner::RecordSampleStartsOrTrimBrokenMovie(uint64_t end) {
  const size_t before = m_ownRanges.size();
  if (RecordSampleStarts(end)) return true;
  m_ownRanges.resize(before);
  if (m_nMovieBytes < 16 || m_nMovieBytes > kMaxMovieBoxBytes) return false;
  std::vector<uint8_t> movie(static_cast<size_t>(m_nMovieBytes));
  if (!ReadFileBytes(m_nMovieAt, movie.data(), movie.size())) return false;
  const uint64_t header = LoadBE32(movie.data()) == 1 ? 16 : 8;
  std::vector<std::pair<uint64_t, uint64_t>> headers;
  uint64_t budget = kMaxOwnRanges;
  if (FillsBoxByBox(ByteView(movie.data() + header, movie.size() - header), m_nMovieAt + header, 0, budget, headers))
    return false;  // whole, only not to be read (compressed, fragmented, too many samples): no look
  // It did not survive: what lies inside it may be newer files. Its box headers up to the damage stay its own.
  for (auto& range : m_ownRanges)
    if (range.first == m_nMovieAt) range.second = m_nMovieAt + header;
  m_ownRanges.insert(m_ownRanges.end(), headers.begin(), headers.end());
  return true;
}

bool CIsoBoxScanner::RecordSampleStarts(uint64_t end) {
  if (m_nMovieBytes < 16 || m_nMovieBytes > kMaxMovieBoxBytes) return false;
  std::vector<uint8_t> movie(static_cast<size_t>(m_nMovieBytes));
  if (!ReadFileBytes(m_nMovieAt, movie.data(), movie.size())) return false;
  const ByteView box(movie.data(), movie.size());
  const uint64_t header = *box.BE32(0) == 1 ? 16 : 8;
  std::vector<uint64_t> starts;
  std::vector<std::pair<uint64_t, uint64_t>> metadata;
  SampleStartLimits limits;
  limits.m_nMaxStarts = kMaxOwnRanges;
  if (!CollectAlignedSampleStarts(box.Sub(header, movie.size() - header), end, kSectorBytes, starts, limits, &metadata))
    return false;
  // A metadata track's records are the movie's own: a TIFF structure (a raw file's records) or a JPEG
  // that begins a sector inside one of its chunks is no file of its own.
  uint64_t looks = 0;
  for (const auto& [first, chunkEnd] : metadata) {
    for (uint64_t at = (first + kSectorBytes - 1) / kSectorBytes * kSectorBytes; at < chunkEnd; at += kSectorBytes) {
      if (++looks > kMaxMetadataLooks || m_ownRanges.size() >= kMaxOwnRanges) return false;
      uint8_t head[4];
      if (!ReadFileBytes(at, head, sizeof head)) break;
      const bool tiff = std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0;
      const bool jpeg = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
      if (tiff || jpeg) m_ownRanges.emplace_back(at, at + 1);
    }
  }
  // A sample counts as the movie's own only where its data could be mistaken for a file of its own there:
  // a Motion-JPEG frame (FF D8 FF) or an MPEG audio frame (an 11-bit sync). Anything else found at a
  // sample's place is a newer file written over the movie.
  for (uint64_t start : starts) {
    uint8_t head[3];
    if (!ReadFileBytes(start, head, sizeof head)) continue;
    const bool jpeg = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    const bool audio = head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
    if (jpeg || audio) m_ownRanges.emplace_back(start, start + 1);
  }
  return true;
}

}  // namespace kovra
