/*
 * Turns first clusters and sizes into cluster lists, and uses those lists to fill the folder tree
 * and to copy file data. A scan reads the top folder, then each folder the walk reaches, handing
 * its clusters one by one to the entry parser. Live items follow the allocation table or
 * consecutive clusters; deleted ones also consult the allocation bitmap, which is loaded on first
 * need and shared by the folder search, the file plans and the conditions. SetConditions works on
 * nodes that already exist, so it belongs after ScanExFatTree.
 */
#include "filesystems/exfat/ExFatReader.h"

#include <algorithm>

#include "core/bytes/Endian.h"
#include "filesystems/exfat/ExFatEntries.h"

namespace kovra {
namespace {

constexpr uint64_t kMaxFolderBytes = 256ull << 20;  // the largest folder exFAT allows

}  // namespace

CExFatReader::CExFatReader(NIMB_CDiskDrive& drive, ScanState* state, IScanObserver* observer)
    : m_drive(drive), m_pState(state), m_pObserver(observer) {}

bool CExFatReader::Cancelled() { return m_pState && m_pState->CheckCancel(); }

// Cluster 2 is the first of the heap, so c must be at least 2 or the unsigned subtraction wraps.
// With 8 sectors per cluster, heap offset 4096 and volume start 2048, cluster 5 lies at 3 * 8 +
// 4096 + 2048 = sector 6168.
uint64_t CExFatReader::ClusterSector(uint32_t c) const {
  return uint64_t(c - 2) * m_drive.m_nSectorsPerCluster + m_drive.m_nClusterHeapOffset + m_drive.m_nVolumeStartSector;
}

std::vector<uint32_t> CExFatReader::BuildExFatChain(uint32_t first) {
  std::vector<uint32_t> chain;
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  const uint32_t bps = m_drive.m_nBytesPerSector;
  if (first < 2 || first > last || bps < 4) return chain;
  const uint32_t perSector = bps / 4;
  std::vector<uint8_t> sector(bps);
  // No real sector has this number, so the first pass has to read.
  uint64_t loaded = UINT64_MAX;
  std::unordered_set<uint32_t> seen;
  uint32_t c = first;
  for (;;) {
    chain.push_back(c);
    seen.insert(c);
    // Entries are 4 bytes wide. With 512-byte sectors there are 128 in each, so cluster 300 has
    // its entry in the table's sector 2 at byte 44 * 4 = 176.
    const uint64_t s = m_drive.m_nFatOffset + m_drive.m_nVolumeStartSector + c / perSector;
    // Neighbouring clusters mostly share a table sector, which is read again only when the chain
    // moves to another one. A failed read ends the chain but keeps the cluster already added, so a
    // valid first cluster gives at least one element.
    if (s != loaded) {
      std::fill(sector.begin(), sector.end(), 0);
      if (m_drive.ReadBytesAt(sector.data(), bps, s * bps) != int64_t(bps)) break;
      loaded = s;
    }
    const uint32_t next = LoadLE32(sector.data() + (c % perSector) * 4);
    if (next < 2 || next > last || seen.count(next)) break;
    c = next;
  }
  return chain;
}

// The list can come out shorter than count when the volume ends first, and is empty for a first
// cluster out of range. The count must be at least 1, since the continuation starts from the last
// element.
std::vector<uint32_t> CExFatReader::ClustersFor(uint32_t first, uint64_t count, bool chainValid) {
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  std::vector<uint32_t> clusters;
  if (first < 2 || first > last) return clusters;
  if (chainValid) {
    clusters = BuildExFatChain(first);
    if (clusters.size() > count) clusters.resize(size_t(count));
  } else {
    clusters.push_back(first);
  }
  // Continue after the last cluster read while clusters are missing.
  std::unordered_set<uint32_t> seen(clusters.begin(), clusters.end());
  uint64_t next = uint64_t(clusters.back()) + 1;
  while (clusters.size() < count && next <= last) {
    // A chain may jump backwards, so the clusters after its end can already be in it: chain 10,
    // 12, 11 with a count of 5 skips 12 and goes on with 13 and 14.
    if (!seen.count(uint32_t(next))) clusters.push_back(uint32_t(next));
    ++next;
  }
  return clusters;
}

void CExFatReader::ReadExFatDirectory(FsNode* folder) {
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  if (folder->m_nId < m_drive.m_nRootCluster || folder->m_nId > last || m_drive.m_nBytesPerCluster == 0) return;
  // Once as a live and once as a deleted folder: no loop, and a live folder on a deleted one's clusters
  // still gets its entries.
  if (!m_foldersRead.insert(uint64_t(folder->m_nId) << 1 | (folder->InUse() ? 1 : 0)).second) return;
  ++m_nFoldersRead;
  const uint64_t bpc = m_drive.m_nBytesPerCluster;

  std::vector<uint32_t> clusters;
  if (folder->m_nSize == 0) {
    // The data root: the root folder has no recorded size; its chain says how far it goes.
    clusters = BuildExFatChain(folder->m_nId);
    // With 32 KB clusters the limit is 8192 clusters.
    if (clusters.size() > kMaxFolderBytes / bpc) clusters.resize(size_t(kMaxFolderBytes / bpc));
    // The data root is exempt whatever its in-use bit says, because the search for a deleted
    // folder's clusters must not replace its own chain.
    if (!folder->InUse() && folder != m_pTop) clusters = DeletedFolderClusters(folder, clusters);
  } else {
    const uint64_t bytes = std::min(folder->m_nSize, kMaxFolderBytes);
    // Rounds up, so 40,000 bytes in 32 KB clusters ask for 2 clusters.
    clusters = ClustersFor(folder->m_nId, (bytes + bpc - 1) / bpc, (folder->m_nAttributes & kFsChainValid) != 0);
  }

  ExFatFolderParse parse;
  parse.m_nRootCluster = m_drive.m_nRootCluster;
  parse.m_nTotalClusters = m_drive.m_nTotalClusters;
  parse.m_pState = m_pState;
  parse.m_pObserver = m_pObserver;
  parse.m_pHighestCluster = &m_nHighestCluster;
  std::vector<uint8_t> buffer(static_cast<size_t>(bpc));
  for (uint32_t c : clusters) {
    // The read's result is not checked; clearing first keeps the previous cluster's entries from
    // being parsed a second time under this one.
    std::fill(buffer.begin(), buffer.end(), 0);
    m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(c) * m_drive.m_nBytesPerSector);
    if (ParseExFatEntries(buffer.data(), buffer.size(), folder, parse)) break;
  }
}

