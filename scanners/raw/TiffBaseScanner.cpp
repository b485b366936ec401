#include "scanners/raw/TiffBaseScanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bytes/Endian.h"

namespace kovra {
namespace {

constexpr uint32_t Chars4(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
constexpr uint16_t Chars2(const char (&s)[3]) { return uint16_t((uint8_t(s[0]) << 8) | uint8_t(s[1])); }

bool IsPositionTag(uint16_t tag) {
  return tag == CTiffBaseScanner::kTagStripOffsets || tag == CTiffBaseScanner::kTagTileOffsets ||
         tag == CTiffBaseScanner::kTagJpegInterchangeFormat;
}
bool IsLengthTag(uint16_t tag) {
  return tag == CTiffBaseScanner::kTagStripByteCounts || tag == CTiffBaseScanner::kTagTileByteCounts ||
         tag == CTiffBaseScanner::kTagJpegInterchangeFormatLength;
}
// Tags whose elements are single bytes (ASCII text or BYTE arrays).
bool IsTextOrByteTag(uint16_t tag) {
  return tag == CTiffBaseScanner::kTagImageDescription || tag == CTiffBaseScanner::kTagMake ||
         tag == CTiffBaseScanner::kTagModel || tag == CTiffBaseScanner::kTagDngVersion ||
         tag == CTiffBaseScanner::kTagDngBackwardVersion || tag == CTiffBaseScanner::kTagUniqueCameraModel;
}
bool IsDngTag(uint16_t tag) {
  return tag == CTiffBaseScanner::kTagDngVersion || tag == CTiffBaseScanner::kTagDngBackwardVersion ||
         tag == CTiffBaseScanner::kTagUniqueCameraModel || tag == CTiffBaseScanner::kTagColorMatrix1;
}

// Bytes of one value of a field type; 0 for types this walker does not know.
uint32_t TypeBytes(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                   // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONALs, DOUBLE, LONG8, SLONG8, IFD8
    default: return 0;
  }
}

uint64_t DecodeValue(const uint8_t* b, uint32_t size, bool le) {
  switch (size) {
    case 1: return b[0];
    case 2: return le ? LoadLE16(b) : LoadBE16(b);
    case 4: return le ? LoadLE32(b) : LoadBE32(b);
    default: return le ? LoadLE64(b) : LoadBE64(b);
  }
}

constexpr uint16_t kTagRawDataOffset = 280;  // Panasonic files: where the raw data begins
constexpr uint16_t kTagGpsIfd = 34853;
constexpr uint16_t kTagMakerNote = 37500;
constexpr uint16_t kTagInteropIfd = 40965;
constexpr uint32_t kMaxReachEntries = 1000;  // an IFD with more entries is taken as damaged
constexpr uint32_t kMaxLinkedIfds = 64;      // IFD pointers followed per entry

}  // namespace

CTiffBaseScanner::CTiffBaseScanner() {
  SetSignature({0x4D, 0x4D});
  m_pAltSignature = std::make_unique<ScanSignature>();
  m_pAltSignature->m_bytes = {0x49, 0x49};
}

bool CTiffBaseScanner::DetectByteOrder(const uint8_t* sector) {
  if (SectorStartsWithSignature(sector)) {
    m_bLittleEndian = 0;
    return true;
  }
  if (sector[0] == m_pAltSignature->m_bytes[0] && sector[1] == m_pAltSignature->m_bytes[1]) {
    m_bLittleEndian = 1;
    return true;
  }
  return false;
}

uint16_t CTiffBaseScanner::ReadShortAt(uint64_t offset, bool littleEndian) {
  uint16_t v = 0;
  if (!(littleEndian ? LoadFileLE16(offset, v) : LoadFileBE16(offset, v))) return 0;
  return v;
}

uint32_t CTiffBaseScanner::ReadLongAt(uint64_t offset, bool littleEndian) {
  uint32_t v = 0;
  if (!(littleEndian ? LoadFileLE32(offset, v) : LoadFileBE32(offset, v))) return 0;
  return v;
}

bool CTiffBaseScanner::IsWalkedTag(uint16_t tag) {
  switch (tag) {
    case kTagImageDescription:
    case kTagMake:
    case kTagModel:
    case kTagStripOffsets:
    case kTagStripByteCounts:
    case kTagTileOffsets:
    case kTagTileByteCounts:
    case kTagSubIfds:
    case kTagJpegInterchangeFormat:
    case kTagJpegInterchangeFormatLength:
    case kTagExifIfd:
    case kTagDngVersion:
    case kTagDngBackwardVersion:
    case kTagUniqueCameraModel:
    case kTagColorMatrix1:
      return true;
    default:
      return false;
  }
}

bool CTiffBaseScanner::KindIs(std::initializer_list<std::u16string_view> kinds) const {
  return std::find(kinds.begin(), kinds.end(), std::u16string_view(m_strExtension)) != kinds.end();
}

void CTiffBaseScanner::BeginWalk() {
  ResetWalkFields();
  m_walkedIfds.clear();
  m_nIfdWalks = 0;
  m_nDepth = 0;
}

void CTiffBaseScanner::ResetWalkFields() {
  m_nImageDataPos = 0;
  m_nImageDataLength = 0;
  m_nSubIfdOffset = 0;
  m_nExifIfdOffset = 0;
  m_nSubIfdCount = 0;
}

bool CTiffBaseScanner::TakeWalkBudget() {
  if (m_nIfdWalks >= kMaxIfdWalks) return false;
  ++m_nIfdWalks;
  return true;
}

int CTiffBaseScanner::WalkIfd(uint64_t ifdOffset) {
  // Every call and every link followed costs one unit of the walk's budget, also when it leads nowhere,
  // so a damaged sub-IFD array of billions of elements ends early as well.
  if (!TakeWalkBudget()) return 1;
  if (m_nDepth >= kMaxIfdDepth) return 1;
  ++m_nDepth;
  // The chain of next-IFD links is followed in a loop, not by recursion, so a long chain costs no stack.
  // The first IFD's result is the walk's result; a later IFD only ends the chain.
  int result = 1;
  bool first = true;
  for (;;) {
    if (!first && !TakeWalkBudget()) break;
    if (ifdOffset >= (uint64_t(1) << 32) || ifdOffset > kMaxIfdOffset) break;
    if (!m_walkedIfds.insert(ifdOffset).second) break;
    uint32_t next = 0;
    const IfdResult r = WalkOneIfd(ifdOffset, next);
    if (r == IfdResult::Reject) {
      if (first) result = 0;
      break;
    }
    if (r == IfdResult::Ended) break;
    if (next == 0 || KindIs({u"arw", u"sr2", u"NEF"})) break;
    ifdOffset = next;
    first = false;
  }
  --m_nDepth;
  return result;
}

CTiffBaseScanner::IfdResult CTiffBaseScanner::WalkOneIfd(uint64_t f, uint32_t& next) {
  const bool le = m_bLittleEndian != 0;
  const uint32_t n = ReadShortAt(f, le);
  const uint64_t end = f + 2 + 12 * uint64_t(n);
  if (end > m_nFileSize) m_nFileSize = end;
  if (uint32_t(12 * n - 24) > 1000) {  // unless 2 <= n <= 85
    m_nEndSector = m_nStartSector + 1;
    return IfdResult::Reject;
  }

  uint32_t dngTags = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (CancelRequested()) return IfdResult::Reject;
    const uint64_t p = f + 2 + 12 * uint64_t(k);
    const uint16_t tag = ReadShortAt(p, le);
    const uint32_t count = ReadLongAt(p + 4, le);
    const uint32_t value = ReadLongAt(p + 8, le);

    // DNG tags make a DNG whatever maker's name it carries (a converted Nikon file, a phone's own).
    if (IsDngTag(tag) && ++dngTags >= 2 && KindIs({u"PEF", u"Richo", u"NEF", u"arw", u"sr2", u"MEF", u"3fr", u"tiff"})) {
      m_strExtension = u"DNG";
      m_nImageDataPos = 0;
      m_nImageDataLength = 0;
      dngTags = 0;
    }
    if (!IsWalkedTag(tag)) continue;

    if (IsPositionTag(tag) || IsLengthTag(tag)) {
      if (TakeImageData(tag, count, value) == IfdResult::Ended) return IfdResult::Ended;
    } else if (tag == kTagMake) {
      if (KindIs({u"tiff"})) IdentifyMaker(value);
    } else if (tag == kTagModel) {
      // The model name DSLR-A100 has "A100" at its sixth character.
      if (KindIs({u"arw"}) && ReadLongAt(uint64_t(value) + 5, false) == Chars4("A100")) m_strExtension = u"sony100";
    } else if (tag == kTagSubIfds) {
      m_nSubIfdOffset = value;
      m_nSubIfdCount = count;
      if (KindIs({u"sr2", u"arw", u"NEF", u"MEF"})) {
        m_nImageDataPos = 0;
        m_nImageDataLength = 0;
      }
    } else if (tag == kTagExifIfd) {
      m_nExifIfdOffset = KindIs({u"sony100", u"MEF"}) ? 0 : value;
    }

    // For these kinds a walked tag's value field, an offset or a count, may stretch the file. Text and
    // byte tags whose data fits in the field (4 bytes or fewer) hold the data itself there, which is no
    // position in the file: "\214\0" as a Make, or version bytes 01 01 00 00 read big-endian, would stretch
    // the file to gigabytes and make the scan skip them.
    const bool dataInField = IsTextOrByteTag(tag) && count <= 4;
    if (KindIs({u"3fr", u"tiff"}) && !dataInField && value > m_nFileSize) m_nFileSize = value;
  }
  next = ReadLongAt(end, le);

