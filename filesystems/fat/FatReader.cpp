#include "filesystems/fat/FatReader.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "core/bytes/Utf16.h"

#include "filesystems/fat/FatDirectory.h"

namespace kovra {

CFatReader::CFatReader(NIMB_CDiskDrive& drive, ScanState* state, IScanObserver* observer, CFoundEntryTree* tree)
    : m_drive(drive), m_pState(state), m_pObserver(observer), m_pTree(tree), m_nKind(drive.m_nFileSystem) {}

bool CFatReader::Cancelled() { return m_pState && m_pState->CheckCancel(); }

uint64_t CFatReader::ClusterSector(uint32_t c) const {
  const uint64_t cluster2 = m_drive.m_nDataStartSector + (m_nKind == 1 ? m_drive.m_nRootDirSectors : 0);
  return uint64_t(c - 2) * m_drive.m_nSectorsPerCluster + cluster2 + m_drive.m_nVolumeStartSector;
}

bool CFatReader::ReadFatByte(uint64_t byteInTable, uint8_t& value) {
  const uint32_t bps = m_drive.m_nBytesPerSector;
  const uint64_t sector = byteInTable / bps;
  if (sector >= m_drive.m_nSectorsPerFat) return false;
  if (sector != m_nFatSectorLoaded) {
    m_fatSector.assign(bps, 0);
    const uint64_t at = m_drive.m_nSecondFatSector + m_drive.m_nVolumeStartSector + sector;
    if (m_drive.ReadBytesAt(m_fatSector.data(), bps, at * bps) != int64_t(bps)) {
      m_nFatSectorLoaded = UINT64_MAX;
      return false;
    }
    m_nFatSectorLoaded = sector;
  }
  value = m_fatSector[byteInTable % bps];
  return true;
}

// The entry of cluster c, 0 when it cannot be read.
uint32_t CFatReader::FatEntry(uint32_t c) {
  const uint8_t bits = m_drive.m_nFatEntryBits;
  uint8_t b[4] = {};
  if (bits == 12) {
    const uint64_t at = uint64_t(c) + c / 2;
    if (!ReadFatByte(at, b[0]) || !ReadFatByte(at + 1, b[1])) return 0;
    const uint32_t pair = uint32_t(b[0]) | (uint32_t(b[1]) << 8);
    return (c & 1) ? pair >> 4 : pair & 0xFFF;
  }
  const uint32_t width = bits == 32 ? 4 : 2;
  for (uint32_t i = 0; i < width; ++i)
    if (!ReadFatByte(uint64_t(c) * width + i, b[i])) return 0;
  const uint32_t v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return bits == 32 ? v & 0x0FFFFFFF : v;
}

bool CFatReader::IsEndOrFree(uint32_t v) const {
  if (v < 2) return true;
  switch (m_drive.m_nFatEntryBits) {
    case 12: return v >= 0xFF0;
    case 16: return v >= 0xFFF0;
    default: return v >= 0x0FFFFFF0;
  }
}

std::vector<uint32_t> CFatReader::BuildClusterChain(uint32_t first) {
  std::vector<uint32_t> chain;
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  if (first < 2 || first > last || m_drive.m_nFatEntryBits == 0 || m_drive.m_nBytesPerSector == 0) return chain;
  std::unordered_set<uint32_t> seen;
  uint32_t c = first;
  for (;;) {
    chain.push_back(c);
    seen.insert(c);
    const uint32_t next = FatEntry(c);
    if (next == c || IsEndOrFree(next) || next > last || seen.count(next)) break;
    c = next;
  }
  return chain;
}

void CFatReader::ReadFatDirectory(FsNode* folder) {
  if (folder->m_nId == 0 || m_drive.m_nBytesPerSector == 0) return;
  // A folder's clusters are read once per scan as a live folder and once as a deleted one, so a folder
  // entry that names an ancestor's clusters cannot loop, and a live folder on the clusters of a deleted
  // one (or the reverse) still gets its entries.
  const uint64_t key = uint64_t(folder->m_nId) << 1 | (folder->InUse() ? 1 : 0);
  if (!m_foldersRead.insert(key).second) return;
  ++m_nFoldersRead;
  FatFolderParse parse;
  parse.m_nKind = m_nKind;
  parse.m_nTotalClusters = m_drive.m_nTotalClusters;
  parse.m_pTree = m_pTree;
  const uint32_t bps = m_drive.m_nBytesPerSector;

  if (m_nKind == 1 && folder->m_nId == 1) {
    // The fixed root region, as large as the boot sector says.
    const uint64_t bytes = m_drive.m_nRootDirSectors * bps;
    std::vector<uint8_t> buffer(size_t(bytes), 0);
    m_drive.ReadBytesAt(buffer.data(), buffer.size(), (m_drive.m_nDataStartSector + m_drive.m_nVolumeStartSector) * bps);
    ParseFatDirectoryEntries(buffer.data(), buffer.size(), folder, parse);
  } else {
    const bool root = m_nKind == 2 && folder->m_nId == 2;
    const std::vector<uint32_t> chain = BuildClusterChain(folder->m_nId);
    std::vector<uint8_t> buffer(m_drive.m_nBytesPerCluster);
    for (size_t i = 0; i < chain.size(); ++i) {
      std::fill(buffer.begin(), buffer.end(), 0);
      m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(chain[i]) * bps);
      if (i == 0 && !root) {
        // Only clusters that still start with this folder's own "." and ".." entries are read.
        if (std::memcmp(buffer.data(), ".          ", 11) != 0 ||
            std::memcmp(buffer.data() + 32, "..         ", 11) != 0) {
          m_foldersRead.erase(key);  // nothing of this folder was read
          break;
        }
      }
      if (root) parse.m_bFirstBuffer = false;
      if (ParseFatDirectoryEntries(buffer.data(), buffer.size(), folder, parse)) {
        if (parse.m_bNotThisFolder) m_foldersRead.erase(key);
        break;
      }
      if (i == 0 && chain.size() == 1 && !root && !folder->InUse()) {
        uint32_t lastRead = chain[0];
        // Its entries go on beyond what could be read in order: the rest lies in clusters found later.
        if (!ReadClearedFolderTail(chain[0], folder, parse, lastRead) && m_pTree)
          m_openFolders.push_back({folder, parse, lastRead});
      }
    }
  }
  m_nSkipped += parse.m_nSkipped;
}

