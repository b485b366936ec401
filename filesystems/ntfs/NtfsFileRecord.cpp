/*
 * Turns one validated record into the entry the scan lists, or decides to drop it. The attributes
 * of the base and extension records are gathered into one set first, then a single pass takes the
 * first usable one of each kind, so those of the base record win. The keep-or-drop rules run after
 * the pass, because they depend on which kinds turned up together. On a drop by these rules, info
 * still holds what was read.
 */
#include "filesystems/ntfs/NtfsFileRecord.h"

#include <array>
#include <string_view>

#include "core/bytes/FileTime.h"

namespace kovra {
namespace {

bool IsMetadataName(std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 11> kNames = {
      u"$MFT", u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef", u".",
      u"$Bitmap", u"$Boot", u"$BadClus", u"$Secure", u"$UpCase"};
  for (std::u16string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// The directory's own record number from the first entry of its index root, when the index holds one.
uint32_t IndexRootId(ByteView value) {
  // Each key in this index is a $FILE_NAME, which begins with the parent's reference, and that
  // parent is this directory. Offsets count from 0x10: an entries offset of 0x10 puts the entry at
  // 0x20, its flags at 0x2C and its key at 0x30.
  const auto indexedType = value.LE32(0x00);
  const auto entriesOffset = value.LE32(0x10);
  const auto indexLength = value.LE32(0x14);
  const auto allocated = value.LE32(0x18);
  if (!indexedType || !entriesOffset || !indexLength || !allocated) return 0;
  if (*indexedType != kNtfsAttrFileName || *indexLength != *allocated || *indexLength <= 0x28) return 0;
  const uint64_t entry = 0x10 + uint64_t(*entriesOffset);
  const auto flags = value.LE16(entry + 0x0C);
  const auto parent = value.LE32(entry + 0x10);
  if (!flags || !parent || (*flags & 0x2)) return 0;  // the last-entry marker carries no key
  return *parent;
}

}  // namespace

uint16_t FileTimeToDosDate(uint64_t fileTime) {
  const CivilTime c = CivilFromFileTime(fileTime);
  // The year has 7 bits counted from 1980, hence the limit of 2107. 15 March 2024 gives 44 << 9 |
  // 3 << 5 | 15 = 0x586F.
  if (c.m_nYear < 1980 || c.m_nYear > 2107) return 0;
  return uint16_t(((c.m_nYear - 1980) << 9) | (c.m_nMonth << 5) | c.m_nDay);
}

int ParseFileRecord(ByteView record, uint64_t recordNumber, INtfsRecordSource* source, NtfsFileInfo& info,
                    NtfsAttributeSet* attributes) {
  info = NtfsFileInfo{};
  const auto header = ReadRecordHeader(record);
  if (!header) return 0;
  info.m_nFlags = header->m_nFlags & (kNtfsRecordInUse | kNtfsRecordDirectory);
  const bool directory = (info.m_nFlags & kNtfsRecordDirectory) != 0;

  NtfsAttributeSet own;
  NtfsAttributeSet& set = attributes ? *attributes : own;
  // A caller's set may still hold another record's attributes; own lives until return, so views
  // into its extension records stay valid below.
  set = NtfsAttributeSet{};
  CollectAttributes(record, recordNumber, source, set);

  bool hasIndexRoot = false;
  bool seenStandardInfo = false;
  for (const NtfsAttribute& a : set.m_attributes) {
    switch (a.m_nType) {
      case kNtfsAttrStandardInfo: {
        if (seenStandardInfo || a.m_bNonResident) break;
        seenStandardInfo = true;
        if (const auto created = a.m_value.LE64(0x00)) info.m_nCreatedDate = FileTimeToDosDate(*created);
        if (const auto modified = a.m_value.LE64(0x08)) info.m_nModifiedDate = FileTimeToDosDate(*modified);
        info.m_times.m_nCreated = a.m_value.LE64(0x00).value_or(0);
        info.m_times.m_nModified = a.m_value.LE64(0x08).value_or(0);
        info.m_times.m_nAccessed = a.m_value.LE64(0x18).value_or(0);
        break;
      }
      case kNtfsAttrFileName: {
        if (info.m_bHasName || a.m_bNonResident) break;
        const auto parent = a.m_value.LE32(0x00);
        const auto length = a.m_value.U8(0x40);
        const auto nameSpace = a.m_value.U8(0x41);
        // A skipped name leaves m_bHasName false, so a later $FILE_NAME can still supply the long
        // name.
        if (!parent || !length || !nameSpace || *nameSpace == kNtfsNameDos || *length == 0) break;
        const ByteView name = a.m_value.Sub(0x42, uint64_t(*length) * 2);
        if (name.size() == 0) break;
        info.m_strName.resize(*length);
        for (uint32_t i = 0; i < *length; ++i) info.m_strName[i] = char16_t(LoadLE16(name.data() + 2 * i));
        info.m_nParentId = *parent;
        info.m_bHasName = true;
        break;
      }
      case kNtfsAttrData: {
        // A stream split over several records has its sizes in the piece that starts at VCN 0.
        // Named streams are passed over, so one on a directory does not get it dropped.
        if (!a.IsUnnamed() || a.m_nStartVcn != 0 || info.m_bHasData) break;
        info.m_bHasData = true;
        info.m_nSize = a.ValueSize();
        // A size beyond the clusters the attribute claims is damage, not data: nothing to recover.
        if (a.m_bNonResident && a.m_nDataSize > a.m_nAllocatedSize) info.m_nSize = 0;
        break;
      }
      case kNtfsAttrIndexRoot: {
        if (hasIndexRoot || a.m_bNonResident) break;
        hasIndexRoot = true;
        if (directory) info.m_nIndexRootId = IndexRootId(a.m_value);
        break;
      }
      default:
        break;
    }
  }

  if (directory && info.m_bHasData) return 0;
  if (!directory && !info.m_bHasData && hasIndexRoot) return 0;
  if (info.m_bHasName) {
    if (IsMetadataName(info.m_strName)) return 0;
    // The record's place is its number; the number it states about itself may be damaged.
    if (info.m_nParentId == uint32_t(recordNumber)) return 0;
  }
  // A file without a name is kept for its data; a directory without one is dropped.
  return (info.m_bHasName || (!directory && info.m_bHasData)) ? 1 : 0;
}

}  // namespace kovra
