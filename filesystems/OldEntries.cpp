#include "filesystems/OldEntries.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

#include "core/BaseScanner.h"
#include "core/BlockDevice.h"
#include "core/NodeDetails.h"
#include "core/bytes/Endian.h"
#include "filesystems/FoundEntryTree.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/exfat/ExFatEntries.h"
#include "filesystems/fat/FatDirectory.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsRecord.h"
#include "filesystems/ntfs/NtfsStream.h"

namespace kovra {
namespace {

constexpr uint64_t kEntryBytes = 32;
// The first-cluster bound the sector test uses before the volume is known: the largest FAT32 volume.
constexpr uint32_t kAnyClusters = 0x0FFFFFF5;
// How deep an old path may go, and how many carved starts and first clusters the layout vote samples.
constexpr int kMaxDepth = 64;
constexpr size_t kVoteClusters = 24;
constexpr size_t kVoteStarts = 8192;

bool IsFatDotPair(const uint8_t* s) {
  return std::memcmp(s, ".          ", 11) == 0 && (s[0x0B] & 0x10) &&
         std::memcmp(s + kEntryBytes, "..         ", 11) == 0 && (s[kEntryBytes + 0x0B] & 0x10);
}

uint32_t FatEntryCluster(const uint8_t* e, uint8_t kind) {
  return (kind == 2 ? uint32_t(LoadLE16(e + 0x14)) << 16 : 0) | LoadLE16(e + 0x1A);
}

// Whether a folder's entry list ends in `buffer` (an entry whose first byte is 0, in both kinds).
bool ListEndsIn(const std::vector<uint8_t>& buffer) {
  for (size_t off = 0; off + kEntryBytes <= buffer.size(); off += kEntryBytes)
    if (buffer[off] == 0) return true;
  return false;
}

// One name of an old path, made harmless: no separator or NUL in it, and never "." or "..".
std::u16string SafeComponent(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out)
    if (c == u'/' || c == u'\\' || c == 0) c = u'_';
  if (out.empty() || out == u".") return u"_";
  if (out == u"..") return u"__";
  return out;
}

// The name of an old folder whose own name is not known: "Folder" and its first cluster (NTFS: its record
// number).
std::u16string UnknownFolderName(uint64_t id) {
  std::u16string name = u"Folder";
  for (char c : std::to_string(id)) name.push_back(char16_t(c));
  return name;
}

// A camera folder name: three digits, then five upper-case letters, digits or "_" ("100CANON").
bool IsCameraFolderName(std::u16string_view n) {
  if (n.size() != 8) return false;
  for (size_t i = 0; i < 8; ++i) {
    const char16_t c = n[i];
    const bool digit = c >= u'0' && c <= u'9';
    if (i < 3 ? !digit : !(digit || (c >= u'A' && c <= u'Z') || c == u'_')) return false;
  }
  return true;
}

// The carved finds below "FileType": those that start at a sector's first byte by start sector, and the
// sector ranges every find covers (sorted by start).
struct CarvedFinds {
  std::unordered_map<uint64_t, ResultNode*> m_byStart;
  std::vector<std::pair<uint64_t, uint64_t>> m_ranges;
  std::vector<uint64_t> m_starts;  // sorted
  bool Covers(uint64_t sector) const {
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), std::make_pair(sector, UINT64_MAX));
    return it != m_ranges.begin() && sector < std::prev(it)->second;
  }
};

CarvedFinds CollectCarved(ResultNode& fileType) {
  CarvedFinds finds;
  for (ResultNode* group = fileType.m_pFirstChild; group; group = group->m_pNextSibling)
    for (ResultNode* file = group->m_pFirstChild; file; file = file->m_pNextSibling) {
      if (file->m_nOrigin != kOriginCarved || file->IsFolder() || file->m_nSize == 0) continue;
      const uint64_t sectors = (uint64_t(file->m_nDataOffset) + file->m_nSize + kSectorBytes - 1) / kSectorBytes;
      finds.m_ranges.emplace_back(file->m_nStart, file->m_nStart + sectors);
      if (file->m_nDataOffset == 0 && finds.m_byStart.emplace(file->m_nStart, file).second)
        finds.m_starts.push_back(file->m_nStart);
    }
  std::sort(finds.m_ranges.begin(), finds.m_ranges.end());
  std::sort(finds.m_starts.begin(), finds.m_starts.end());
  return finds;
}