bool CFatReader::ReadClearedFolderTail(uint32_t first, FsNode* folder, FatFolderParse& parse, uint32_t& lastRead) {
  // A deleted folder whose chain was cleared: its entries went on in the clusters after the first, as a
  // folder that grew while nothing else was written lies. Each following cluster is taken while it is free
  // in the allocation table and holds nothing but sound entries; no folder holds more than 65,536 entries.
  const uint32_t bps = m_drive.m_nBytesPerSector;
  const uint64_t bpc = m_drive.m_nBytesPerCluster;
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  const uint64_t most = std::max<uint64_t>(1, (uint64_t(65536) * 32) / bpc);
  std::vector<uint8_t> buffer(bpc);
  for (uint64_t c = uint64_t(first) + 1; c <= last && c - first < most; ++c) {
    if (Cancelled()) return true;
    if (FatEntry(uint32_t(c)) != 0) return false;  // claimed by a live file or folder
    std::fill(buffer.begin(), buffer.end(), 0);
    if (m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(uint32_t(c)) * bps) != int64_t(bpc)) return false;
    if (!LooksLikeFolderCluster(buffer.data(), buffer.size(), m_nKind, m_drive.m_nTotalClusters)) return false;
    ++m_nTailClusters;
    m_claimed.insert(uint32_t(c));
    lastRead = uint32_t(c);
    if (ParseFatDirectoryEntries(buffer.data(), buffer.size(), folder, parse)) return true;
  }
  return true;
}