  // Sub-walks, the lower offset first (Exif first on a tie); each is tested just before its turn.
  auto exifWalk = [this] {
    if (m_nExifIfdOffset != 0 && !KindIs({u"arw", u"sr2", u"NEF"})) WalkExifIfd(m_nExifIfdOffset);
  };
  auto subWalk = [this] {
    if (m_nSubIfdOffset != 0) WalkSubIfds(m_nSubIfdOffset, m_nSubIfdCount);
  };
  if (m_nExifIfdOffset <= m_nSubIfdOffset) {
    exifWalk();
    subWalk();
  } else {
    subWalk();
    exifWalk();
  }
  return IfdResult::GoOn;
}

CTiffBaseScanner::IfdResult CTiffBaseScanner::TakeImageData(uint16_t tag, uint32_t count, uint32_t value) {
  if (count == 0) return IfdResult::GoOn;
  const bool inA = KindIs({u"sr2", u"arw", u"3fr", u"DNG", u"NEF"});
  const bool inB = KindIs({u"sr2", u"arw", u"3fr", u"NEF"});
  const bool isDng = KindIs({u"DNG"});
  const bool isOrf = KindIs({u"orf"});

  if (count == 1) {
    if (IsPositionTag(tag)) {
      m_nImageDataPos = (tag == kTagJpegInterchangeFormat && !inA) ? 0 : value;
      return IfdResult::GoOn;
    }
    m_nImageDataLength = (tag == kTagJpegInterchangeFormatLength && !inB) ? 0 : value;
    if (isOrf) return IfdResult::Ended;
    if (m_nImageDataPos + m_nImageDataLength > m_nFileSize || isDng)
      m_nFileSize = m_nImageDataPos + m_nImageDataLength;
    return IfdResult::GoOn;
  }

  // An array of `count` 32-bit elements at `value`, in the file's byte order (big-endian files too); only
  // the last element is kept, so only the last one is read.
  const uint32_t last = ReadLongAt(uint64_t(value) + 4 * (uint64_t(count) - 1), m_bLittleEndian != 0);
  if (IsPositionTag(tag)) {
    m_nImageDataPos = last;
    return IfdResult::GoOn;
  }
  m_nImageDataLength = last;
  if (m_nImageDataPos + m_nImageDataLength > m_nFileSize || isDng)
    m_nFileSize = m_nImageDataPos + m_nImageDataLength;
  if (isOrf) return IfdResult::Ended;
  if (inB) {
    m_nFileSize = m_nImageDataPos + m_nImageDataLength;
    return IfdResult::Ended;
  }
  return IfdResult::GoOn;
}