// A kept sector of the chosen kind that no carved find covers (a find's bytes are never read as entries).
struct EntrySector {
  uint64_t m_nSector;
  const uint8_t* m_pBytes;
};

// The medium as a block device whose first 512 bytes are those at `bootAt`: a backup boot sector read as
// if it were the volume's first.
class CBootView : public IBlockDevice {
 public:
  CBootView(NIMB_CDiskStorageMd& device, uint64_t bootAt) : m_device(device), m_nBootAt(bootAt) {}
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    const int64_t got = m_device.ReadBytesAt(buffer, count, offset);
    if (got > 0 && offset < kSectorBytes && m_nBootAt) {
      uint8_t boot[kSectorBytes] = {};
      if (m_device.ReadBytesAt(boot, kSectorBytes, m_nBootAt) != int64_t(kSectorBytes)) return -1;
      const size_t n = std::min<uint64_t>(uint64_t(got), kSectorBytes - offset);
      std::memcpy(buffer, boot + offset, n);
    }
    return got;
  }
  uint64_t SizeInBytes() const override { return m_device.SizeInBytes(); }
  uint32_t ReportedSectorSize() const override { return m_device.m_nBytesPerSector; }

 private:
  NIMB_CDiskStorageMd& m_device;
  uint64_t m_nBootAt;
};

// The layout a boot sector at byte `bootAt` describes, when it is one of a volume of `kind`.
OldVolumeLayout BootLayout(NIMB_CDiskStorageMd& device, uint64_t bootAt, OldEntryKind kind,
                           OldVolumeLayout::Source source) {
  OldVolumeLayout layout;
  NIMB_CDiskDrive drive;
  if (!drive.AttachDevice(std::make_unique<CBootView>(device, bootAt)) || !DetectVolumeLayout(drive)) return layout;
  const uint8_t found = drive.m_nDetectedKind;
  const uint64_t bps = drive.m_nBytesPerSector;
  if (kind == OldEntryKind::ExFat && found == kFsKindExFat) {
    layout.m_nCluster2 = drive.m_nClusterHeapOffset * bps / kSectorBytes;
  } else if (kind == OldEntryKind::Fat && (found == kFsKindFat || found == kFsKindFat32)) {
    layout.m_nCluster2 = (drive.m_nDataStartSector + drive.m_nRootDirSectors) * bps / kSectorBytes;
    layout.m_nFatKind = found == kFsKindFat32 ? 2 : 1;
  } else if (kind == OldEntryKind::Ntfs && found == kFsKindNtfs) {
    layout.m_nCluster2 = 2 * (drive.m_nBytesPerCluster / kSectorBytes);
  } else {
    return layout;
  }
  layout.m_nSectorsPerCluster = drive.m_nBytesPerCluster / kSectorBytes;
  layout.m_nTotalClusters = drive.m_nTotalClusters;
  if (layout.m_nSectorsPerCluster) layout.m_nSource = source;
  return layout;
}

// How many of the old first clusters land on carved starts under `layout`.
uint64_t Hits(const OldVolumeLayout& layout, const std::vector<uint64_t>& clusters, const CarvedFinds& finds) {
  if (layout.m_nSource == OldVolumeLayout::Source::None) return 0;
  uint64_t hits = 0;
  for (uint64_t c : clusters) hits += finds.m_byStart.count(layout.SectorOf(c));
  return hits;
}

