#include "scanners/image/JpegScanner.h"

#include <algorithm>
#include <cstring>

#include "core/bytes/Endian.h"
#include "scanners/media/IsoBoxScanner.h"

namespace kovra {
namespace {

constexpr size_t kNotFound = SIZE_MAX;

// The index of the first FF D9 pair wholly inside bytes[0, n), or kNotFound. Compressed image data holds
// an FF every few hundred bytes (each followed by a stuffed 00), so the pair is looked for 16 positions at
// a time rather than stopping at every FF.
size_t FindEndOfImage(const uint8_t* bytes, size_t n) {
  typedef uint8_t Lanes __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 17 <= n; i += 16) {
    Lanes a, b;
    std::memcpy(&a, bytes + i, 16);
    std::memcpy(&b, bytes + i + 1, 16);
    const Lanes hit = (a == 0xFF) & (b == 0xD9);
    uint64_t halves[2];
    std::memcpy(halves, &hit, 16);
    if (halves[0] | halves[1]) break;
  }
  for (; i + 1 < n; ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9) return i;
  return kNotFound;
}

}  // namespace

CJpegScanner::CJpegScanner() { SetSignature({0xFF, 0xD8, 0xFF}); }

bool CJpegScanner::IsAcceptedMarker(uint16_t marker) {
  static constexpr uint16_t kAccepted[] = {
      0xFFD8, 0xFFE0, 0xFFDB, 0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE5, 0xFFE6, 0xFFE7,
      0xFFC0, 0xFFC2, 0xFFC4, 0xFFDD, 0xFFEF, 0xFFD0, 0xFFD1, 0xFFD2, 0xFFD3, 0xFFD4,
      0xFFD5, 0xFFD6, 0xFFD7, 0xFFDA, 0xFFD9, 0xFFED, 0xFFEE, 0xFFFE, 0xFFEC};
  return std::find(std::begin(kAccepted), std::end(kAccepted), marker) != std::end(kAccepted);
}

int CJpegScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (sector[3] != 0xE0 && sector[3] != 0xE1) return 0;
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CJpegScanner::MeasureFile(const uint8_t*) {
  // Header walk: every marker, with or without a length in the standard, is taken as followed by one.
  uint64_t offset = 2;
  for (;;) {
    if (CancelRequested()) return 0;
    uint16_t marker = 0, length = 0;
    if (!LoadFileBE16(offset, marker) || !IsAcceptedMarker(marker)) return 0;
    if (!LoadFileBE16(offset + 2, length)) return 0;
    offset += 2 + uint64_t(length);
    if (marker == 0xFFDA) break;
  }

  // End search from the first byte of the compressed data (`offset`): the first FF D9 at or after it ends
  // the file, which then holds every byte up to and including the D9. Bytes before the compressed data,
  // such as an Exif thumbnail's own end marker in the same sector, are never looked at. Sectors are read
  // a block at a time; a block that cannot be read is retried sector by sector, and an unreadable sector
  // breaks the byte stream. At most kEndSearchLimit sectors are searched.
  const uint64_t first = m_nStartSector + offset / kSectorBytes;
  const uint64_t limit = std::min(MediumSectors(), first + kEndSearchLimit);
  uint64_t sector = first;
  size_t skip = size_t(offset % kSectorBytes);  // bytes of the first sector before the compressed data
  bool previousEndsWithFF = false;
  bool found = false;
  uint64_t endByte = 0;  // file offset of the D9 that ends the file
  while (sector < limit && !found) {
    if (CancelRequested()) return 0;
    const uint64_t count = std::min<uint64_t>(kBlockSectors, limit - sector);
    const size_t bytes = size_t(count * kSectorBytes);
    size_t got = 0;
    const uint8_t* base = m_pStorage->MapBytes(sector * kSectorBytes, bytes, got);
    if (!base || got == 0) {
      // Unreadable: one sector at a time through this block, each failure breaking the stream.
      if (!ReadSector(sector, m_block.data())) {
        previousEndsWithFF = false;
        skip = 0;
        ++sector;
        continue;
      }
      base = m_block.data();
      got = kSectorBytes;
    }
    const size_t usable = std::min(bytes, ((got + kSectorBytes - 1) / kSectorBytes) * kSectorBytes);
    if (got < usable) {  // a last partial sector of the medium: the rest reads as zeros
      std::memcpy(m_block.data(), base, got);
      std::memset(m_block.data() + got, 0, usable - got);
      base = m_block.data();
    }
    const uint64_t blockOffset = (sector - m_nStartSector) * kSectorBytes;  // file offset of base[0]
    if (skip < usable) {
      if (previousEndsWithFF && skip == 0 && base[0] == 0xD9) {
        found = true;
        endByte = blockOffset;
        break;
      }
      const size_t at = FindEndOfImage(base + skip, usable - skip);
      if (at != kNotFound) {
        found = true;
        endByte = blockOffset + skip + at + 1;
        break;
      }
      previousEndsWithFF = base[usable - 1] == 0xFF;
    }
    skip = 0;
    sector += usable / kSectorBytes;
  }
  if (!found) return 0;

  // A motion photo: a movie appended right after the end marker (a MicroVideo or MotionPhoto trailer) is
  // part of the file.
  const uint64_t photoEnd = endByte + 1;
  const uint64_t fileEnd = AppendedMovieEnd(photoEnd);
  if (fileEnd == 0) return 0;  // cancelled
  SetCappedSize(fileEnd, kSizeCap, kSizeCapSectors, u"jpeg");
  // The end search runs on through whatever was written over a photo cut short, up to the next end marker.
  // Bytes that cannot stand in compressed data show that: the files from the start of the compressed
  // data on are then looked at as newer ones. The marker segments before it (an Exif thumbnail among
  // them) stay the photo's own.
  // A movie appended to a whole photo is taken with it as one file: the photo's own bytes (its Exif and
  // XMP segments may hold what reads as another photo's start) would otherwise count as newer files.
  m_bStatedLength = FirstForeignMarker(offset, endByte) < endByte;
  m_ownRanges.assign(1, {0, offset});
  return 1;
}

