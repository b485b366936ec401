#pragma once
// One MFT file record: update-sequence fix-ups, the record header and its attribute headers.
//
// Pure functions over bytes; nothing here reads the device. All fields are little-endian. Every offset
// and length taken from a record is checked against the record's bytes in use before it is followed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes/ByteView.h"

namespace kovra {

// Each 512-byte block of a multi-sector NTFS structure ends with a copy of the update sequence number;
// the block size is fixed by the format, whatever the device's sector size.
constexpr uint32_t kNtfsFixupBlock = 512;

// Attribute types.
constexpr uint32_t kNtfsAttrStandardInfo = 0x10;
constexpr uint32_t kNtfsAttrAttributeList = 0x20;
constexpr uint32_t kNtfsAttrFileName = 0x30;
constexpr uint32_t kNtfsAttrData = 0x80;
constexpr uint32_t kNtfsAttrIndexRoot = 0x90;
constexpr uint32_t kNtfsAttrEnd = 0xFFFFFFFF;

// Record header flags.
constexpr uint16_t kNtfsRecordInUse = 0x1;
constexpr uint16_t kNtfsRecordDirectory = 0x2;

// Attribute flags.
constexpr uint16_t kNtfsAttrCompressionMask = 0x00FF;
constexpr uint16_t kNtfsAttrEncrypted = 0x4000;
constexpr uint16_t kNtfsAttrSparse = 0x8000;

// $FILE_NAME namespaces.
constexpr uint8_t kNtfsNamePosix = 0;
constexpr uint8_t kNtfsNameWin32 = 1;
constexpr uint8_t kNtfsNameDos = 2;
constexpr uint8_t kNtfsNameWin32AndDos = 3;

// 0x10 to 0xF0 in steps of 0x10, and 0x100.
bool IsKnownNtfsAttributeType(uint32_t type);

// Checks one record of `recordSize` bytes and applies its fix-ups in place. True when all of these hold:
// signature "FILE"; update sequence at 0x2A or 0x30 with one entry per 512-byte block plus the number
// itself, lying before the first attribute; bytes in use <= bytes allocated = recordSize, both multiples
// of 8; the last word of every 512-byte block within bytes in use equals the update sequence number (it
// is then restored from the array); every attribute up to the end marker has a known type, a non-zero
// length that is a multiple of 8 and lies inside bytes in use, a resident value or mapping pairs offset
// inside its length, and $STANDARD_INFORMATION is resident. On false the record may be partly fixed up
// and must not be used.
bool ValidateFileRecord(uint8_t* record, uint32_t recordSize);

// Header fields of a validated record.
struct NtfsRecordHeader {
  uint16_t m_nUsaOffset = 0;
  uint16_t m_nFirstAttribute = 0;
  uint16_t m_nFlags = 0;
  uint32_t m_nBytesInUse = 0;
  uint64_t m_nBaseReference = 0;  // 0 for a base record
  uint32_t m_nRecordNumber = 0;   // meaningful only when m_bHasRecordNumber
  bool m_bHasRecordNumber = false;  // update sequence at 0x30 (NTFS 3.1 records)
};
std::optional<NtfsRecordHeader> ReadRecordHeader(ByteView record);

// One attribute of a record, its header decoded. Views point into the record's bytes.
struct NtfsAttribute {
  uint32_t m_nType = 0;
  uint32_t m_nLength = 0;
  bool m_bNonResident = false;
  uint16_t m_nFlags = 0;
  uint16_t m_nId = 0;
  std::u16string m_strName;   // the attribute's own name (empty for the unnamed stream)
  ByteView m_whole;           // the whole attribute
  // Resident.
  ByteView m_value;
  // Non-resident.
  uint64_t m_nStartVcn = 0;
  uint64_t m_nLastVcn = 0;
  uint16_t m_nMappingPairsOffset = 0;
  uint16_t m_nCompressionUnit = 0;  // log2 of the unit in clusters; 0 when not compressed
  uint64_t m_nAllocatedSize = 0;    // set only on the first extent (start VCN 0)
  uint64_t m_nDataSize = 0;
  uint64_t m_nInitializedSize = 0;

  bool IsCompressed() const { return (m_nFlags & kNtfsAttrCompressionMask) != 0; }
  bool IsUnnamed() const { return m_strName.empty(); }
  // Bytes of the value: the resident value's length or the non-resident data size.
  uint64_t ValueSize() const { return m_bNonResident ? m_nDataSize : m_value.size(); }
};

// The attributes of a record in order, up to the end marker or the end of bytes in use. An attribute
// whose header, name or value does not lie inside it, or inside bytes in use, ends the list (what came
// before is kept). Never reads outside `record`.
std::vector<NtfsAttribute> ListAttributes(ByteView record);

}  // namespace kovra