namespace {

// Whether a folder cluster's entry list ends inside it (an entry of type 0).
bool ListEndsIn(const std::vector<uint8_t>& cluster) {
  for (size_t off = 0; off + 32 <= cluster.size(); off += 32)
    if (cluster[off] == 0x00) return true;
  return false;
}

}  // namespace

std::vector<uint32_t> CExFatReader::DeletedFolderClusters(const FsNode* folder, std::vector<uint32_t> chain) {
  const uint64_t bpc = m_drive.m_nBytesPerCluster;
  const uint64_t bytes = std::min(folder->m_nFolderBytes, kMaxFolderBytes);
  // A folder whose recorded size is 0 still gets its first cluster.
  const uint64_t need = std::max<uint64_t>(1, (bytes + bpc - 1) / bpc);
  if (chain.empty()) return chain;
  if (!(folder->m_nAttributes & kFsChainValid)) return ClustersFor(folder->m_nId, need, false);  // contiguous
  // A chain that leads on is taken as it stands, cut to the recorded size. Without the bitmap,
  // free clusters cannot be told from used ones, so there is nothing to search.
  if (chain.size() > 1 || !AllocationKnown()) {
    if (chain.size() > need) chain.resize(size_t(need));
    return chain;
  }
  // The deletion cleared its chain (and may have shrunk its recorded size). It grew into free clusters
  // after its first one, with its files' data between them: the free clusters that follow and hold nothing
  // but entries, while its size asks for more or the last one read did not end its list, searching a
  // bounded stretch.
  const CClusterMap& map = AllocationMap();
  const uint32_t bps = m_drive.m_nBytesPerSector;
  std::vector<uint8_t> buffer(static_cast<size_t>(bpc), 0);
  if (m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(chain[0]) * bps) != int64_t(buffer.size()))
    return chain;
  bool open = !ListEndsIn(buffer);
  uint64_t searched = 0;
  // NextFree gives 0 when no free cluster is left. With need at 1 and an open list, the search
  // goes on until an accepted cluster holds an entry of type 0 or a limit is reached.
  for (uint32_t c = map.NextFree(uint64_t(chain[0]) + 1);
       c != 0 && (chain.size() < need || open) && chain.size() < kMaxFolderBytes / bpc && searched < kMaxFolderSearch;
       c = map.NextFree(uint64_t(c) + 1)) {
    // Counted before the tests below, so clusters that are claimed, unreadable or refused use up
    // the search limit too.
    ++searched;
    // A cluster already added to one deleted folder is not given to another, which would show the
    // same entries twice.
    if (m_claimed.count(c)) continue;
    if (m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(c) * bps) != int64_t(buffer.size())) continue;
    if (!LooksLikeExFatFolderCluster(buffer.data(), buffer.size())) continue;
    chain.push_back(c);
    m_claimed.insert(c);
    open = !ListEndsIn(buffer);
  }
  return chain;
}

