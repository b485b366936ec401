#pragma once
// The exFAT reader: walks the folder tree from the root folder into the found-entry tree, and reads a
// found file's data back for recovery.
//
// Uses the layout DetectVolumeLayout filled for kind 4 (m_nFatOffset, m_nClusterHeapOffset,
// m_nRootCluster, m_nTotalClusters, cluster geometry). Sectors are device sectors with
// m_nVolumeStartSector added. Chains are bounded (no cluster twice, none outside the volume) and the
// clusters of a folder are read at most once as a live and once as a deleted folder per scan. Runs on one
// thread (the scan worker, later the thread that recovers).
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

namespace kovra {

class CExFatReader {
 public:
  // `state` and `observer` may be null.
  CExFatReader(NIMB_CDiskDrive& drive, ScanState* state, IScanObserver* observer);

  // Reads `folder` (unless it was read already) and then, depth first in child order, every folder below
  // it. Returns 1 when a cancel request stopped the walk, else 0.
  int ScanExFatTree(FsNode* folder);

  // Reads one folder and adds its entries as its children. The data root and live folders are read along
  // their chain. A deleted folder is read up to its recorded size (m_nFolderBytes): as consecutive clusters
  // when its entry says it is contiguous; along its chain when that still leads on; when the deletion
  // cleared the chain, from the free clusters after its first one that hold nothing but entries
  // (LooksLikeExFatFolderCluster; at most kMaxFolderSearch looked at), as a folder that grew while its
  // files were written lies. A folder whose first cluster is below the root folder's is not read.
  void ReadExFatDirectory(FsNode* folder);

  // The chain from `first` through the allocation table: stops at a free entry (0), an end or bad mark, a
  // value outside 2 .. m_nTotalClusters + 1, a cluster already in the chain, or a failed read. A first
  // cluster outside that range gives an empty chain.
  std::vector<uint32_t> BuildExFatChain(uint32_t first);

  // Writes exactly `size` bytes (the valid data length) of the file whose first cluster is `first`, along
  // the clusters PlanExFatFile gives. Returns 1 when every read delivered and every write succeeded, else 0
  // (bytes not read, or clusters missing, are written as zeros).
  int ReadExFatFile(uint32_t first, uint64_t size, bool chainValid, const FsByteSink& sink, bool deleted = false);
  int ReadExFatFile(uint32_t first, uint64_t size, bool chainValid, std::FILE* out, bool deleted = false);

  // The clusters of a file and the condition of its data. A live file, or a deleted one whose own clusters
  // are known: the allocation-table chain when `chainValid` (the entry's chain flag), continued with the
  // clusters that follow the last one when the chain ends early, or consecutive clusters; a live file is
  // Whole, a deleted one as ConditionOfKnownClusters says. A deleted file that kept a chain flag but whose
  // chain the deletion cleared (its first cluster's entry is free): PlanChainlessDeletedFile. A deleted
  // file's condition is Unknown when the allocation bitmap cannot be read.
  ClusterPlan PlanExFatFile(uint32_t first, uint64_t size, bool chainValid, bool deleted);
  // The clusters ReadExFatFile reads for that file, in order.
  std::vector<uint32_t> FileClusters(uint32_t first, uint64_t size, bool chainValid, bool deleted = false) {
    return PlanExFatFile(first, size, chainValid, deleted).m_clusters;
  }

  // The clusters the allocation bitmap (named by the root folder's bitmap entry) marks as in use, read once
  // on first use; AllocationKnown() says whether it could be read.
  const CClusterMap& AllocationMap();
  bool AllocationKnown() { AllocationMap(); return m_bAllocationKnown; }

  // Gives every file and folder below `top` its condition (PlanExFatFile) and data sector (its first
  // cluster's, in 512-byte sectors of the medium). Reads only the bitmap and the allocation table.
  void SetConditions(FsNode* top);

  uint64_t ClusterSector(uint32_t c) const;
  uint64_t FoldersRead() const { return m_nFoldersRead; }

 private:
  bool Cancelled();
  // The clusters of a deleted folder (not the data root) whose chain as read is `chain`: see ReadExFatDirectory.
  std::vector<uint32_t> DeletedFolderClusters(const FsNode* folder, std::vector<uint32_t> chain);
  // The clusters of `count` clusters' worth of data from `first`: the chain, continued consecutively.
  std::vector<uint32_t> ClustersFor(uint32_t first, uint64_t count, bool chainValid);

  NIMB_CDiskDrive& m_drive;
  ScanState* m_pState;
  IScanObserver* m_pObserver;
  std::unordered_set<uint64_t> m_foldersRead;  // first cluster x 2 + in-use bit of the folders read
  uint32_t m_nHighestCluster = 0;
  uint64_t m_nFoldersRead = 0;
  CClusterMap m_allocation;
  bool m_bAllocationKnown = false;
  FsNode* m_pTop = nullptr;                // the data root of the walk
  std::unordered_set<uint32_t> m_claimed;  // free clusters read as a deleted folder's
  static constexpr uint64_t kMaxFolderSearch = 1u << 20;  // free clusters looked at per deleted folder
};

}  // namespace kovra
