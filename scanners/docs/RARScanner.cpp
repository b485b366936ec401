#include "scanners/docs/RARScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {

CRARScanner::CRARScanner() { SetSignature({0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}); }  // "Rar!" 1A 07 00

namespace {

// The marker of RAR 5 archives: the older marker with 01 00 in place of its last byte.
constexpr uint8_t kRar5Marker[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};

}  // namespace

int CRARScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector) && std::memcmp(sector, kRar5Marker, sizeof kRar5Marker) != 0) return 0;
  m_strExtension = u"rar";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CRARScanner::MeasureFile(const uint8_t* sector) {
  if (std::memcmp(sector, kRar5Marker, sizeof kRar5Marker) == 0) return MeasureRar5();
  // The walk starts after the marker block and an archive header of exactly 13 bytes. A longer archive
  // header (an archive comment inside it) is walked over as a whole. An archive whose headers are
  // encrypted cannot be walked.
  const uint64_t markerSize = LoadLE16(sector + 5);
  uint8_t archive[7];
  if (markerSize < kMinBlockSize || !ReadFileBytes(markerSize, archive, sizeof archive)) return 0;
  const uint16_t archiveSize = LoadLE16(archive + 5);
  if (archive[2] != kArchiveHeader || archiveSize < 13 || (LoadLE16(archive + 3) & kEncryptedHeadersFlag)) return 0;
  uint64_t b = markerSize + archiveSize;

  for (;;) {
    uint8_t block[7];
    if (!ReadFileBytes(b, block, sizeof block)) return 0;  // cut off before its end block
    const uint8_t type = block[2];
    const uint16_t flags = LoadLE16(block + 3);
    const uint16_t headerSize = LoadLE16(block + 5);
    if (headerSize < kMinBlockSize) return 0;  // every step must move forward

    if (type == kFileHeader || type == kServiceHeader) {
      uint32_t low = 0, high = 0;
      if (!LoadFileLE32(b + 7, low)) return 0;
      if (flags & kLargeFileFlag) {
        if (headerSize < 40 || !LoadFileLE32(b + 32, high)) return 0;  // high packed size at offset 32
      }
      b += uint64_t(headerSize) + ((uint64_t(high) << 32) | low);
      continue;
    }
    if (type == kEndOfArchive) {
      const uint64_t length = b + headerSize;
      if (!FileOffsetOnMedium(length - 1)) return 0;
      SetMeasuredSize(length, u"rar");
      return 1;
    }
    if (type >= kFirstOtherBlock && type <= kLastOtherBlock) {
      // Comments, authenticity and recovery records: the header, and its added data when it has some.
      uint32_t added = 0;
      if ((flags & kAddedDataFlag) && !LoadFileLE32(b + 7, added)) return 0;
      b += uint64_t(headerSize) + added;
      continue;
    }
    return 0;  // a block the walk does not understand
  }
}

bool CRARScanner::LoadVint(uint64_t& at, uint64_t& value) {
  // Seven bits per byte, least significant first; the top bit says another byte follows (10 at most).
  value = 0;
  for (int i = 0; i < 10; ++i) {
    uint8_t b = 0;
    if (!LoadFileU8(at++, b)) return false;
    value |= uint64_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return true;
  }
  return false;
}

int CRARScanner::MeasureRar5() {
  // Blocks after the 8-byte marker: CRC32, header size, then (inside the header) its type and flags, the
  // sizes of the extra area (flag 1) and of the data after the header (flag 2). The end-of-archive block
  // ends the archive. Archives with encrypted headers cannot be walked.
  uint64_t b = sizeof kRar5Marker;
  for (;;) {
    uint64_t at = b + 4;
    uint64_t headerSize = 0, type = 0, flags = 0, extra = 0, data = 0;
    if (!LoadVint(at, headerSize) || headerSize == 0 || headerSize > kRar5MaxHeaderBytes) return 0;
    const uint64_t headerEnd = at + headerSize;
    if (!LoadVint(at, type) || !LoadVint(at, flags)) return 0;
    if ((flags & 1) && !LoadVint(at, extra)) return 0;
    if ((flags & 2) && !LoadVint(at, data)) return 0;
    if (at > headerEnd || data > MediumBytes()) return 0;
    if (type == kRar5Encryption || type == 0 || type > kRar5EndOfArchive) return 0;
    if (type == kRar5EndOfArchive) {
      if (!FileOffsetOnMedium(headerEnd - 1)) return 0;
      SetMeasuredSize(headerEnd, u"rar");
      return 1;
    }
    b = headerEnd + data;
    if (!FileOffsetOnMedium(b - 1)) return 0;  // cut off before its end block
  }
}

}  // namespace kovra
