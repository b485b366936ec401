/*
 * Keeps the bit map of owned clusters and judges deleted files against it. The map has to be reset
 * to the volume's last cluster and filled from the live entries before either planning function is
 * asked, since both take their answers from its bits.
 */
#include "filesystems/ClusterAllocation.h"

namespace kovra {

void CClusterMap::Reset(uint32_t lastCluster) {
  m_nLast = lastCluster < 2 ? 0 : lastCluster;
  // Bit 0 stands for cluster 2, so a last cluster of 65 fits one word and 66 needs a second.
  m_bits.assign(m_nLast ? (size_t(m_nLast) - 2) / 64 + 1 : 0, 0);
}

uint32_t CClusterMap::NextFree(uint64_t from) const {
  if (from < 2) from = 2;
  while (from <= m_nLast) {
    const uint64_t bit = from - 2;
    // Inverted, free clusters are the 1 bits; the shift drops those before `from`.
    const uint64_t word = ~m_bits[bit >> 6] >> (bit & 63);
    if (word) {
      const uint64_t c = from + uint64_t(__builtin_ctzll(word));
      // Unused bits behind the last cluster also look free, hence the bound.
      return c <= m_nLast ? uint32_t(c) : 0;
    }
    from += 64 - (bit & 63);
  }
  return 0;
}

ClusterPlan PlanChainlessDeletedFile(uint32_t first, uint64_t need, const CClusterMap& map) {
  ClusterPlan plan;
  if (need == 0) {
    plan.m_nCondition = ECondition::Whole;
    return plan;
  }
  if (first < 2 || first > map.Last()) return plan;
  if (map.Owned(first)) {
    uint64_t owned = 0;
    for (uint64_t c = first; c <= map.Last() && plan.m_clusters.size() < need; ++c) {
      plan.m_clusters.push_back(uint32_t(c));
      owned += map.Owned(uint32_t(c)) ? 1 : 0;
    }
    plan.m_nCondition = owned == plan.m_clusters.size() ? ECondition::Overwritten : ECondition::PartlyOverwritten;
    return plan;
  }
  for (uint32_t c = first; c != 0 && plan.m_clusters.size() < need; c = map.NextFree(uint64_t(c) + 1))
    plan.m_clusters.push_back(c);
  plan.m_nCondition = plan.m_clusters.size() < need ? ECondition::PartlyOverwritten
                      : need == 1                  ? ECondition::Whole
                                                   : ECondition::Rebuilt;
  return plan;
}

ECondition ConditionOfKnownClusters(const std::vector<uint32_t>& clusters, const CClusterMap& map) {
  uint64_t owned = 0;
  for (uint32_t c : clusters) owned += map.Owned(c) ? 1 : 0;
  // Tested before the sizes are compared, so an empty list counts as Whole.
  if (owned == 0) return ECondition::Whole;
  return owned == clusters.size() ? ECondition::Overwritten : ECondition::PartlyOverwritten;
}

}  // namespace kovra