uint64_t CTiffBaseScanner::FurthestReference(uint64_t firstIfd) {
  m_reachedIfds.clear();
  m_nReachWalks = 0;
  m_nReachElements = 0;
  m_ownRanges.clear();
  m_bStatedLength = true;
  m_bOwnRangesOff = false;
  uint64_t furthest = 8;  // the header
  ReachIfd(firstIfd, 0, furthest);
  // Writers that align their data to 4 bytes end the file with the zeros that pad its last value.
  uint8_t pad[3] = {1, 1, 1};
  const size_t padBytes = size_t((4 - furthest % 4) % 4);
  if (padBytes && ReadFileBytes(furthest, pad, padBytes) && std::all_of(pad, pad + padBytes, [](uint8_t b) { return b == 0; }))
    furthest += padBytes;
  return furthest;
}

uint64_t CTiffBaseScanner::EntryValuesAt(uint64_t entry, uint16_t type, uint32_t count) {
  return uint64_t(TypeBytes(type)) * count <= 4 ? entry + 8 : ReadLongAt(entry + 8, m_bLittleEndian != 0);
}

uint64_t CTiffBaseScanner::EntryElement(uint64_t entry, uint16_t type, uint32_t count, uint64_t index) {
  const uint32_t size = TypeBytes(type);
  uint8_t b[8] = {};
  if (size == 0 || index >= count || !ReadFileBytes(EntryValuesAt(entry, type, count) + index * size, b, size)) return 0;
  return DecodeValue(b, size, m_bLittleEndian != 0);
}