int CExFatReader::ScanExFatTree(FsNode* top) {
  // Must be set before the first folder is read, because ReadExFatDirectory compares against it.
  if (!m_pTop) m_pTop = top;
  ReadExFatDirectory(top);
  // Reading a folder adds its children to the tree being walked, and that is how the walk reaches
  // deeper levels.
  const bool complete = WalkDepthFirst(top, [this](FsNode* child) {
    if (Cancelled()) return false;
    if (child->IsFolder()) ReadExFatDirectory(child);
    return true;
  });
  // Asks again because a cancel during the last folder's parsing ends that folder but not the
  // walk.
  return complete && !Cancelled() ? 0 : 1;
}

// The early returns can leave the map empty or only partly filled, so a caller must check
// m_bAllocationKnown before it trusts a cluster to be free.
const CClusterMap& CExFatReader::AllocationMap() {
  if (m_allocation.Loaded() || m_drive.m_nTotalClusters == 0) return m_allocation;
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  m_allocation.Reset(uint32_t(std::min<uint64_t>(last, 0xFFFFFFF5)));
  const uint64_t bpc = m_drive.m_nBytesPerCluster;
  const uint32_t bps = m_drive.m_nBytesPerSector;
  if (bpc < 32 || bps == 0) return m_allocation;
  // The first bitmap entry (type 0x81, flags bit 0 clear) among the root folder's first clusters.
  uint32_t bitmapCluster = 0;
  uint64_t bitmapBytes = 0;
  std::vector<uint32_t> root = BuildExFatChain(m_drive.m_nRootCluster);
  if (root.size() > 16) root.resize(16);
  std::vector<uint8_t> buffer(size_t(bpc), 0);
  for (size_t i = 0; i < root.size() && bitmapCluster == 0; ++i) {
    if (m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(root[i]) * bps) != int64_t(buffer.size())) break;
    bool ended = false;
    for (size_t off = 0; off + 32 <= buffer.size() && !ended; off += 32) {
      const uint8_t* e = buffer.data() + off;
      ended = e[0] == 0x00;
      if (e[0] == 0x81 && (e[1] & 1) == 0) {
        bitmapCluster = LoadLE32(e + 0x14);
        bitmapBytes = LoadLE64(e + 0x18);
        break;
      }
    }
    if (ended) break;
  }
  // One bit per cluster, starting with cluster 2, rounded up to whole bytes: a last cluster of
  // 1002 means 1001 clusters and 126 bytes.
  const uint64_t need = (uint64_t(m_allocation.Last()) - 1 + 7) / 8;
  if (bitmapCluster < 2 || bitmapCluster > last || bitmapBytes < need) return m_allocation;
  const std::vector<uint32_t> clusters = ClustersFor(bitmapCluster, (need + bpc - 1) / bpc, true);
  uint64_t done = 0;
  for (uint32_t c : clusters) {
    if (done >= need) break;
    if (m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(c) * bps) != int64_t(buffer.size()))
      return m_allocation;
    // The byte count runs on across the bitmap's clusters, so bit 3 of byte 10 stands for cluster
    // 10 * 8 + 3 + 2 = 85 wherever that byte lies.
    for (uint64_t i = 0; i < bpc && done < need; ++i, ++done)
      for (unsigned b = 0; b < 8; ++b)
        if (buffer[size_t(i)] >> b & 1) m_allocation.Set(uint32_t(done * 8 + b + 2));
  }
  // False when the cluster list ran out before the whole bitmap was read.
  m_bAllocationKnown = done >= need;
  return m_allocation;
}

