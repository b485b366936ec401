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
  uint64_t loaded = UINT64_MAX;
  std::unordered_set<uint32_t> seen;
  uint32_t c = first;
  for (;;) {
    chain.push_back(c);
    seen.insert(c);
    const uint64_t s = m_drive.m_nFatOffset + m_drive.m_nVolumeStartSector + c / perSector;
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
    if (clusters.size() > kMaxFolderBytes / bpc) clusters.resize(size_t(kMaxFolderBytes / bpc));
  } else {
    const uint64_t bytes = std::min(folder->m_nSize, kMaxFolderBytes);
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
    std::fill(buffer.begin(), buffer.end(), 0);
    m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(c) * m_drive.m_nBytesPerSector);
    if (ParseExFatEntries(buffer.data(), buffer.size(), folder, parse)) break;
  }
}

int CExFatReader::ScanExFatTree(FsNode* top) {
  ReadExFatDirectory(top);
  const bool complete = WalkDepthFirst(top, [this](FsNode* child) {
    if (Cancelled()) return false;
    if (child->IsFolder()) ReadExFatDirectory(child);
    return true;
  });
  return complete && !Cancelled() ? 0 : 1;
}

std::vector<uint32_t> CExFatReader::FileClusters(uint32_t first, uint64_t size, bool chainValid) {
  const uint64_t bpc = m_drive.m_nBytesPerCluster;
  if (bpc == 0 || size == 0) return {};
  return ClustersFor(first, (size + bpc - 1) / bpc, chainValid);
}

int CExFatReader::ReadExFatFile(uint32_t first, uint64_t size, bool chainValid, const FsByteSink& sink) {
  if (size == 0) return 1;
  if (m_drive.m_nBytesPerCluster == 0) return 0;
  const std::vector<uint32_t> clusters = FileClusters(first, size, chainValid);
  return CopyClusters(m_drive, clusters, size, [this](uint32_t c) { return ClusterSector(c); }, m_pState, sink);
}

int CExFatReader::ReadExFatFile(uint32_t first, uint64_t size, bool chainValid, std::FILE* out) {
  return ReadExFatFile(first, size, chainValid, [out](const uint8_t* data, size_t count) {
    return std::fwrite(data, 1, count, out) == count;
  });
}

}  // namespace kovra
