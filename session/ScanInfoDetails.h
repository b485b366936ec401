#pragma once
// The scan-info file's record of node details (core/NodeDetails.h), extension tag 5.
//
// Payload, little-endian: entries, each u32 node number (the node's place in the node list, counted from 0
// in the order the node images are written), u32 byte length of the fields that follow, then fields of u8
// kind, u32 byte length and payload:
//   1 condition   u8 (ECondition; a value this build does not know reads as Unknown)
//   2 times       u64 created, u64 modified, u64 accessed (100-ns units since 1601), u8 flags (1: local time)
//   3 data sector u64 absolute 512-byte sector
//   4 pieces      per piece u64 file offset, u64 medium offset, u64 length
//   5 original path  UTF-16 units
// Readers skip field kinds they do not know. A large tree's details fill several records of this tag.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/NodeDetails.h"
#include "core/ResultNode.h"
#include "core/bytes/ByteView.h"
#include "core/bytes/Endian.h"

namespace kovra {

constexpr uint32_t kScanInfoTagDetails = 5;

// Appends `v` little-endian, as every field of a scan-info file is written.
inline void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  StoreLE32(b, v);
  out.insert(out.end(), b, b + 4);
}
inline void PutLE64(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t b[8];
  StoreLE64(b, v);
  out.insert(out.end(), b, b + 8);
}

// A node's number in the node list and its details.
using NumberedDetails = std::vector<std::pair<uint32_t, const NodeDetails*>>;

// Appends the tag-5 records (tag, length, payload) for `details`, each at most about 1 MiB long.
void AppendDetailsRecords(const NumberedDetails& details, std::vector<uint8_t>& out);

// Applies one tag-5 payload to the nodes, `nodes[i]` being node number i. False when the payload is damaged
// (an entry or field running past its bounds, a node number out of range, a piece list of a wrong length).
bool ApplyDetailsRecord(ByteView payload, const std::vector<ResultNode*>& nodes);

}  // namespace kovra
