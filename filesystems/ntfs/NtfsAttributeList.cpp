#include "filesystems/ntfs/NtfsAttributeList.h"

#include <set>

namespace kovra {
namespace {

constexpr uint32_t kEntryFixedSize = 0x1A;
constexpr uint64_t kReferenceMask = 0x0000FFFFFFFFFFFFull;

}  // namespace

std::vector<AttrListEntry> ParseAttributeList(ByteView value) {
  std::vector<AttrListEntry> out;
  uint64_t offset = 0;
  while (value.Has(offset, kEntryFixedSize)) {
    const uint32_t type = *value.LE32(offset);
    const uint16_t length = *value.LE16(offset + 4);
    if (type == 0 || !IsKnownNtfsAttributeType(type) || length < kEntryFixedSize || !value.Has(offset, length)) break;
    AttrListEntry e;
    e.m_nType = type;
    e.m_bNamed = *value.U8(offset + 6) != 0;
    e.m_nStartVcn = *value.LE64(offset + 8);
    e.m_nRecordNumber = *value.LE64(offset + 0x10) & kReferenceMask;
    e.m_nAttributeId = *value.LE16(offset + 0x18);
    out.push_back(e);
    offset += length;
  }
  return out;
}

void CollectAttributes(ByteView base, uint64_t baseNumber, INtfsRecordSource* source, NtfsAttributeSet& out) {
  out.m_base = base;
  out.m_attributes = ListAttributes(base);
  const NtfsAttribute* list = nullptr;
  for (const NtfsAttribute& a : out.m_attributes) {
    if (a.m_nType == kNtfsAttrAttributeList && a.IsUnnamed()) {
      list = &a;
      break;
    }
  }
  if (list == nullptr) return;
  out.m_bHasList = true;
  if (source == nullptr) {
    out.m_bListComplete = false;
    return;
  }

  std::vector<uint8_t> listBytes;
  ByteView listValue;
  if (list->m_bNonResident) {
    if (!source->ReadNonResidentValue(*list, kNtfsMaxAttributeList, listBytes)) {
      out.m_bListComplete = false;
      return;
    }
    listValue = ByteView(listBytes.data(), listBytes.size());
  } else {
    listValue = list->m_value;
  }

  // Each record once: the base record and every extension record already read are skipped, so a list
  // that names a record twice (or loops back to the base) cannot repeat work.
  std::set<uint64_t> seen{baseNumber & kReferenceMask};
  std::vector<NtfsAttribute> added;
  for (const AttrListEntry& entry : ParseAttributeList(listValue)) {
    if (!seen.insert(entry.m_nRecordNumber).second) continue;
    if (out.m_extensions.size() >= kNtfsMaxExtensionRecords) {
      out.m_bListComplete = false;
      break;
    }
    auto record = std::make_unique<std::vector<uint8_t>>();
    if (!source->FetchRecord(entry.m_nRecordNumber, *record)) {
      out.m_bListComplete = false;
      continue;
    }
    const ByteView view(record->data(), record->size());
    const auto header = ReadRecordHeader(view);
    // A record reused by another file no longer names this one as its base.
    if (!header || (header->m_nBaseReference & kReferenceMask) != (baseNumber & kReferenceMask)) {
      out.m_bListComplete = false;
      continue;
    }
    for (NtfsAttribute& a : ListAttributes(view)) added.push_back(std::move(a));
    out.m_extensions.push_back(std::move(record));
  }
  // `list` points into m_attributes; append only after the walk.
  for (NtfsAttribute& a : added) out.m_attributes.push_back(std::move(a));
}

}  // namespace kovra