namespace {

// The cluster after the data of the entry read last into `folder` (its first child); 0 when none.
uint32_t AfterLastEntry(const FsNode* folder, uint64_t bytesPerCluster) {
  const FsNode* e = folder->m_pFirstChild;
  if (!e || e->m_nId < 2) return 0;
  const uint64_t clusters = e->IsFolder() ? 1 : std::max<uint64_t>(1, (e->m_nSize + bytesPerCluster - 1) / bytesPerCluster);
  const uint64_t after = uint64_t(e->m_nId) + clusters;
  return after > UINT32_MAX ? 0 : uint32_t(after);
}

}  // namespace

void CFatReader::FindOrphanFolderClusters() {
  std::vector<OpenFolder> open = std::move(m_openFolders);
  m_openFolders.clear();
  if (open.empty() || !m_pTree || m_drive.m_nBytesPerCluster == 0) return;
  const uint32_t bps = m_drive.m_nBytesPerSector;
  const uint64_t bpc = m_drive.m_nBytesPerCluster;
  const CClusterMap& map = AllocationMap();
  // One pass over the free clusters from the lowest open folder on, within a bound of bytes read: clusters
  // that hold nothing but sound entries, and do not begin with a folder's own "." entry.
  uint32_t from = UINT32_MAX;
  for (const OpenFolder& f : open) from = std::min(from, f.m_nLastCluster);
  std::vector<uint32_t> orphans;
  std::vector<uint8_t> buffer(static_cast<size_t>(bpc), 0);
  uint64_t read = 0;
  for (uint32_t c = map.NextFree(uint64_t(from) + 1); c != 0 && read < kMaxOrphanSearchBytes;
       c = map.NextFree(uint64_t(c) + 1)) {
    if ((read / bpc) % 4096 == 0 && Cancelled()) return;
    if (m_claimed.count(c)) continue;
    read += bpc;
    if (m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(c) * bps) != int64_t(bpc)) continue;
    if (buffer[0] == 0 || !LooksLikeFolderCluster(buffer.data(), buffer.size(), m_nKind, m_drive.m_nTotalClusters))
      continue;
    orphans.push_back(c);
    if (orphans.size() >= kMaxOrphanClusters) break;
  }
  if (orphans.empty()) return;

  // Each open folder takes, in turn, the orphan cluster that follows its last one, or the data of the
  // entry it read last (a folder that grew while its files were written lies between them). The orphan
  // clusters nobody takes that way go, run by run (consecutive clusters), to the open folder whose own
  // first cluster comes last before them, while it is still open; what is left goes to Lost+Found.
  std::set<uint32_t> pending(orphans.begin(), orphans.end());
  auto readInto = [&](OpenFolder& f, uint32_t c) {
    pending.erase(c);
    std::fill(buffer.begin(), buffer.end(), 0);
    m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(c) * bps);
    f.m_nLastCluster = c;
    f.m_bEnded = ParseFatDirectoryEntries(buffer.data(), buffer.size(), f.m_pFolder, f.m_parse) != 0;
  };
  auto follow = [&](OpenFolder& f) {
    while (!f.m_bEnded) {
      uint32_t next = 0;
      if (pending.count(f.m_nLastCluster + 1)) next = f.m_nLastCluster + 1;
      else if (const uint32_t after = AfterLastEntry(f.m_pFolder, bpc); after && pending.count(after)) next = after;
      if (!next) return;
      readInto(f, next);
    }
  };
  for (OpenFolder& f : open) follow(f);
  while (!pending.empty()) {
    const uint32_t start = *pending.begin();
    OpenFolder* owner = nullptr;
    for (OpenFolder& f : open)
      if (!f.m_bEnded && f.m_pFolder->m_nId < start && (!owner || f.m_pFolder->m_nId > owner->m_pFolder->m_nId))
        owner = &f;
    if (!owner) break;
    readInto(*owner, start);
    follow(*owner);
  }
  // Entries no folder claims keep their names in Lost+Found, one folder per run of clusters.
  std::vector<FsNode*> filled;
  for (const OpenFolder& f : open) filled.push_back(f.m_pFolder);
  FsNode* holder = nullptr;
  uint32_t previous = 0;
  FatFolderParse parse;
  for (uint32_t c : pending) {
    if (!holder || c != previous + 1) {
      holder = m_pTree->NewNode();
      SetFsNodeName(*holder, u"#" + AsciiToUtf16(std::to_string(c)));
      holder->m_nAttributes = kFsFolder;
      holder->m_nId = c;
      holder->m_nParentId = kFsLostFoundId;
      parse = FatFolderParse{};
      parse.m_nKind = m_nKind;
      parse.m_nTotalClusters = m_drive.m_nTotalClusters;
      parse.m_bFirstBuffer = false;
      m_pTree->AttachToParent(holder);
      filled.push_back(holder);
    }
    previous = c;
    std::fill(buffer.begin(), buffer.end(), 0);
    m_drive.ReadBytesAt(buffer.data(), buffer.size(), ClusterSector(c) * bps);
    ParseFatDirectoryEntries(buffer.data(), buffer.size(), holder, parse);
  }
  // Folders among the entries found are read like any other.
  for (FsNode* folder : filled)
    for (FsNode* child = folder->m_pFirstChild; child; child = child->m_pNextSibling) {
      if (child->IsFolder()) ScanFatTree(child);
      else if (m_pState) m_pState->m_nFound.fetch_add(1, std::memory_order_relaxed);
    }
}

