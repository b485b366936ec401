#pragma once
// Which clusters of a FAT or exFAT volume live files and folders own, and what that means for a deleted
// file: the clusters to read for it and the condition of its data. Shared by the FAT and exFAT readers;
// pure apart from the map they fill.
#include <cstdint>
#include <vector>

#include "core/NodeDetails.h"

namespace kovra {

// One bit per cluster 2 .. last (set: owned by a live file or folder). Clusters outside that range count
// as owned, so that nothing is ever read from them as free.
class CClusterMap {
 public:
  void Reset(uint32_t lastCluster);
  void Set(uint32_t c) {
    if (c >= 2 && c <= m_nLast) m_bits[(c - 2) >> 6] |= uint64_t(1) << ((c - 2) & 63);
  }
  bool Owned(uint32_t c) const {
    return c < 2 || c > m_nLast || (m_bits[(c - 2) >> 6] >> ((c - 2) & 63) & 1) != 0;
  }
  // The first free cluster at or after `from`; 0 when none is left.
  uint32_t NextFree(uint64_t from) const;
  uint32_t Last() const { return m_nLast; }
  bool Loaded() const { return m_nLast != 0; }

 private:
  std::vector<uint64_t> m_bits;
  uint32_t m_nLast = 0;
};

// The clusters to read for a file and what they are.
struct ClusterPlan {
  std::vector<uint32_t> m_clusters;
  ECondition m_nCondition = ECondition::Unknown;
};

// A deleted file whose chain is gone, `need` clusters from `first`: when `first` is free, its free
// clusters from `first` on, passing over every cluster that `map` says a live file or folder owns
// (Rebuilt; Whole for a single cluster; PartlyOverwritten when the volume ends before `need` free clusters
// were found, the rest then missing). When `first` itself is owned, the file's start was written over: the
// `need` consecutive clusters from `first` (as far as the volume goes), PartlyOverwritten or, when every
// one is owned, Overwritten.
ClusterPlan PlanChainlessDeletedFile(uint32_t first, uint64_t need, const CClusterMap& map);

// The condition of a deleted file whose own clusters are known (a contiguous exFAT file, a chain left in
// the table): Whole when no live file owns any of them, Overwritten when live files own them all,
// PartlyOverwritten in between.
ECondition ConditionOfKnownClusters(const std::vector<uint32_t>& clusters, const CClusterMap& map);

}  // namespace kovra