uint64_t CJpegScanner::AppendedMovieEnd(uint64_t photoEnd) {
  uint8_t head[12];
  if (!ReadFileBytes(photoEnd, head, sizeof head) || std::memcmp(head + 4, "ftyp", 4) != 0) return photoEnd;
  const uint32_t fileType = LoadBE32(head);
  if (fileType < 16 || fileType > 4096 || !IsBoxTypeLike(head + 8)) return photoEnd;
  const uint64_t medium = MediumBytes(), start = m_nStartSector * kSectorBytes;
  const uint64_t available = medium > start ? medium - start : 0;
  const IsoBoxWalk walk = WalkTopLevelBoxes(
      [this](uint64_t at, void* out, size_t n) { return ReadFileBytes(at, out, n); }, photoEnd + fileType,
      available, [this] { return CancelRequested(); });
  if (walk.m_nStop == IsoBoxWalk::EStop::Cancelled) return 0;
  return walk.m_nBoxes > 0 ? walk.m_nEnd : photoEnd;
}

uint64_t CJpegScanner::FirstForeignMarker(uint64_t from, uint64_t end) {
  uint64_t blockStart = 0;
  size_t blockLength = 0;
  // Makes the block hold file offset `o` (< end).
  auto cover = [&](uint64_t o) {
    if (o >= blockStart && o < blockStart + blockLength) return true;
    blockStart = o;
    blockLength = size_t(std::min<uint64_t>(m_block.size(), end - o));
    if (ReadFileBytes(o, m_block.data(), blockLength)) return true;
    blockLength = 0;
    return false;
  };
  uint64_t p = from;
  while (p + 1 < end) {
    if (CancelRequested() || !cover(p)) return end;
    const uint8_t* block = m_block.data();
    const void* ff = std::memchr(block + (p - blockStart), 0xFF, blockLength - size_t(p - blockStart));
    if (!ff) {
      p = blockStart + blockLength;
      continue;
    }
    p = blockStart + uint64_t(static_cast<const uint8_t*>(ff) - block);
    if (p + 1 >= end || !cover(p + 1)) return end;
    const uint8_t next = m_block[size_t(p + 1 - blockStart)];
    // A stuffed zero, a restart marker, a fill byte before a marker, or a marker without a segment.
    if (next == 0x00 || next == 0xFF || next == 0x01 || (next >= 0xD0 && next <= 0xD7)) {
      p += next == 0xFF ? 1 : 2;
      continue;
    }
    // Between the scans of a progressive photo only tables, a restart interval, a comment and the next
    // scan header stand; a table, interval or comment is followed by the next marker.
    if (next != 0xC4 && next != 0xCC && next != 0xDA && next != 0xDB && next != 0xDD && next != 0xFE) return p;
    uint8_t length[2];
    if (p + 3 >= end || !ReadFileBytes(p + 2, length, 2)) return end;
    const uint64_t segment = uint64_t(length[0]) << 8 | length[1];
    if (segment < 2) return p;
    if (next != 0xDA) {
      uint8_t after = 0;
      if (p + 2 + segment < end && (!LoadFileU8(p + 2 + segment, after) || after != 0xFF)) return p;
    }
    p += 2 + segment;
  }
  return end;
}

}  // namespace kovra
