#pragma once
// What a found item is known to be beyond its stored 62-byte record: the state of its data, the file
// system's full times, where its data begins on the medium, the pieces of a file put together from parts,
// and the original path old directory entries give a carved file.
//
// The record is kept by the store of the node's tree and made on first use, so a node without any costs
// nothing but its index. The scan-info file saves it in an extension record beside the node list; a file
// written before it existed loads with no details (condition Unknown, no times).
//
// Threads: NodeDetailsOf may add a record and so must not run on two threads for one tree at once; once
// made, a record stays at its address until the store goes, and different records may be filled from
// different threads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteRun.h"

namespace kovra {

struct ResultNode;

// The state of a found item's data. Carved files are good, damaged or unchecked; file-system entries are
// whole, rebuilt, partly overwritten or overwritten; Unknown where nothing was decided. The numbers are
// stored in scan-info files: never renumber, only add.
enum class ECondition : uint8_t {
  Unknown = 0,
  Good = 1,               // its content checks out to its end
  Damaged = 2,            // its content breaks off or fails its check
  Unchecked = 3,          // no check exists for its format
  Whole = 4,              // the chain or runs the file system records are intact
  Rebuilt = 5,            // put together from clusters or pieces that were not recorded as its own
  PartlyOverwritten = 6,  // some of its clusters now belong to live files
  Overwritten = 7,        // all of them do
};
constexpr uint8_t kConditionCount = 8;

// "unknown", "good", "damaged", "unchecked", "whole", "rebuilt", "partly overwritten", "overwritten".
const char* ConditionName(ECondition condition);
// The reverse, case-insensitive; "partly-overwritten" and "partly_overwritten" are accepted too.
bool ParseConditionName(std::string_view text, ECondition& condition);

// A moment as NTFS keeps it: 100-ns units since 1601-01-01; 0 = not known.
struct NodeTimes {
  uint64_t m_nCreated = 0;
  uint64_t m_nModified = 0;
  uint64_t m_nAccessed = 0;
  bool m_bLocal = false;  // wall-clock local time (FAT, exFAT without a UTC offset) rather than UTC
};

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

constexpr uint64_t kNoDataSector = UINT64_MAX;

struct NodeDetails {
  ECondition m_nCondition = ECondition::Unknown;
  NodeTimes m_times;
  uint64_t m_nDataSector = kNoDataSector;  // absolute 512-byte sector of the medium holding the first data byte
  std::vector<ByteRun> m_pieces;           // a file put together from pieces: its runs, in file order
  std::u16string m_strOriginalPath;        // a carved file's path from old directory entries, '/'-separated
};

// The node's details, or null when it has none.
const NodeDetails* FindNodeDetails(const ResultNode& node);
// The node's details, made (empty) on first use in the store of the node's tree.
NodeDetails& NodeDetailsOf(ResultNode& node);
// The node's condition; Unknown when it has no details.
ECondition ConditionOf(const ResultNode& node);

}  // namespace kovra

