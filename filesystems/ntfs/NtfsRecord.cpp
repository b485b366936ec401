/*
 * Checks raw MFT records and splits them into attributes. ValidateFileRecord must run first, and
 * once per buffer read: it puts the real words back in place, so a second run would compare those
 * with the sequence number. ReadRecordHeader and ListAttributes then work on the restored bytes
 * and do not test the signature or the fix-ups. Both attribute walks share one decoder, whose
 * views point into the record's buffer, so that buffer must outlive the attributes.
 */
#include "filesystems/ntfs/NtfsRecord.h"

namespace kovra {
namespace {

// Smallest attribute lengths that cover the fixed fields read for each form, tested before those
// fields are touched.
constexpr uint32_t kResidentHeader = 0x18;
constexpr uint32_t kNonResidentHeader = 0x40;

// Decodes the attribute header at `offset`; nullopt when it does not lie inside `limit` bytes.
std::optional<NtfsAttribute> DecodeAttribute(ByteView record, uint32_t offset, uint32_t limit) {
  const ByteView area = record.Sub(0, limit);
  const auto type = area.LE32(offset);
  const auto length = area.LE32(offset + 4);
  // The minimum of 16 covers the common fields up to 0x0F, which are read below without a test,
  // and keeps both walks moving forward.
  if (!type || !length || *length < 16 || *length % 8 != 0 || !area.Has(offset, *length)) return std::nullopt;
  NtfsAttribute a;
  a.m_nType = *type;
  a.m_nLength = *length;
  a.m_whole = area.Sub(offset, *length);
  const ByteView& w = a.m_whole;
  const uint8_t nonResident = *w.U8(8);
  if (nonResident > 1) return std::nullopt;
  a.m_bNonResident = nonResident == 1;
  const uint8_t nameLength = *w.U8(9);
  const uint16_t nameOffset = *w.LE16(0x0A);
  a.m_nFlags = *w.LE16(0x0C);
  a.m_nId = *w.LE16(0x0E);
  if (nameLength != 0) {
    const ByteView name = w.Sub(nameOffset, uint64_t(nameLength) * 2);
    if (name.size() == 0) return std::nullopt;
    a.m_strName.resize(nameLength);
    for (uint32_t i = 0; i < nameLength; ++i) a.m_strName[i] = char16_t(LoadLE16(name.data() + 2 * i));
  }
  if (!a.m_bNonResident) {
    if (a.m_nLength < kResidentHeader) return std::nullopt;
    const uint32_t valueLength = *w.LE32(0x10);
    const uint16_t valueOffset = *w.LE16(0x14);
    if (!w.Has(valueOffset, valueLength)) return std::nullopt;
    a.m_value = w.Sub(valueOffset, valueLength);
  } else {
    if (a.m_nLength < kNonResidentHeader) return std::nullopt;
    a.m_nStartVcn = *w.LE64(0x10);
    a.m_nLastVcn = *w.LE64(0x18);
    a.m_nMappingPairsOffset = *w.LE16(0x20);
    a.m_nCompressionUnit = *w.LE16(0x22);
    a.m_nAllocatedSize = *w.LE64(0x28);
    a.m_nDataSize = *w.LE64(0x30);
    a.m_nInitializedSize = *w.LE64(0x38);
    // Only the start of the run list is bounded here; the runs themselves are not decoded.
    if (a.m_nMappingPairsOffset > a.m_nLength) return std::nullopt;
  }
  return a;
}

}  // namespace

bool IsKnownNtfsAttributeType(uint32_t type) {
  // 0x80 and 0x100 pass, 0x84 and 0 do not. The end marker fails too, so the validating walk tests
  // for it first.
  return (type >= 0x10 && type <= 0xF0 && type % 0x10 == 0) || type == 0x100;
}

bool ValidateFileRecord(uint8_t* record, uint32_t recordSize) {
  if (record == nullptr || recordSize < kNtfsFixupBlock || recordSize % kNtfsFixupBlock != 0) return false;
  const ByteView r(record, recordSize);
  if (!(record[0] == 'F' && record[1] == 'I' && record[2] == 'L' && record[3] == 'E')) return false;
  const uint16_t usaOffset = *r.LE16(0x04);
  const uint16_t usaCount = *r.LE16(0x06);
  if (usaOffset != 0x2A && usaOffset != 0x30) return false;
  // One sequence number plus one word per block: 3 for a 1024-byte record with 512-byte blocks.
  if (uint32_t(usaCount) != recordSize / kNtfsFixupBlock + 1) return false;
  const uint32_t bytesInUse = *r.LE32(0x18);
  const uint32_t bytesAllocated = *r.LE32(0x1C);
  if (bytesInUse > bytesAllocated || bytesAllocated != recordSize || bytesInUse % 8 != 0 || bytesAllocated % 8 != 0)
    return false;
  const uint16_t firstAttribute = *r.LE16(0x14);
  // An array of 3 words at 0x30 ends at 0x36, so the first attribute can start at 0x38 at the
  // earliest.
  if (uint32_t(usaOffset) + 2u * usaCount > firstAttribute || firstAttribute % 8 != 0 || firstAttribute >= bytesInUse)
    return false;

  // Fix-ups: the last word of each block carries the sequence number; the array holds the real words.
  const uint16_t usn = LoadLE16(record + usaOffset);
  // A block reaching past bytesInUse is left as read; its last word lies outside the used bytes. A
  // mismatch returns with earlier blocks already changed, so a refused buffer must be read again
  // before another try.
  for (uint32_t k = 1; uint64_t(k) * kNtfsFixupBlock <= bytesInUse && k < usaCount; ++k) {
    uint8_t* tail = record + k * kNtfsFixupBlock - 2;
    if (LoadLE16(tail) != usn) return false;
    StoreLE16(tail, LoadLE16(record + usaOffset + 2 * k));
  }

  // Attribute walk up to the end marker, which must lie inside bytes in use.
  uint32_t offset = firstAttribute;
  for (;;) {
    const auto type = r.Sub(0, bytesInUse).LE32(offset);
    if (!type) return false;
    if (*type == kNtfsAttrEnd) break;
    if (!IsKnownNtfsAttributeType(*type)) return false;
    const auto attribute = DecodeAttribute(r, offset, bytesInUse);
    if (!attribute) return false;
    if (attribute->m_nType == kNtfsAttrStandardInfo && attribute->m_bNonResident) return false;
    offset += attribute->m_nLength;
  }
  return offset != usaOffset && offset < bytesInUse;
}

std::optional<NtfsRecordHeader> ReadRecordHeader(ByteView record) {
  if (!record.Has(0, 0x30)) return std::nullopt;
  NtfsRecordHeader h;
  h.m_nUsaOffset = *record.LE16(0x04);
  h.m_nFirstAttribute = *record.LE16(0x14);
  h.m_nFlags = *record.LE16(0x16);
  h.m_nBytesInUse = *record.LE32(0x18);
  h.m_nBaseReference = *record.LE64(0x20);
  // With the array at 0x2A, offset 0x2C belongs to its words, so no record number can be read
  // there.
  h.m_bHasRecordNumber = h.m_nUsaOffset == 0x30;
  if (h.m_bHasRecordNumber) h.m_nRecordNumber = *record.LE32(0x2C);
  if (h.m_nBytesInUse > record.size()) return std::nullopt;
  return h;
}

std::vector<NtfsAttribute> ListAttributes(ByteView record) {
  std::vector<NtfsAttribute> out;
  const auto header = ReadRecordHeader(record);
  if (!header) return out;
  uint32_t offset = header->m_nFirstAttribute;
  const ByteView used = record.Sub(0, header->m_nBytesInUse);
  for (;;) {
    const auto type = used.LE32(offset);
    if (!type || *type == kNtfsAttrEnd) break;
    auto attribute = DecodeAttribute(record, offset, header->m_nBytesInUse);
    // A bad attribute ends the list but keeps those before it.
    if (!attribute) break;
    offset += attribute->m_nLength;
    out.push_back(std::move(*attribute));
  }
  return out;
}

}  // namespace kovra