void CTiffBaseScanner::AddOwnRange(uint64_t first, uint64_t end) {
  if (!m_bStatedLength || m_bOwnRangesOff) return;
  if (m_ownRanges.size() >= kMaxOwnRanges) {
    // Too many pieces to tell apart: no search for files written over this one.
    m_bStatedLength = false;
    m_ownRanges.clear();
    return;
  }
  m_ownRanges.emplace_back(first, end);
}

bool CTiffBaseScanner::AddMakerNotePieces(uint64_t at, uint64_t bytes) {
  const bool le = m_bLittleEndian != 0;
  const uint64_t end = at + bytes;
  uint64_t ifd = at;
  uint8_t head[12] = {};
  if (ReadFileBytes(at, head, sizeof head) &&
      (std::memcmp(head, "SONY DSC \0\0\0", 12) == 0 || std::memcmp(head, "SONY CAM \0\0\0", 12) == 0))
    ifd = at + 12;
  const uint32_t n = ReadShortAt(ifd, le);
  const uint64_t ifdEnd = ifd + 2 + 12 * uint64_t(n);
  if (n == 0 || n > kMaxReachEntries || ifdEnd > end || !FileOffsetOnMedium(ifdEnd - 1)) return false;
  std::vector<std::pair<uint64_t, uint64_t>> pieces{{at, ifdEnd}};
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t p = ifd + 2 + 12 * uint64_t(k);
    const uint16_t type = ReadShortAt(p + 2, le);
    if (type < 1 || type > kMaxKnownType) return false;
    const uint64_t valueBytes = uint64_t(TypeBytes(type)) * ReadLongAt(p + 4, le);
    if (valueBytes <= 4) continue;
    const uint64_t value = ReadLongAt(p + 8, le);
    if (value < ifdEnd || value > end || valueBytes > end - value) return false;
    pieces.emplace_back(value, value + valueBytes);
  }
  std::sort(pieces.begin(), pieces.end());
  for (size_t k = 1; k < pieces.size(); ++k)
    if (pieces[k].first < pieces[k - 1].second) return false;
  // The note piece by piece; what lies between its values stays its own too.
  uint64_t covered = at;
  for (const auto& piece : pieces) {
    if (piece.first > covered) AddOwnRange(covered, piece.first);
    AddOwnRange(piece.first, piece.second);
    covered = piece.second;
  }
  if (covered < end) AddOwnRange(covered, end);
  return true;
}