int CFatReader::ScanFatTree(FsNode* top) {
  const bool outermost = !m_bWalking;
  m_bWalking = true;
  ReadFatDirectory(top);
  const bool complete = WalkDepthFirst(top, [this](FsNode* child) {
    if (Cancelled()) return false;
    if (m_pState) {
      if (!child->IsFolder()) m_pState->m_nFound.fetch_add(1, std::memory_order_relaxed);
      m_pState->m_nProgressDone = m_nFoldersRead;
      m_pState->m_nProgressTotal = std::max<uint64_t>(m_nFoldersRead, m_pTree ? m_pTree->Index().Size() : 0);
      if (m_pObserver) m_pObserver->OnScanProgress(*m_pState);
    }
    if (child->IsFolder()) ReadFatDirectory(child);
    return true;
  });
  if (!outermost) return complete ? 0 : 1;
  // Deleted folders found in the orphan clusters may be open themselves: a few rounds at most.
  for (int round = 0; complete && round < 4 && !m_openFolders.empty() && !Cancelled(); ++round)
    FindOrphanFolderClusters();
  m_bWalking = false;
  return complete && !Cancelled() ? 0 : 1;
}

const CClusterMap& CFatReader::AllocationMap() {
  if (m_allocation.Loaded() || m_drive.m_nTotalClusters == 0) return m_allocation;
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  m_allocation.Reset(uint32_t(std::min<uint64_t>(last, 0x0FFFFFF6)));
  const uint8_t bits = m_drive.m_nFatEntryBits;
  const uint32_t bps = m_drive.m_nBytesPerSector;
  if (bits == 0 || bps == 0) return m_allocation;
  // The table in pieces of up to 256 sectors; an entry that cannot be read counts as owned.
  const uint64_t tableBytes = (bits == 12 ? (last + 1) * 3 / 2 + 1 : (last + 1) * (bits / 8));
  const uint64_t pieceBytes = uint64_t(bps) * 256;
  std::vector<uint8_t> piece;
  uint64_t pieceStart = UINT64_MAX;
  bool pieceOk = false;
  auto byteAt = [&](uint64_t at, bool& ok) -> uint8_t {
    if (at / pieceBytes * pieceBytes != pieceStart) {
      pieceStart = at / pieceBytes * pieceBytes;
      const uint64_t want = std::min<uint64_t>(pieceBytes, tableBytes - std::min(tableBytes, pieceStart));
      piece.assign(size_t(std::max<uint64_t>(want, 1)), 0);
      const uint64_t device = (m_drive.m_nSecondFatSector + m_drive.m_nVolumeStartSector) * bps + pieceStart;
      pieceOk = pieceStart / bps < m_drive.m_nSectorsPerFat &&
                m_drive.ReadBytesAt(piece.data(), piece.size(), device) == int64_t(piece.size());
    }
    const uint64_t i = at - pieceStart;
    ok = pieceOk && i < piece.size();
    return ok ? piece[size_t(i)] : 0;
  };
  for (uint64_t c = 2; c <= m_allocation.Last(); ++c) {
    bool ok = true;
    uint32_t value = 0;
    if (bits == 12) {
      const uint64_t at = c + c / 2;
      bool ok2 = true;
      const uint32_t pair = uint32_t(byteAt(at, ok)) | uint32_t(byteAt(at + 1, ok2)) << 8;
      ok = ok && ok2;
      value = (c & 1) ? pair >> 4 : pair & 0xFFF;
    } else {
      const uint32_t width = bits / 8;
      for (uint32_t i = 0; i < width && ok; ++i) value |= uint32_t(byteAt(c * width + i, ok)) << (8 * i);
      if (bits == 32) value &= 0x0FFFFFFF;
    }
    if (!ok || value != 0) m_allocation.Set(uint32_t(c));
  }
  return m_allocation;
}