ClusterPlan CExFatReader::PlanExFatFile(uint32_t first, uint64_t size, bool chainValid, bool deleted) {
  ClusterPlan plan;
  const uint64_t bpc = m_drive.m_nBytesPerCluster;
  if (bpc == 0) return plan;
  const uint64_t need = (size + bpc - 1) / bpc;
  // An empty file has no data to lose, so it is Whole without any clusters.
  if (need == 0) {
    plan.m_nCondition = ECondition::Whole;
    return plan;
  }
  if (!deleted) {
    plan.m_clusters = ClustersFor(first, need, chainValid);
    if (!plan.m_clusters.empty()) plan.m_nCondition = ECondition::Whole;
    return plan;
  }
  const CClusterMap& map = AllocationMap();
  const bool known = m_bAllocationKnown;
  // A single-cluster file needs no chain, and a first cluster in use again is left to
  // ConditionOfKnownClusters, so both take the ordinary path below.
  if (chainValid && need > 1 && BuildExFatChain(first).size() == 1 && known && !map.Owned(first)) {
    // The deletion cleared the chain: the file's clusters are no longer recorded anywhere.
    plan = PlanChainlessDeletedFile(first, need, map);
    return plan;
  }
  plan.m_clusters = ClustersFor(first, need, chainValid);
  if (known && !plan.m_clusters.empty()) plan.m_nCondition = ConditionOfKnownClusters(plan.m_clusters, map);
  return plan;
}

void CExFatReader::SetConditions(FsNode* top) {
  const uint32_t bps = m_drive.m_nBytesPerSector;
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  WalkDepthFirst(top, [&](FsNode* node) {
    // Such a node, an empty file for instance, has no first cluster to locate and keeps the
    // details it has.
    if (node->m_nId < 2 || node->m_nId > last) return true;
    NodeDetails& details = FsNodeDetails(*node);
    // Converts device sectors to 512-byte ones: sector 6168 of a 4096-byte device becomes 49344.
    details.m_nDataSector = ClusterSector(node->m_nId) * bps / 512;
    if (node->IsFolder()) {
      if (node->InUse()) details.m_nCondition = ECondition::Whole;
      else if (AllocationKnown())
        details.m_nCondition = AllocationMap().Owned(node->m_nId) ? ECondition::Overwritten : ECondition::Whole;
    } else {
      details.m_nCondition =
          PlanExFatFile(node->m_nId, node->m_nSize, (node->m_nAttributes & kFsChainValid) != 0, !node->InUse())
              .m_nCondition;
    }
    return !Cancelled();
  });
}

int CExFatReader::ReadExFatFile(uint32_t first, uint64_t size, bool chainValid, const FsByteSink& sink,
                                bool deleted) {
  // Succeeds without calling the sink.
  if (size == 0) return 1;
  if (m_drive.m_nBytesPerCluster == 0) return 0;
  const std::vector<uint32_t> clusters = FileClusters(first, size, chainValid, deleted);
  return CopyClusters(m_drive, clusters, size, [this](uint32_t c) { return ClusterSector(c); }, m_pState, sink);
}

int CExFatReader::ReadExFatFile(uint32_t first, uint64_t size, bool chainValid, std::FILE* out, bool deleted) {
  return ReadExFatFile(first, size, chainValid, [out](const uint8_t* data, size_t count) {
    // A short write makes the sink report failure.
    return std::fwrite(data, 1, count, out) == count;
  }, deleted);
}

}  // namespace kovra
