#include "scanners/media/IsoBoxScanner.h"

#include <cstring>
#include <vector>

#include "scanners/media/IsoSampleTables.h"

namespace kovra {

CIsoBoxScanner::CIsoBoxScanner() { SetSignature({'f', 't', 'y', 'p'}); }

bool CIsoBoxScanner::IsKnownBoxType(const uint8_t* type) {
  static constexpr const char* kKnown[] = {"uuid", "mdat", "free", "moov", "wide", "skip"};
  for (const char* known : kKnown)
    if (std::memcmp(type, known, 4) == 0) return true;
  return false;
}

bool CIsoBoxScanner::ReadBoxType(uint64_t offset, uint8_t* type) { return ReadFileBytes(offset + 4, type, 4); }

uint64_t CIsoBoxScanner::BytesFromFileStart() const {
  const uint64_t startByte = m_nStartSector * kSectorBytes;
  const uint64_t medium = MediumBytes();
  return medium > startByte ? medium - startByte : 0;
}

bool CIsoBoxScanner::WalkBoxes(uint64_t offset, uint64_t& end) {
  const uint64_t available = BytesFromFileStart();
  for (;;) {
    if (CancelRequested()) return false;
    uint32_t size32 = 0;
    uint64_t size = 0;
    uint64_t headerLength = 8;
    if (!LoadFileBE32(offset, size32)) break;
    size = size32;
    if (size32 == 1) {
      headerLength = 16;
      if (!LoadFileBE64(offset + 8, size)) break;
    }
    // A box running to the end of the file, or one too short for its own header, gives no next box.
    if (size < headerLength) break;
    if (size >= available - offset) {
      offset = available;
      break;
    }
    offset += size;
    uint8_t type[4];
    if (!ReadBoxType(offset, type) || !IsKnownBoxType(type)) break;
  }
  end = offset;
  return true;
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
    if (!movie && isMovie && size >= 16 && ReadBoxType(offset + header, child) &&
        (std::memcmp(child, "mvhd", 4) == 0 || std::memcmp(child, "cmov", 4) == 0)) {
      movie = true;
      m_nMovieAt = offset;
      m_nMovieBytes = size;
    }
    const bool whole = isMovie || std::memcmp(type, "uuid", 4) == 0;
    m_ownRanges.emplace_back(offset, whole ? offset + size : offset + header);
    if (size > end - offset) break;
    offset += size;
  }
  return movie;
}

void CIsoBoxScanner::MarkStatedLength(uint64_t firstBox, uint64_t end) {
  m_ownRanges.assign(1, {0, firstBox});
  m_bStatedLength = !HoldsMovie(firstBox, end) || RecordSampleStarts(end);
}

bool CIsoBoxScanner::RecordSampleStarts(uint64_t end) {
  if (m_nMovieBytes < 16 || m_nMovieBytes > kMaxMovieBoxBytes) return false;
  std::vector<uint8_t> movie(static_cast<size_t>(m_nMovieBytes));
  if (!ReadFileBytes(m_nMovieAt, movie.data(), movie.size())) return false;
  const ByteView box(movie.data(), movie.size());
  const uint64_t header = *box.BE32(0) == 1 ? 16 : 8;
  std::vector<uint64_t> starts;
  SampleStartLimits limits;
  limits.m_nMaxStarts = kMaxOwnRanges;
  if (!CollectAlignedSampleStarts(box.Sub(header, movie.size() - header), end, kSectorBytes, starts, limits))
    return false;
  for (uint64_t start : starts) m_ownRanges.emplace_back(start, start + 1);
  return true;
}

}  // namespace kovra