void CTiffBaseScanner::ReachPairs(uint64_t posEntry, uint64_t lenEntry, bool jpeg, uint64_t& furthest) {
  const bool le = m_bLittleEndian != 0;
  const uint16_t posType = ReadShortAt(posEntry + 2, le), lenType = ReadShortAt(lenEntry + 2, le);
  const uint32_t posCount = ReadLongAt(posEntry + 4, le), lenCount = ReadLongAt(lenEntry + 4, le);
  const uint32_t posSize = TypeBytes(posType), lenSize = TypeBytes(lenType);
  if (posSize == 0 || lenSize == 0) return;
  const uint64_t posAt = EntryValuesAt(posEntry, posType, posCount);
  const uint64_t lenAt = EntryValuesAt(lenEntry, lenType, lenCount);
  const uint64_t n = std::min(posCount, lenCount);
  // Both arrays a block of elements at a time.
  constexpr uint64_t kBlock = 128;
  uint8_t positions[kBlock * 8], lengths[kBlock * 8];
  for (uint64_t i = 0; i < n && m_nReachElements < kMaxReferenceElements; i += kBlock) {
    if (CancelRequested()) return;
    const uint64_t m = std::min(kBlock, n - i);
    m_nReachElements += m;
    if (!ReadFileBytes(posAt + i * posSize, positions, size_t(m * posSize)) ||
        !ReadFileBytes(lenAt + i * lenSize, lengths, size_t(m * lenSize)))
      return;
    for (uint64_t j = 0; j < m; ++j) {
      const uint64_t pos = DecodeValue(positions + j * posSize, posSize, le);
      if (pos == 0 || !FileOffsetOnMedium(pos)) continue;
      furthest = std::max(furthest, pos + DecodeValue(lengths + j * lenSize, lenSize, le));
      // A preview is the file's own where a JPEG really begins there; what else stands there was written
      // over it.
      uint8_t soi[3] = {};
      if (!jpeg || (ReadFileBytes(pos, soi, sizeof soi) && soi[0] == 0xFF && soi[1] == 0xD8 && soi[2] == 0xFF))
        AddOwnRange(pos, pos + 1);
    }
  }
}

void CTiffBaseScanner::ReachIfd(uint64_t f, int depth, uint64_t& furthest) {
  const bool le = m_bLittleEndian != 0;
  if (depth >= kMaxIfdDepth) return;
  // The chain of next links in a loop; pointers to other IFDs one level down.
  while (f != 0 && m_nReachWalks < kMaxIfdWalks) {
    ++m_nReachWalks;
    if (f > kMaxIfdOffset || !FileOffsetOnMedium(f) || !m_reachedIfds.insert(f).second) return;
    if (CancelRequested()) return;
    const uint32_t n = ReadShortAt(f, le);
    if (n == 0 || n > kMaxReachEntries) return;
    const uint64_t end = f + 2 + 12 * uint64_t(n);
    furthest = std::max(furthest, end + 4);
    // An IFD with an entry of no known type is what the medium holds where the file's IFD was (the file
    // written over): it is still walked for the length, but nothing it points to counts as the file's own.
    bool sound = true;
    for (uint32_t k = 0; k < n && sound; ++k) {
      const uint16_t type = ReadShortAt(f + 2 + 12 * uint64_t(k) + 2, le);
      sound = type >= 1 && type <= kMaxKnownType;
    }
    const bool ownBefore = m_bOwnRangesOff;
    m_bOwnRangesOff = ownBefore || !sound;
    AddOwnRange(f, end + 4);

    uint64_t pairs[4][2] = {};  // entry offsets of the strip, tile and JPEG pairs and the raw data offset
    std::vector<uint64_t> links;
    for (uint32_t k = 0; k < n; ++k) {
      const uint64_t p = f + 2 + 12 * uint64_t(k);
      const uint16_t tag = ReadShortAt(p, le);
      const uint16_t type = ReadShortAt(p + 2, le);
      const uint32_t count = ReadLongAt(p + 4, le);
      const uint64_t bytes = uint64_t(TypeBytes(type)) * count;
      if (bytes > 4) {
        const uint64_t at = ReadLongAt(p + 8, le);
        if (FileOffsetOnMedium(at)) {
          furthest = std::max(furthest, at + bytes);
          if (tag != kTagMakerNote || !AddMakerNotePieces(at, bytes)) AddOwnRange(at, at + bytes);
        }
      }
      switch (tag) {
        case kTagStripOffsets: pairs[0][0] = p; break;
        case kTagStripByteCounts: pairs[0][1] = p; break;
        case kTagTileOffsets: pairs[1][0] = p; break;
        case kTagTileByteCounts: pairs[1][1] = p; break;
        case kTagJpegInterchangeFormat: pairs[2][0] = p; break;
        case kTagJpegInterchangeFormatLength: pairs[2][1] = p; break;
        case kTagRawDataOffset: pairs[3][0] = p; break;
        case kTagSubIfds:
        case kTagExifIfd:
        case kTagGpsIfd:
        case kTagInteropIfd:
          for (uint32_t i = 0; i < std::min(count, kMaxLinkedIfds); ++i) links.push_back(EntryElement(p, type, count, i));
          break;
        default: break;
      }
    }
    for (int k = 0; k < 3; ++k)
      if (pairs[k][0] && pairs[k][1]) ReachPairs(pairs[k][0], pairs[k][1], k == 2, furthest);
    if (pairs[3][0] && KindIs({u"raw"})) {
      // Panasonic: the raw data runs from this offset for the strip's byte count, where one is given.
      const uint64_t at = ReadLongAt(pairs[3][0] + 8, le);
      const uint64_t length = pairs[0][1] ? ReadLongAt(pairs[0][1] + 8, le) : 0;
      if (FileOffsetOnMedium(at)) {
        furthest = std::max(furthest, at + std::max<uint64_t>(length, 1));
        AddOwnRange(at, at + 1);
      }
    }
    m_bOwnRangesOff = ownBefore;
    for (uint64_t link : links) ReachIfd(link, depth + 1, furthest);
    f = ReadLongAt(end, le);
  }
}