ClusterPlan CFatReader::PlanFatFile(uint32_t first, uint64_t size, bool deleted) {
  ClusterPlan plan;
  const uint64_t bpc = m_drive.m_nBytesPerCluster;
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  if (bpc == 0 || first < 2 || first > last) return plan;
  const uint64_t need = (size + bpc - 1) / bpc;
  if (deleted) return PlanChainlessDeletedFile(first, need, AllocationMap());
  plan.m_clusters = BuildClusterChain(first);
  const uint64_t chainBytes = uint64_t(plan.m_clusters.size()) * bpc;
  if (chainBytes >= size && chainBytes <= size + bpc) {
    plan.m_nCondition = ECondition::Whole;
    return plan;
  }
  // Consecutive clusters from the first, as far as the volume goes.
  plan.m_clusters.clear();
  for (uint64_t i = 0; i < need && first + i <= last; ++i) plan.m_clusters.push_back(uint32_t(first + i));
  return plan;
}

void CFatReader::SetConditions(FsNode* top) {
  const uint32_t bps = m_drive.m_nBytesPerSector;
  const uint64_t last = uint64_t(m_drive.m_nTotalClusters) + 1;
  WalkDepthFirst(top, [&](FsNode* node) {
    if (node->m_nId < 2 || node->m_nId > last) return true;
    NodeDetails& details = FsNodeDetails(*node);
    if (!node->IsFolder() && node->m_nSize == 0) {
      details.m_nCondition = ECondition::Whole;  // nothing to lose
      return true;
    }
    details.m_nDataSector = ClusterSector(node->m_nId) * bps / 512;
    if (node->IsFolder()) {
      // A folder's first cluster holds its own entries; a deleted one's may since belong to a live file.
      details.m_nCondition = node->InUse() || !AllocationMap().Owned(node->m_nId) ? ECondition::Whole
                                                                                  : ECondition::Overwritten;
    } else {
      details.m_nCondition = PlanFatFile(node->m_nId, node->m_nSize, !node->InUse()).m_nCondition;
    }
    return !Cancelled();
  });
}

int CFatReader::ReadFatFile(uint32_t first, uint64_t size, const FsByteSink& sink, bool deleted) {
  if (size == 0) return 1;
  const std::vector<uint32_t> chain = FileClusters(first, size, deleted);
  if (chain.empty()) return 0;
  return CopyClusters(m_drive, chain, size, [this](uint32_t c) { return ClusterSector(c); }, m_pState, sink);
}

int CFatReader::ReadFatFile(uint32_t first, uint64_t size, std::FILE* out, bool deleted) {
  return ReadFatFile(first, size, [out](const uint8_t* data, size_t count) {
    return std::fwrite(data, 1, count, out) == count;
  }, deleted);
}

}  // namespace kovra
