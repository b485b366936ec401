/*
 * Turns the details of result nodes into payloads of the extension block's details records and
 * back. When saving, each numbered node becomes one entry of tagged, length-prefixed fields, and
 * entries are gathered in a buffer that goes out as one or more records. When loading, each record
 * is walked entry by entry, and the entry's number picks the node in the caller's list that gets
 * the fields. That list must therefore have the same order as the numbering used for the save.
 */
#include "session/ScanInfoDetails.h"

#include "core/bytes/Endian.h"

namespace kovra {
namespace {

// These numbers are stored in files, so changing one would make existing files read wrongly; a new
// kind needs a new number.
constexpr uint8_t kFieldCondition = 1;
constexpr uint8_t kFieldTimes = 2;
constexpr uint8_t kFieldDataSector = 3;
constexpr uint8_t kFieldPieces = 4;
constexpr uint8_t kFieldOriginalPath = 5;
// A threshold, not a limit: it is checked after a whole entry is added, so a record can be larger
// but never splits an entry.
constexpr size_t kRecordBytes = 1 << 20;

void PutField(std::vector<uint8_t>& out, uint8_t kind, uint32_t length) {
  out.push_back(kind);
  PutLE32(out, length);
}

// One entry: the node number, the fields' length, the fields.
void PutEntry(std::vector<uint8_t>& out, uint32_t number, const NodeDetails& d) {
  PutLE32(out, number);
  const size_t lengthAt = out.size();
  // Placeholder, filled in at the end through its offset, since a pointer would not survive the
  // vector growing. An entry with only a condition has 1 + 4 + 1 bytes of fields, so 6 is stored
  // here.
  PutLE32(out, 0);
  if (d.m_nCondition != ECondition::Unknown) {
    PutField(out, kFieldCondition, 1);
    out.push_back(uint8_t(d.m_nCondition));
  }
  const NodeTimes& t = d.m_times;
  if (t.m_nCreated || t.m_nModified || t.m_nAccessed) {
    // Three 8-byte times and one flag byte.
    PutField(out, kFieldTimes, 25);
    PutLE64(out, t.m_nCreated);
    PutLE64(out, t.m_nModified);
    PutLE64(out, t.m_nAccessed);
    out.push_back(t.m_bLocal ? 1 : 0);
  }
  if (d.m_nDataSector != kNoDataSector) {
    PutField(out, kFieldDataSector, 8);
    PutLE64(out, d.m_nDataSector);
  }
  if (!d.m_pieces.empty()) {
    PutField(out, kFieldPieces, uint32_t(d.m_pieces.size() * 24));
    for (const ByteRun& run : d.m_pieces) {
      PutLE64(out, run.m_nFileOffset);
      PutLE64(out, run.m_nMediumOffset);
      PutLE64(out, run.m_nLength);
    }
  }
  if (!d.m_strOriginalPath.empty()) {
    PutField(out, kFieldOriginalPath, uint32_t(d.m_strOriginalPath.size() * 2));
    for (char16_t u : d.m_strOriginalPath) {
      out.push_back(uint8_t(u));
      out.push_back(uint8_t(u >> 8));
    }
  }
  StoreLE32(out.data() + lengthAt, uint32_t(out.size() - lengthAt - 4));
}

bool ApplyField(uint8_t kind, ByteView field, NodeDetails& d) {
  switch (kind) {
    case kFieldCondition: {
      if (field.size() != 1) return false;
      const uint8_t value = field.data()[0];
      // A value outside the known range is read as Unknown, and the record is still accepted.
      d.m_nCondition = value < kConditionCount ? ECondition(value) : ECondition::Unknown;
      return true;
    }
    case kFieldTimes:
      if (field.size() != 25) return false;
      d.m_times.m_nCreated = LoadLE64(field.data());
      d.m_times.m_nModified = LoadLE64(field.data() + 8);
      d.m_times.m_nAccessed = LoadLE64(field.data() + 16);
      d.m_times.m_bLocal = (field.data()[24] & 1) != 0;
      return true;
    case kFieldDataSector:
      if (field.size() != 8) return false;
      d.m_nDataSector = LoadLE64(field.data());
      return true;
    case kFieldPieces:
      if (field.size() % 24 != 0) return false;
      // A repeated field replaces the earlier one instead of adding to it.
      d.m_pieces.clear();
      d.m_pieces.reserve(field.size() / 24);
      for (size_t at = 0; at < field.size(); at += 24)
        d.m_pieces.push_back({LoadLE64(field.data() + at), LoadLE64(field.data() + at + 8),
                              LoadLE64(field.data() + at + 16)});
      return true;
    case kFieldOriginalPath:
      if (field.size() % 2 != 0) return false;
      d.m_strOriginalPath.clear();
      for (size_t at = 0; at < field.size(); at += 2) d.m_strOriginalPath.push_back(char16_t(LoadLE16(field.data() + at)));
      return true;
    default:
      return true;  // a kind of a later build
  }
}

}  // namespace

void AppendDetailsRecords(const NumberedDetails& details, std::vector<uint8_t>& out) {
  std::vector<uint8_t> payload;
  auto flush = [&] {
    if (payload.empty()) return;
    PutLE32(out, kScanInfoTagDetails);
    PutLE32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    payload.clear();
  };
  for (const auto& [number, d] : details) {
    PutEntry(payload, number, *d);
    if (payload.size() >= kRecordBytes) flush();
  }
  flush();
}

// Fields are applied as they are read, so after a false return the nodes handled before the damage
// keep their new details.
bool ApplyDetailsRecord(ByteView payload, const std::vector<ResultNode*>& nodes) {
  uint64_t at = 0;
  while (at < payload.size()) {
    const auto number = payload.LE32(at);
    const auto length = payload.LE32(at + 4);
    if (!number || !length || *number >= nodes.size() || !payload.Has(at + 8, *length)) return false;
    const ByteView fields = payload.Sub(at + 8, *length);
    NodeDetails& d = NodeDetailsOf(*nodes[*number]);
    uint64_t f = 0;
    while (f < fields.size()) {
      const auto kind = fields.U8(f);
      const auto size = fields.LE32(f + 1);
      if (!kind || !size || !fields.Has(f + 5, *size)) return false;
      if (!ApplyField(*kind, fields.Sub(f + 5, *size), d)) return false;
      // Kind byte and 4-byte length, then the payload; the sum is 64-bit so that a large length
      // cannot wrap.
      f += 5 + uint64_t(*size);
    }
    at += 8 + uint64_t(*length);
  }
  return true;
}

}  // namespace kovra