void CTiffBaseScanner::IdentifyMaker(uint64_t m) {
  // Characters in reading order, so names compare as big-endian numbers. Each test runs on its own; a
  // later match overrides an earlier one.
  const uint32_t c0 = ReadLongAt(m, false);
  const uint32_t c4 = ReadLongAt(m + 4, false);
  const uint32_t c6 = ReadLongAt(m + 6, false);
  const uint16_t s4 = ReadShortAt(m + 4, false);
  const uint8_t b4 = uint8_t(s4 >> 8);

  const bool pentaxFirst = c0 == Chars4("Leic") || c0 == Chars4("SAMS") || c0 == Chars4("Cano") || c0 == Chars4("PENT");
  const bool pentaxSecond = c4 == Chars4("a Ca") || c4 == Chars4("n Ca") || c4 == Chars4("AX C") ||
                            c4 == (Chars4("UNG ") & 0xFFFFFF00u);
  if (pentaxFirst && pentaxSecond) m_strExtension = u"PEF";
  if (c0 == Chars4("SONY")) m_strExtension = u"arw";
  if (c0 == Chars4("NIKO") && b4 == 'N') m_strExtension = u"NEF";
  if (c0 == Chars4("Hass") && c4 == Chars4("elbl")) m_strExtension = u"3fr";
  if (c6 == Chars4("DSC-")) m_strExtension = u"sr2";
  if (c0 == Chars4("RICO") && s4 == Chars2("H ")) m_strExtension = u"Richo";
  if (c0 == Chars4("Mami") && s4 == Chars2("ya")) m_strExtension = u"MEF";
}

void CTiffBaseScanner::WalkExifIfd(uint64_t x) {
  if (KindIs({u"sr2", u"orf", u"arw", u"DNG", u"PEF", u"NEF"})) return;
  const bool le = m_bLittleEndian != 0;
  const uint32_t n = ReadShortAt(x, le);
  m_nExifIfdOffset = 0;
  const uint64_t end = x + 2 + 12 * uint64_t(n);
  WalkIfd(x);
  if (end > m_nFileSize) m_nFileSize = end;
  const uint32_t next = ReadLongAt(end, le);
  if (next != 0) WalkIfd(next);
}

void CTiffBaseScanner::WalkSubIfds(uint64_t s, uint32_t count) {
  if (KindIs({u"sony100"})) {
    m_nSubIfdOffset = 0;
    return;
  }
  const bool le = m_bLittleEndian != 0;
  if (count < 2) {
    const uint32_t n = ReadShortAt(s, le);
    m_nSubIfdOffset = 0;
    WalkIfd(s);
    const uint64_t end = s + 2 + 12 * uint64_t(n);
    if (end > m_nFileSize) m_nFileSize = end;
    const uint32_t next = ReadLongAt(end, le);
    if (next != 0 && !KindIs({u"sr2", u"arw", u"DNG", u"NEF"})) WalkIfd(next);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (CancelRequested()) return;
    if (m_nIfdWalks >= kMaxIfdWalks) return;
    const uint32_t o = ReadLongAt(s + 4 * uint64_t(i), le);
    m_nImageDataPos = o;  // stands in until the sub-IFD's own tags replace it
    m_nSubIfdOffset = 0;
    WalkIfd(o);
    if (KindIs({u"MEF"})) return;
  }
}

}  // namespace kovra
