/*
 * Recognises a JPEG XL container by its first two boxes, then measures it by stepping from one box
 * header to the next until a box does not belong. The match needs only the sector in memory, while
 * the measurement reads later boxes through file offsets and succeeds only once the codestream is
 * known to be complete.
 */
#include "scanners/image/JxlScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {
namespace {

constexpr uint8_t kSignatureBox[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

enum class Box { kNone, kCodestream, kLastPart, kMetadata };

// A second signature box or "ftyp" gives kNone, so the walk stops where another container directly
// follows this one.
Box KindOf(const uint8_t* type) {
  if (std::memcmp(type, "jxlc", 4) == 0) return Box::kCodestream;
  if (std::memcmp(type, "jxlp", 4) == 0) return Box::kCodestream;
  for (const char* metadata : {"jbrd", "Exif", "xml ", "jumb", "brob", "jxli", "jxll", "free", "skip"})
    if (std::memcmp(type, metadata, 4) == 0) return Box::kMetadata;
  return Box::kNone;
}

}  // namespace

CJxlScanner::CJxlScanner() { SetSignature({0, 0, 0, 0x0C, 'J', 'X', 'L', ' '}); }

int CJxlScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (std::memcmp(sector, kSignatureBox, sizeof kSignatureBox) != 0) return 0;
  const uint8_t* ftyp = sector + kSignatureBoxBytes;
  if (std::memcmp(ftyp + 4, "ftyp", 4) != 0 || std::memcmp(ftyp + 8, "jxl ", 4) != 0) return 0;
  LocateHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CJxlScanner::MeasureFile(const uint8_t* sector) {
  const uint64_t ftypBytes = LoadBE32(sector + kSignatureBoxBytes);
  if (ftypBytes < 16 || ftypBytes > kSectorBytes) return 0;
  uint64_t offset = kSignatureBoxBytes + ftypBytes;
  m_ownRanges.assign(1, {0, offset});
  bool codestream = false;  // a whole codestream box, or the last part, was met
  for (int k = 0; k < kMaxBoxes; ++k) {
    uint8_t head[16];
    // A failed read ends the walk, not the measurement: the boxes already passed still count.
    if (!ReadFileBytes(offset, head, 8)) break;
    const Box kind = KindOf(head + 4);
    if (kind == Box::kNone) break;
    uint64_t size = LoadBE32(head);
    uint64_t headerBytes = 8;
    if (size == 1) {
      if (!LoadFileBE64(offset + 8, size)) break;
      headerBytes = 16;
    }
    // A box that runs to the end of the file (size 0) states no length; so does a box too short for its
    // header.
    if (size < headerBytes || size > (uint64_t(1) << 56)) break;
    if (std::memcmp(head + 4, "jxlc", 4) == 0) codestream = true;
    if (std::memcmp(head + 4, "jxlp", 4) == 0) {
      uint32_t index = 0;
      if (size < headerBytes + 4 || !LoadFileBE32(offset + headerBytes, index)) break;
      // The top bit marks the last part: 0x80000002 is part 2 and the last. The walk continues,
      // since metadata may follow.
      if (index & 0x80000000u) codestream = true;
    }
    // A "jxlc" box at 32 with size 1000 adds {32, 40}, and the next box is read at 1032.
    m_ownRanges.emplace_back(offset, kind == Box::kMetadata ? offset + size : offset + headerBytes);
    offset += size;
  }
  if (!codestream) return 0;
  SetMeasuredSize(offset, u"jxl");
  m_bStatedLength = true;
  m_nStatedFrom = 0;
  return 1;
}

}  // namespace kovra