// The layout under which most old first clusters land on carved starts: for every cluster size from 512
// bytes to 256 KiB, the sectors of cluster 2 that a sample of first clusters and carved starts vote for,
// the best few of them counted over all first clusters.
OldVolumeLayout VoteLayout(const std::vector<uint64_t>& clusters, const CarvedFinds& finds) {
  OldVolumeLayout best;
  uint64_t bestHits = 0;
  if (clusters.empty() || finds.m_starts.empty()) return best;
  std::vector<uint64_t> sample;
  for (size_t i = 0; i < kVoteClusters && i < clusters.size(); ++i)
    sample.push_back(clusters[i * clusters.size() / std::min(kVoteClusters, clusters.size())]);
  std::vector<uint64_t> starts;
  const size_t n = std::min(kVoteStarts, finds.m_starts.size());
  for (size_t i = 0; i < n; ++i) starts.push_back(finds.m_starts[i * finds.m_starts.size() / n]);
  for (uint64_t spc = 1; spc <= 512; spc *= 2) {
    std::unordered_map<uint64_t, uint32_t> votes;
    for (uint64_t c : sample) {
      const uint64_t offset = (c - 2) * spc;
      for (uint64_t s : starts)
        if (s >= offset) ++votes[s - offset];
    }
    std::vector<std::pair<uint32_t, uint64_t>> ranked;
    for (const auto& [cluster2, count] : votes)
      if (count >= 2) ranked.emplace_back(count, cluster2);
    std::partial_sort(ranked.begin(), ranked.begin() + std::min<size_t>(3, ranked.size()), ranked.end(),
                      [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    for (size_t i = 0; i < ranked.size() && i < 3; ++i) {
      OldVolumeLayout layout;
      layout.m_nSource = OldVolumeLayout::Source::CarvedStarts;
      layout.m_nSectorsPerCluster = spc;
      layout.m_nCluster2 = ranked[i].second;
      const uint64_t hits = Hits(layout, clusters, finds);
      if (hits > bestHits) {
        bestHits = hits;
        best = layout;
      }
    }
  }
  // Too few agreeing clusters say nothing.
  return bestHits >= 3 ? best : OldVolumeLayout{};
}

// One old folder being rebuilt from its clusters.
struct OldFolder {
  FsNode* m_pNode = nullptr;
  uint32_t m_nSelf = 0;                         // its first cluster (the first cluster seen, for a lost one)
  uint32_t m_nParent = kFsUnknownParent;        // FAT: its ".." (0: the root); kFsUnknownParent otherwise
  bool m_bStart = false;                        // its first cluster is known to be one
  uint32_t m_nLast = 0;                         // the last cluster read into it
  bool m_bOpen = true;                          // its entry list has not ended
  FatFolderParse m_fat;
  ExFatFolderParse m_exfat;
};

class COldTree {
 public:
  COldTree(OldEntryKind kind, const OldVolumeLayout& layout) : m_nKind(kind), m_layout(layout) {}

  // Reads every kept cluster in cluster order into the folder it belongs to.
  void Build(const std::vector<EntrySector>& sectors, const std::set<uint32_t>& folderClusters) {
    const uint64_t spc = m_layout.m_nSectorsPerCluster;
    std::map<uint32_t, std::vector<std::pair<uint64_t, const uint8_t*>>> clusters;
    for (const EntrySector& s : sectors) {
      if (s.m_nSector < m_layout.m_nCluster2) continue;
      const uint64_t c = (s.m_nSector - m_layout.m_nCluster2) / spc + 2;
      if (c > kAnyClusters || (m_layout.m_nTotalClusters && c > uint64_t(m_layout.m_nTotalClusters) + 1)) continue;
      clusters[uint32_t(c)].emplace_back((s.m_nSector - m_layout.m_nCluster2) % spc, s.m_pBytes);
    }
    std::vector<uint8_t> buffer(size_t(spc * kSectorBytes));
    std::unordered_map<uint32_t, size_t> folderOfCluster;
    for (const auto& [c, parts] : clusters) {
      std::fill(buffer.begin(), buffer.end(), 0);
      for (const auto& [index, bytes] : parts) std::memcpy(buffer.data() + index * kSectorBytes, bytes, kSectorBytes);
      const bool dots = m_nKind == OldEntryKind::Fat && parts.front().first == 0 && IsFatDotPair(buffer.data()) &&
                        FatEntryCluster(buffer.data(), m_layout.m_nFatKind) == c;
      size_t f = SIZE_MAX;
      if (dots || folderClusters.count(c)) {
        f = NewFolder(c, true);
        if (dots) m_folders[f].m_nParent = FatEntryCluster(buffer.data() + kEntryBytes, m_layout.m_nFatKind);
      } else if (auto prev = folderOfCluster.find(c - 1);
                 prev != folderOfCluster.end() && m_folders[prev->second].m_bOpen) {
        f = prev->second;  // the folder goes on in the next cluster
      } else {
        // A later cluster of a folder that grew while its files were written: it was taken right after
        // the data of the last file written before it, so it continues that file's folder.
        auto owner = m_ownerOfCluster.lower_bound(c);
        if (owner != m_ownerOfCluster.begin() && m_folders[std::prev(owner)->second].m_bOpen &&
            m_folders[std::prev(owner)->second].m_nLast < c)
          f = std::prev(owner)->second;
        else
          f = NewFolder(c, false);
      }
      folderOfCluster[c] = f;
      Parse(f, buffer, c);
    }
  }

  // The old path of every folder ("DCIM/100CANON"), names made harmless.
  std::vector<std::u16string> FolderPaths() const {
    std::unordered_map<uint32_t, std::pair<const FsNode*, size_t>> entryOf;  // folder entries by cluster
    for (size_t f = 0; f < m_folders.size(); ++f)
      for (const FsNode* e = m_folders[f].m_pNode->m_pFirstChild; e; e = e->m_pNextSibling)
        if (e->IsFolder() && e->InUse()) entryOf.emplace(e->m_nId, std::make_pair(e, f));
    std::vector<std::u16string> paths(m_folders.size());
    for (size_t f = 0; f < m_folders.size(); ++f) {
      std::u16string path;
      size_t at = f;
      for (int depth = 0; depth < kMaxDepth; ++depth) {
        const OldFolder& folder = m_folders[at];
        auto entry = folder.m_bStart ? entryOf.find(folder.m_nSelf) : entryOf.end();
        if (entry != entryOf.end() && entry->second.second != at) {
          path.insert(0, SafeComponent(entry->second.first->Name()) + (path.empty() ? u"" : u"/"));
          at = entry->second.second;
          continue;
        }
        path.insert(0, UnknownName(folder) + (path.empty() ? u"" : u"/"));
        break;
      }
      paths[f] = std::move(path);
    }
    return paths;
  }

  const std::vector<OldFolder>& Folders() const { return m_folders; }

  ~COldTree() {
    for (OldFolder& f : m_folders) FreeFsChain(f.m_pNode->m_pFirstChild);
  }

 private:
  size_t NewFolder(uint32_t self, bool start) {
    OldFolder folder;
    folder.m_pNode = NewFsNode(m_top);
    folder.m_pNode->m_nId = self;
    folder.m_pNode->m_nAttributes = kFsInUse | kFsFolder;
    folder.m_nSelf = self;
    folder.m_bStart = start;
    folder.m_fat.m_nKind = m_layout.m_nFatKind;
    folder.m_fat.m_nTotalClusters = m_layout.m_nTotalClusters ? m_layout.m_nTotalClusters : kAnyClusters;
    folder.m_exfat.m_nRootCluster = 1;
    folder.m_exfat.m_nTotalClusters = folder.m_fat.m_nTotalClusters;
    m_folders.push_back(std::move(folder));
    return m_folders.size() - 1;
  }

  void Parse(size_t f, const std::vector<uint8_t>& buffer, uint32_t cluster) {
    OldFolder& folder = m_folders[f];
    const FsNode* before = folder.m_pNode->m_pFirstChild;
    const int ended = m_nKind == OldEntryKind::Fat
                          ? ParseFatDirectoryEntries(buffer.data(), buffer.size(), folder.m_pNode, folder.m_fat)
                          : ParseExFatEntries(buffer.data(), buffer.size(), folder.m_pNode, folder.m_exfat);
    for (const FsNode* e = folder.m_pNode->m_pFirstChild; e && e != before; e = e->m_pNextSibling)
      if (e->InUse()) m_ownerOfCluster.emplace(e->m_nId, f);
    folder.m_nLast = cluster;
    folder.m_bOpen = !ended && !ListEndsIn(buffer);
  }

  // A folder whose name is not known (it was in the old root, which the format wrote over).
  std::u16string UnknownName(const OldFolder& folder) const {
    uint64_t subfolders = 0, camera = 0;
    for (const FsNode* e = folder.m_pNode->m_pFirstChild; e; e = e->m_pNextSibling)
      if (e->IsFolder() && e->InUse()) {
        ++subfolders;
        camera += IsCameraFolderName(e->Name());
      }
    const bool inRoot = m_nKind == OldEntryKind::ExFat ? folder.m_bStart || folder.m_nParent == kFsUnknownParent
                                                       : folder.m_nParent == 0;
    if (inRoot && camera && camera * 2 >= subfolders) return u"DCIM";
    return UnknownFolderName(folder.m_nSelf);
  }

  OldEntryKind m_nKind;
  OldVolumeLayout m_layout;
  FsNode m_top;  // keeps the store of the folders' nodes
  std::vector<OldFolder> m_folders;
  std::map<uint32_t, size_t> m_ownerOfCluster;  // first clusters of the entries read so far -> folder
};

}  // namespace

// The 512-byte sectors of the NTFS file record that begins in `s`.
uint64_t NtfsRecordSectors(const uint8_t* s) { return LoadLE32(s + 0x1C) / kSectorBytes; }

uint8_t ClassifyOldEntrySector(const uint8_t* s) {
  if (s[0] == 0) return 0;
  if (std::memcmp(s, "FILE", 4) == 0) {
    const uint32_t size = LoadLE32(s + 0x1C);
    return size >= 1024 && size <= 4096 && size % kSectorBytes == 0 ? uint8_t(OldEntryKind::Ntfs) : 0;
  }
  if (LooksLikeExFatFolderCluster(s, kSectorBytes)) return uint8_t(OldEntryKind::ExFat);
  if (IsFatDotPair(s)) {
    if (FatEntryCluster(s, 2) >= 2 && LooksLikeFolderCluster(s + 2 * kEntryBytes, kSectorBytes - 2 * kEntryBytes, 2, kAnyClusters))
      return uint8_t(OldEntryKind::Fat);
    return 0;
  }
  return LooksLikeFolderCluster(s, kSectorBytes, 2, kAnyClusters) ? uint8_t(OldEntryKind::Fat) : 0;
}

void COldEntryCollector::OnChunkRead(uint64_t firstSector, const uint8_t* bytes, uint64_t sectors) {
  uint64_t i = 0;
  while (i < sectors) {
    const uint8_t kind = ClassifyOldEntrySector(bytes + i * kSectorBytes);
    if (!kind) {
      ++i;
      continue;
    }
    uint64_t j = i + 1;
    if (OldEntryKind(kind) == OldEntryKind::Ntfs)  // the record's later sectors, as far as the chunk goes
      j = std::min(sectors, i + NtfsRecordSectors(bytes + i * kSectorBytes));
    else
      while (j < sectors && ClassifyOldEntrySector(bytes + j * kSectorBytes) == kind) ++j;
    Keep(firstSector + i, bytes + i * kSectorBytes, j - i, OldEntryKind(kind));
    i = j;
  }
}

void COldEntryCollector::Keep(uint64_t sector, const uint8_t* bytes, uint64_t count, OldEntryKind kind) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (uint64_t k = 0; k < count; ++k, ++sector, bytes += kSectorBytes) {
    auto next = m_runs.upper_bound(sector);
    auto prev = next == m_runs.begin() ? m_runs.end() : std::prev(next);
    const auto runEnd = [](const std::pair<const uint64_t, OldEntryRun>& r) {
      return r.first + r.second.m_bytes.size() / kSectorBytes;
    };
    if (prev != m_runs.end() && runEnd(*prev) > sector) continue;  // kept already
    if (m_nKeptBytes + kSectorBytes > m_nMaxBytes) {
      ++m_nDropped;
      continue;
    }
    m_nKeptBytes += kSectorBytes;
    if (prev == m_runs.end() || runEnd(*prev) != sector || prev->second.m_nKind != kind) {
      OldEntryRun run;
      run.m_nKind = kind;
      prev = m_runs.emplace(sector, std::move(run)).first;
    }
    prev->second.m_bytes.insert(prev->second.m_bytes.end(), bytes, bytes + kSectorBytes);
    // A run that came earlier and begins right after this sector joins it.
    if (next != m_runs.end() && next->first == sector + 1 && next->second.m_nKind == kind) {
      prev->second.m_bytes.insert(prev->second.m_bytes.end(), next->second.m_bytes.begin(), next->second.m_bytes.end());
      m_runs.erase(next);
    }
  }
}

