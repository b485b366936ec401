#pragma once
// Parsing the 32-byte entries of one exFAT folder into found entries. Pure apart from the progress and
// cancel hooks it is handed.
//
// An entry set (File, Stream Extension and File Name entries) may continue into the folder's next
// cluster; the set being collected lives in ExFatFolderParse, which the caller keeps for all clusters of
// one folder, so such a set is read whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/NodeDetails.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"
#include "filesystems/FoundEntryTree.h"

namespace kovra {

struct ExFatFolderParse {
  uint32_t m_nRootCluster = 0;
  uint32_t m_nTotalClusters = 0;     // clusters 2 .. m_nTotalClusters + 1 exist
  ScanState* m_pState = nullptr;     // cancel requests (may be null)
  IScanObserver* m_pObserver = nullptr;  // hears the percentage (may be null)
  uint32_t* m_pHighestCluster = nullptr;  // highest first cluster seen in the whole scan (may be null)

  // The set being collected (carried between the clusters of one folder).
  bool m_bInSet = false;
  uint8_t m_nRemaining = 0;          // secondary entries still expected
  uint8_t m_nFlags = 0;              // kFsInUse | kFsFolder | kFsChainValid
  uint16_t m_nModifiedDate = 0;
  uint16_t m_nAccessedDate = 0;
  NodeTimes m_times;                 // the File entry's three stamps (ExFatEntryTimes)
  uint8_t m_nNameLength = 0;
  bool m_bStream = false;
  uint64_t m_nSize = 0;
  uint32_t m_nFirstCluster = 0;
  std::u16string m_strName;

  uint64_t m_nEntries = 0;           // nodes made
  uint64_t m_nDropped = 0;           // complete sets refused by the cluster rule
};

// The times of a File entry (type 0x85 or 0x05): creation (stamp 0x08, 10 ms 0x14, offset 0x16),
// modification (0x0C, 0x15, 0x17) and last access (0x10, offset 0x18). UTC when every stamp that is set has
// a valid UTC offset; otherwise all three are the wall-clock times as written (m_bLocal).
NodeTimes ExFatEntryTimes(const uint8_t* fileEntry);

// Could `length` bytes be a cluster of a folder, found without its chain? Every entry's type is one a
// folder holds (File, Stream Extension and File Name entries, in use or deleted, vendor, bitmap, up-case,
// label, GUID and padding entries), only ends of the list (type 0) follow the first one, and at least one
// file's set lies wholly in it, every such set with its checksum right (taken with the in-use types).
bool LooksLikeExFatFolderCluster(const uint8_t* buffer, size_t length);

// Parses `length` bytes of `folder`'s entries; every complete, sound set becomes a node (files in front
// of the folder's children; a folder whose first cluster is already a child folder merges into that
// child). Returns 1 when the folder ends here (a File entry with impossible attributes, or a cancel
// request), 0 to go on with its next cluster.
int ParseExFatEntries(const uint8_t* buffer, size_t length, FsNode* folder, ExFatFolderParse& parse);

}  // namespace kovra
