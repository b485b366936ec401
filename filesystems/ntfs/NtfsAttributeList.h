#pragma once
// $ATTRIBUTE_LIST: where the attributes of a file that outgrew its base record live, and the gathering
// of a file's attributes from its base record and its extension records.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytes/ByteView.h"
#include "filesystems/ntfs/NtfsRecord.h"

namespace kovra {

// One entry of an attribute list.
struct AttrListEntry {
  uint32_t m_nType = 0;
  uint64_t m_nStartVcn = 0;
  uint64_t m_nRecordNumber = 0;  // low 48 bits of the entry's file reference
  uint16_t m_nAttributeId = 0;
  bool m_bNamed = false;
};

// The entries of a list value, in order. Stops at the end of the value, at a type of 0, at an unknown
// type or at an entry whose length is below its fixed part or runs past the value.
std::vector<AttrListEntry> ParseAttributeList(ByteView value);

// Supplies what a record's attribute list points to. Implemented over the device by the volume layer and
// in memory by tests.
class INtfsRecordSource {
 public:
  virtual ~INtfsRecordSource() = default;
  // Reads MFT record `number` and validates it (fix-ups applied). False when it cannot be read or fails.
  virtual bool FetchRecord(uint64_t number, std::vector<uint8_t>& record) = 0;
  // Reads the value of the non-resident `attribute` (its data size, at most `limit` bytes). False when
  // the value is larger than `limit`, its runs are corrupt or a read fails.
  virtual bool ReadNonResidentValue(const NtfsAttribute& attribute, uint64_t limit, std::vector<uint8_t>& value) = 0;
};

// Largest attribute list read, and most extension records followed for one file.
constexpr uint64_t kNtfsMaxAttributeList = 4u << 20;
constexpr size_t kNtfsMaxExtensionRecords = 4096;

// The attributes of one file: its base record's first, then those of each extension record named by its
// attribute list, in list order, each record once. An extension record is used only when it names
// `baseNumber` as its base. The views of `m_attributes` point into `m_base` and `m_extensions`.
struct NtfsAttributeSet {
  ByteView m_base;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> m_extensions;
  std::vector<NtfsAttribute> m_attributes;
  bool m_bHasList = false;
  bool m_bListComplete = true;  // false when the list or one of its records could not be read
};

// Gathers the attributes of the base record `base` (validated) numbered `baseNumber`. Without a source,
// or without an attribute list, only the base record's attributes are listed.
void CollectAttributes(ByteView base, uint64_t baseNumber, INtfsRecordSource* source, NtfsAttributeSet& out);

}  // namespace kovra
