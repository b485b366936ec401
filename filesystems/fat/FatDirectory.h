#pragma once
// Parsing the 32-byte entries of one FAT folder into found entries. Pure: works on bytes already read.
//
// A folder is parsed cluster by cluster (or, for the fixed root of FAT12/FAT16, in one buffer). The state
// that must survive from one cluster to the next of the same folder (a long name whose entries continue
// into the next cluster) lives in FatFolderParse, so no long name is cut or lost at a cluster boundary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "filesystems/FoundEntryTree.h"

namespace kovra {

// One folder being parsed. Set the volume fields, then keep the object for all clusters of that folder.
struct FatFolderParse {
  uint8_t m_nKind = 1;             // 1 FAT12/FAT16, 2 FAT32 (the smallest first cluster of an entry)
  uint32_t m_nTotalClusters = 0;   // clusters 2 .. m_nTotalClusters + 1 exist
  CFoundEntryTree* m_pTree = nullptr;  // where a folder with sound "." and ".." entries is recorded (may be null)
  bool m_bFirstBuffer = true;      // the next buffer is the folder's first (its "." and ".." entries)
  // Carried between buffers: the long name collected so far and the checksum its entries carry.
  std::u16string m_strLongName;
  bool m_bLongName = false;
  uint8_t m_nLongChecksum = 0;
  bool m_bNotThisFolder = false;   // set when "." and ".." show the clusters belong to another folder now
  // Counters for the caller.
  uint64_t m_nEntries = 0;         // nodes made
  uint64_t m_nSkipped = 0;         // short entries refused by the sanity rules
};

// Parses `length` bytes (a whole number of 32-byte entries) of `folder`'s entries and puts a node for every
// sound entry, in use or deleted, in front of the folder's children. Returns 1 when the folder ends here
// (end mark, garbage, or "." / ".." entries that show the clusters no longer belong to this deleted
// folder), 0 to go on with the folder's next cluster.
int ParseFatDirectoryEntries(const uint8_t* buffer, size_t length, FsNode* folder, FatFolderParse& parse);

// Could `length` bytes be a later cluster of a folder, read without its cluster chain (a deleted folder
// whose chain was cleared)? Every 32-byte entry must be a sound entry, in use or deleted: a long-name part,
// or a short entry with a valid name, attributes, case flags and first cluster; after an end mark only
// zeros. A cluster that starts with "." is another folder's first and does not qualify.
bool LooksLikeFolderCluster(const uint8_t* buffer, size_t length, uint8_t kind, uint32_t totalClusters);

// The times of a short entry, wall-clock local time as FAT keeps them: creation (date 0x10, time 0x0E in
// 2 s steps, 0x0D adding 10 ms units), modification (date 0x18, time 0x16) and last access (date 0x12 only,
// so midnight). A stamp whose date is 0 or out of range is 0.
NodeTimes FatEntryTimes(const uint8_t* entry);

// The checksum of an 11-byte short name that its long-name entries carry.
uint8_t FatShortNameChecksum(const uint8_t* name11);

// The display name of a short entry: the 8 name bytes without trailing spaces, then "." and the extension
// up to its last non-space byte; bytes read as code page 437; lower case where the entry's case flags say
// so; a deleted entry (first byte 0xE5) gets "X" as its first character.
std::u16string FatShortName(const uint8_t* entry);

}  // namespace kovra