namespace {

// One old file that may name a carved find.
struct OldFile {
  uint64_t m_nCluster = 0;
  uint64_t m_nSize = 0;
  std::u16string m_strName;  // made harmless
  std::u16string m_strPath;  // its folder's old path, made harmless
  NodeTimes m_times;
};

// The kept sectors of `kind` outside every carved find (a find's bytes are never read as entries).
std::vector<EntrySector> SectorsOf(const COldEntryCollector& collector, OldEntryKind kind, const CarvedFinds& finds) {
  std::vector<EntrySector> sectors;
  for (const auto& [start, run] : collector.Runs()) {
    if (run.m_nKind != kind) continue;
    for (uint64_t k = 0; k < run.m_bytes.size() / kSectorBytes; ++k)
      if (!finds.Covers(start + k)) sectors.push_back({start + k, run.m_bytes.data() + k * kSectorBytes});
  }
  return sectors;
}

// The old files of NTFS file records: every sound base record in use, with its number (NTFS 3.1 records
// state it), a name, and an unnamed, uncompressed $DATA that lies in one run from its first cluster on.
// Paths follow the parent references of the records found, up to the root (record 5).
std::vector<OldFile> NtfsOldFiles(const std::vector<EntrySector>& sectors) {
  struct Record {
    NtfsFileInfo m_info;
    uint64_t m_nCluster = 0;
    bool m_bWhole = false;  // its data lies in one run
  };
  std::map<uint32_t, Record> records;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < sectors.size(); ++i) {
    const uint8_t* s = sectors[i].m_pBytes;
    if (std::memcmp(s, "FILE", 4) != 0) continue;
    const uint64_t size = LoadLE32(s + 0x1C);
    const uint64_t count = size / kSectorBytes;
    if (i + count > sectors.size() || sectors[i + count - 1].m_nSector != sectors[i].m_nSector + count - 1) continue;
    bytes.assign(size, 0);
    for (uint64_t k = 0; k < count; ++k) std::memcpy(bytes.data() + k * kSectorBytes, sectors[i + k].m_pBytes, kSectorBytes);
    if (!ValidateFileRecord(bytes.data(), uint32_t(size))) continue;
    const ByteView view(bytes.data(), bytes.size());
    const auto header = ReadRecordHeader(view);
    if (!header || !header->m_bHasRecordNumber || header->m_nBaseReference != 0 || !(header->m_nFlags & kNtfsRecordInUse))
      continue;
    Record record;
    NtfsAttributeSet attributes;
    if (!ParseFileRecord(view, header->m_nRecordNumber, nullptr, record.m_info, &attributes) || !record.m_info.m_bHasName)
      continue;
    NtfsStream stream;
    if (!(record.m_info.m_nFlags & kNtfsRecordDirectory) && BuildDataStream(attributes, UINT64_MAX >> 8, stream) &&
        !stream.m_bResident && stream.m_bComplete && stream.m_nCompressionUnit == 0 && !stream.m_runs.empty() &&
        stream.m_runs[0].m_nLcn >= 2) {
      record.m_nCluster = uint64_t(stream.m_runs[0].m_nLcn);
      record.m_bWhole = stream.m_runs.size() == 1 ||
                        (stream.m_runs.size() == 2 && stream.m_runs[1].m_nLcn == -1);  // a sparse tail holds nothing
    }
    records.emplace(header->m_nRecordNumber, std::move(record));
  }
  std::vector<OldFile> files;
  for (const auto& [number, record] : records) {
    if (!record.m_bWhole || record.m_info.m_nSize == 0) continue;
    OldFile file;
    file.m_nCluster = record.m_nCluster;
    file.m_nSize = record.m_info.m_nSize;
    file.m_strName = SafeComponent(record.m_info.m_strName);
    file.m_times = record.m_info.m_times;
    uint32_t parent = record.m_info.m_nParentId;
    for (int depth = 0; depth < kMaxDepth && parent != 5; ++depth) {
      auto it = records.find(parent);
      if (it == records.end() || !(it->second.m_info.m_nFlags & kNtfsRecordDirectory)) {
        file.m_strPath.insert(0, UnknownFolderName(parent) + (file.m_strPath.empty() ? u"" : u"/"));
        break;
      }
      file.m_strPath.insert(0, SafeComponent(it->second.m_info.m_strName) + (file.m_strPath.empty() ? u"" : u"/"));
      parent = it->second.m_info.m_nParentId;
    }
    files.push_back(std::move(file));
  }
  return files;
}

