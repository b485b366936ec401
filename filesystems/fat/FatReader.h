#pragma once
// The FAT12, FAT16 and FAT32 reader: walks the folder tree from the root into the found-entry tree, and
// reads a found file's data back for recovery.
//
// Uses the layout DetectVolumeLayout filled (kind 1 or 2 in m_nFileSystem, m_nFatEntryBits, cluster
// geometry, m_nSecondFatSector, m_nDataStartSector, m_nRootDirSectors). Sectors are device sectors with
// m_nVolumeStartSector added. Every walk is bounded: a chain never holds a cluster twice nor one outside
// the volume, and the clusters of a folder are read at most once as a live and once as a deleted folder
// per scan, so loops in damaged tables or folders end.
// Runs on one thread (the scan worker, later the thread that recovers).
#include <cstdint>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "core/DiskDrive.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"
#include "filesystems/ClusterAllocation.h"
#include "filesystems/ClusterCopy.h"
#include "filesystems/FoundEntryTree.h"
#include "filesystems/fat/FatDirectory.h"

namespace kovra {

class CFatReader {
 public:
  // `state`, `observer` and `tree` may be null (recovery needs none of them).
  CFatReader(NIMB_CDiskDrive& drive, ScanState* state, IScanObserver* observer, CFoundEntryTree* tree);

  // Reads `folder` and, depth first in child order, every folder below it (deleted ones included).
  // Returns 1 when a cancel request stopped the walk (the state word is then 1), else 0.
  int ScanFatTree(FsNode* folder);

  // Reads one folder (the fixed root of kind 1 when its id is 1, the FAT32 root when it is 2, any other
  // folder through its chain when its first cluster starts with "." and "..") and adds its entries as its
  // children.
  void ReadFatDirectory(FsNode* folder);

  // The chain from `first` through the readers' allocation table: stops at an end mark, a free or bad
  // entry, a value outside 2 .. m_nTotalClusters + 1, or a cluster already in the chain. A first cluster
  // outside that range gives an empty chain.
  std::vector<uint32_t> BuildClusterChain(uint32_t first);

  // Writes exactly `size` bytes of the file whose first cluster is `first`, along the clusters PlanFatFile
  // gives. 16 clusters per read. Returns 1 when every read delivered and every write succeeded; 0 otherwise
  // (a cancel request, a cluster outside the volume, clusters missing, a short read: the bytes not read are
  // written as zeros so the rest keeps its place).
  int ReadFatFile(uint32_t first, uint64_t size, const FsByteSink& sink, bool deleted = false);
  int ReadFatFile(uint32_t first, uint64_t size, std::FILE* out, bool deleted = false);

  // The clusters of a file and the condition of its data. A live file: its chain when the chain fits the
  // size (at least size, less than size plus one cluster; Whole), otherwise consecutive clusters from the
  // first (Unknown). A deleted file, whose chain the deletion cleared: PlanChainlessDeletedFile over the
  // clusters live files and folders own (AllocationMap). Empty (Unknown) when `first` is outside the volume.
  ClusterPlan PlanFatFile(uint32_t first, uint64_t size, bool deleted);
  // The clusters ReadFatFile reads for that file, in order.
  std::vector<uint32_t> FileClusters(uint32_t first, uint64_t size, bool deleted = false) {
    return PlanFatFile(first, size, deleted).m_clusters;
  }

  // The clusters whose allocation-table entry is not 0 (owned by a live file or folder, or marked bad),
  // read from the table once, on first use.
  const CClusterMap& AllocationMap();

  // Gives every file and folder below `top` its condition (PlanFatFile) and data sector (the first
  // cluster's, in 512-byte sectors of the medium). Reads only the allocation table.
  void SetConditions(FsNode* top);

  // First device sector of cluster `c`.
  uint64_t ClusterSector(uint32_t c) const;

  uint64_t FoldersRead() const { return m_nFoldersRead; }
  uint64_t EntriesSkipped() const { return m_nSkipped; }

 private:
  // After the walk: the later clusters of deleted folders whose chain was cleared and whose entries did not
  // end in what could be read in order (a folder that grew while its files were written, or after them).
  // One pass over the free clusters from the lowest such folder on (at most kMaxOrphanSearchBytes read)
  // finds the clusters that hold nothing but sound entries; each is given to the folder it continues (the
  // cluster right after its last one or after the data of its last entry, else the open folder whose first
  // cluster comes last before it), or, when none does, listed under Lost+Found with its names. Folders
  // among the entries found are then read too.
  void FindOrphanFolderClusters();

  // Reads on from the first cluster of a deleted folder whose cluster chain was cleared, taking the clusters
  // that follow. Returns true when the folder's entries ended there (or on a cancel request); `lastRead` is
  // the last cluster read.
  bool ReadClearedFolderTail(uint32_t first, FsNode* folder, FatFolderParse& parse, uint32_t& lastRead);
  bool Cancelled();
  uint32_t FatEntry(uint32_t c);
  bool ReadFatByte(uint64_t byteInTable, uint8_t& value);
  bool IsEndOrFree(uint32_t value) const;

  NIMB_CDiskDrive& m_drive;
  ScanState* m_pState;
  IScanObserver* m_pObserver;
  CFoundEntryTree* m_pTree;
  uint8_t m_nKind;
  std::vector<uint8_t> m_fatSector;
  uint64_t m_nFatSectorLoaded = UINT64_MAX;
  std::unordered_set<uint64_t> m_foldersRead;  // first cluster x 2 + in-use bit of the folders read
  uint64_t m_nFoldersRead = 0;
  uint64_t m_nSkipped = 0;
  uint64_t m_nTailClusters = 0;  // clusters of deleted folders read past their cleared chain
  CClusterMap m_allocation;
  // Deleted folders whose entries did not end in the clusters read for them.
  struct OpenFolder {
    FsNode* m_pFolder;
    FatFolderParse m_parse;
    uint32_t m_nLastCluster;
    bool m_bEnded = false;
  };
  std::vector<OpenFolder> m_openFolders;
  bool m_bWalking = false;  // inside ScanFatTree (the orphan search runs once the outermost walk is done)
  std::unordered_set<uint32_t> m_claimed;  // free clusters already read as a folder's
  static constexpr uint64_t kMaxOrphanSearchBytes = 1ull << 30;
  static constexpr size_t kMaxOrphanClusters = 1u << 20;
};

}  // namespace kovra
