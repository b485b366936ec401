#include "scanners/media/ASFScanner.h"

#include <cstring>

namespace kovra {
namespace {

using Half = uint8_t[8];

constexpr Half kCodecListFirst = {0x40, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11};

constexpr Half kFirstHalves[] = {
    {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11},  // File Properties
    {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11},  // Stream Properties
    {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11},  // Header Extension
    {0x40, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11},  // Codec List
    {0x30, 0x1A, 0xFB, 0x1E, 0x62, 0x0B, 0xD0, 0x11},  // Script Command
    {0x01, 0xCD, 0x87, 0xF4, 0x51, 0xA9, 0xCF, 0x11},  // Marker
    {0xDC, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11},  // Bitrate Mutual Exclusion
    {0x35, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11},  // Error Correction
    {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11},  // Content Description
    {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11},  // Extended Content Description
    {0xFA, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11},  // Content Branding
    {0xCE, 0x75, 0xF8, 0x7B, 0x8D, 0x46, 0xD1, 0x11},  // Stream Bitrate Properties
    {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11},  // Content Encryption
    {0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C},  // Extended Content Encryption
    {0xFC, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11},  // Digital Signature
    {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45},  // Padding
};

constexpr Half kSecondHalves[] = {
    {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65},  // File Properties
    {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65},  // Stream Properties, Marker
    {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65},  // Header Extension
    {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6},  // Codec List
    {0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6},  // Script Command
    {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE},  // Bitrate Mutual Exclusion
    {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C},  // Error Correction, Content Description
    {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50},  // Extended Content Description
    {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E},  // Content Branding, Encryption, Digital Signature
    {0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2},  // Stream Bitrate Properties
    {0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C},  // Extended Content Encryption
    {0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8},  // Padding
};

template <size_t N>
bool InTable(const Half (&table)[N], const uint8_t* half) {
  for (const auto& entry : table)
    if (std::memcmp(entry, half, 8) == 0) return true;
  return false;
}

}  // namespace

CASFScanner::CASFScanner() {
  SetSignature({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
}

bool CASFScanner::IsKnownFirstHalf(const uint8_t* half) { return InTable(kFirstHalves, half); }
bool CASFScanner::IsKnownSecondHalf(const uint8_t* half) { return InTable(kSecondHalves, half); }
bool CASFScanner::IsCodecListFirstHalf(const uint8_t* half) { return std::memcmp(half, kCodecListFirst, 8) == 0; }
bool CASFScanner::IsFileProperties(const uint8_t* guid) {
  return std::memcmp(guid, kFirstHalves[0], 8) == 0 && std::memcmp(guid + 8, kSecondHalves[0], 8) == 0;
}

int CASFScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  m_strExtension = u"asf";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CASFScanner::MeasureFile(const uint8_t*) {
  // The File Size field at offset 70 belongs to the File Properties Object when that object comes first.
  // Encoders that put another object first (a Content Description, commonly) have the object further on:
  // its own File Size field then counts, met on the walk below.
  uint64_t fileSize = 0, headerSize = 0;
  if (!LoadFileLE64(kFileSizeOffset, fileSize)) return 0;
  if (!LoadFileLE64(16, headerSize) || headerSize == 0) return 0;

  // Walk the header objects to the Codec List; any object outside the table before it rejects.
  uint64_t offset = kFirstObjectOffset;
  for (;;) {
    if (CancelRequested()) return 0;
    uint8_t guid[16];
    if (!ReadFileBytes(offset, guid, 8)) return 0;
    if (IsCodecListFirstHalf(guid)) break;
    if (!IsKnownFirstHalf(guid)) return 0;
    if (!ReadFileBytes(offset + 8, guid + 8, 8) || !IsKnownSecondHalf(guid + 8)) return 0;
    uint64_t objectSize = 0;
    if (!LoadFileLE64(offset + 16, objectSize) || objectSize == 0 || objectSize >= headerSize) return 0;
    if (IsFileProperties(guid) && offset != kFirstObjectOffset &&
        !LoadFileLE64(offset + kFileSizeInObject, fileSize))
      return 0;
    if (objectSize > UINT64_MAX - offset) return 0;  // would wrap; the next object is off the medium anyway
    offset += objectSize;
  }
  if (fileSize == 0 || fileSize > kSizeLimit) return 0;

  uint8_t codecType = 0;
  if (LoadFileU8(offset + kCodecTypeOffset, codecType)) {
    if (codecType == 1) m_strExtension = u"wmv";
    else if (codecType == 2) m_strExtension = u"wma";
  }
  m_nFileSize = fileSize;
  // The length is stated by the header; the header objects (tags and pictures included) are the file's own.
  m_bStatedLength = true;
  m_ownRanges.assign(1, {0, headerSize});
  // The sector before the one that F / 512 names; never before the start.
  const uint64_t sectors = fileSize / kSectorBytes;
  m_nEndSector = m_nStartSector + (sectors > 0 ? sectors - 1 : 0);
  return 1;
}

}  // namespace kovra