// The first clusters of the old FAT or exFAT files (in use, with data) and folders, read from the sectors
// as they lie, each run of consecutive sectors as one folder (for the layout, which the tree needs).
void FatFirstClusters(const std::vector<EntrySector>& sectors, OldEntryKind kind, std::vector<uint64_t>& files,
                      std::set<uint32_t>& folders) {
  FsNode scratch;
  for (size_t i = 0; i < sectors.size();) {
    size_t j = i + 1;
    while (j < sectors.size() && sectors[j].m_nSector == sectors[j - 1].m_nSector + 1 &&
           sectors[j].m_pBytes == sectors[j - 1].m_pBytes + kSectorBytes)
      ++j;
    FsNode* folder = NewFsNode(scratch);
    folder->m_nAttributes = kFsInUse | kFsFolder;
    const size_t length = (j - i) * kSectorBytes;
    if (kind == OldEntryKind::Fat) {
      FatFolderParse parse;
      parse.m_nKind = 2;
      parse.m_nTotalClusters = kAnyClusters;
      ParseFatDirectoryEntries(sectors[i].m_pBytes, length, folder, parse);
    } else {
      ExFatFolderParse parse;
      parse.m_nRootCluster = 1;
      parse.m_nTotalClusters = kAnyClusters;
      ParseExFatEntries(sectors[i].m_pBytes, length, folder, parse);
    }
    for (const FsNode* e = folder->m_pFirstChild; e; e = e->m_pNextSibling) {
      if (!e->InUse()) continue;
      if (e->IsFolder()) folders.insert(e->m_nId);
      else if (e->m_nSize) files.push_back(e->m_nId);
    }
    FreeFsChain(folder->m_pFirstChild);
    FreeFsNode(folder);
    i = j;
  }
}

}  // namespace

OldNamesResult NameCarvedFinds(const COldEntryCollector& collector, NIMB_CDiskStorageMd& device, ResultNode& fileType) {
  OldNamesResult result;
  if (collector.Runs().empty()) return result;
  CarvedFinds finds = CollectCarved(fileType);
  if (finds.m_byStart.empty()) return result;

  // The kind: the one the boot sector names, else the one with the most kept sectors.
  static constexpr OldEntryKind kKinds[] = {OldEntryKind::Fat, OldEntryKind::ExFat, OldEntryKind::Ntfs};
  std::map<OldEntryKind, uint64_t> kept;
  for (const auto& [start, run] : collector.Runs()) kept[run.m_nKind] += run.m_bytes.size();
  OldEntryKind kind = OldEntryKind::Fat;
  for (OldEntryKind k : kKinds)
    if (kept[k] > kept[kind]) kind = k;
  for (OldEntryKind k : kKinds)
    if (kept[k] && BootLayout(device, 0, k, OldVolumeLayout::Source::BootSector).m_nSource != OldVolumeLayout::Source::None)
      kind = k;
  result.m_nKind = kind;
  const std::vector<EntrySector> sectors = SectorsOf(collector, kind, finds);

  std::vector<uint64_t> fileClusters;
  std::set<uint32_t> folderClusters;
  std::vector<OldFile> files;
  if (kind == OldEntryKind::Ntfs) {
    files = NtfsOldFiles(sectors);
    for (const OldFile& f : files) fileClusters.push_back(f.m_nCluster);
  } else {
    FatFirstClusters(sectors, kind, fileClusters, folderClusters);
  }
  std::sort(fileClusters.begin(), fileClusters.end());
  fileClusters.erase(std::unique(fileClusters.begin(), fileClusters.end()), fileClusters.end());

  // The layout: the boot sector's, a backup's, or the vote's; the one that puts most first clusters on
  // carved starts, in that order on a tie. NTFS keeps its backup in the volume's last sector.
  std::vector<OldVolumeLayout> candidates;
  candidates.push_back(BootLayout(device, 0, kind, OldVolumeLayout::Source::BootSector));
  for (uint64_t bps : {uint64_t(kSectorBytes), uint64_t(device.m_nBytesPerSector)}) {
    if (bps == 0 || (bps == kSectorBytes && candidates.size() > 1)) continue;  // 512 bytes tried already
    const uint64_t size = device.SizeInBytes();
    const uint64_t backup = kind == OldEntryKind::Fat ? 6 * bps : kind == OldEntryKind::ExFat ? 12 * bps
                                                                 : size >= bps ? size / bps * bps - bps : 0;
    if (backup) candidates.push_back(BootLayout(device, backup, kind, OldVolumeLayout::Source::BackupBootSector));
  }
  candidates.push_back(VoteLayout(fileClusters, finds));
  uint64_t bestHits = 0;
  for (const OldVolumeLayout& layout : candidates) {
    const uint64_t hits = Hits(layout, fileClusters, finds);
    if (hits > bestHits) {
      bestHits = hits;
      result.m_layout = layout;
    }
  }
  if (bestHits == 0) return result;
  const OldVolumeLayout& layout = result.m_layout;
  if (kind == OldEntryKind::Fat && layout.m_nSource == OldVolumeLayout::Source::CarvedStarts)
    result.m_layout.m_nFatKind = 2;

  if (kind != OldEntryKind::Ntfs) {
    COldTree tree(kind, layout);
    tree.Build(sectors, folderClusters);
    const std::vector<std::u16string> paths = tree.FolderPaths();
    result.m_nFolders = tree.Folders().size();
    for (size_t f = 0; f < tree.Folders().size(); ++f)
      for (const FsNode* e = tree.Folders()[f].m_pNode->m_pFirstChild; e; e = e->m_pNextSibling) {
        if (!e->InUse() || e->IsFolder() || e->m_nSize == 0 || e->m_nId < 2) continue;
        OldFile file;
        file.m_nCluster = e->m_nId;
        file.m_nSize = e->m_nSize;
        file.m_strName = SafeComponent(e->Name());
        file.m_strPath = paths[f];
        if (const NodeDetails* old = FindFsNodeDetails(*e)) file.m_times = old->m_times;
        files.push_back(std::move(file));
      }
  }

  // Old files by the sector of their first cluster; a sector two entries claim names nothing.
  std::unordered_map<uint64_t, const OldFile*> claims;
  std::set<uint64_t> twice;
  for (const OldFile& f : files)
    if (f.m_nCluster >= 2 && !claims.emplace(layout.SectorOf(f.m_nCluster), &f).second) twice.insert(layout.SectorOf(f.m_nCluster));
  result.m_nFiles = claims.size();
  for (const auto& [sector, old] : claims) {
    auto found = finds.m_byStart.find(sector);
    if (twice.count(sector) || found == finds.m_byStart.end()) continue;
    ResultNode& file = *found->second;
    if (file.m_nSize < old->m_nSize) continue;  // the find does not hold the old file
    if (file.m_nSize > old->m_nSize) {
      file.m_nSize = old->m_nSize;
      file.m_nEnd = file.m_nStart + (old->m_nSize + kSectorBytes - 1) / kSectorBytes - 1;
    }
    SetBuiltName(file, old->m_strName);
    NodeDetails& details = NodeDetailsOf(file);
    details.m_strOriginalPath = old->m_strPath + u"/" + old->m_strName;
    details.m_times = old->m_times;
    ++result.m_nNamed;
  }
  return result;
}

void AttachOldEntryNaming(ScanJob& job, COldEntryCollector& collector, OldNamesResult* result) {
  job.m_pChunkSink = &collector;
  job.m_fnAfterCarving = [&collector, result](ScanJob& j, ResultNode& fileType) {
    const OldNamesResult named = NameCarvedFinds(collector, *j.m_pDevice, fileType);
    if (result) *result = named;
  };
}

}  // namespace kovra
