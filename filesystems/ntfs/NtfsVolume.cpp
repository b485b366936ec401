#include "filesystems/ntfs/NtfsVolume.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "filesystems/ntfs/NtfsAttributeList.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsRecord.h"
#include "filesystems/ntfs/NtfsRunList.h"

namespace kovra {
namespace {

// Bytes of records read per device read during the walk.
constexpr uint64_t kWalkBatchBytes = 64 * 1024;

struct Geometry {
  uint32_t m_nBps = 0;
  uint32_t m_nBpc = 0;
  uint32_t m_nRecordBytes = 0;
  uint64_t m_nVolumeStartByte = 0;
};

bool GetGeometry(const NIMB_CDiskDrive& d, Geometry& g) {
  g.m_nBps = d.m_nBytesPerSector;
  g.m_nBpc = d.m_nBytesPerCluster;
  g.m_nRecordBytes = d.m_nBytesPerMftRecord;
  if (g.m_nBps == 0 || g.m_nBpc == 0 || g.m_nBpc % g.m_nBps != 0 || g.m_nRecordBytes < kNtfsFixupBlock ||
      g.m_nRecordBytes % g.m_nBps != 0)
    return false;
  g.m_nVolumeStartByte = d.m_nVolumeStartSector * g.m_nBps;
  return true;
}

// Byte offset on the device of record `n`, through `runs`; false beyond them, in a hole, or when the
// record would straddle two runs.
bool RecordOffset(const Geometry& g, const std::vector<DataRun>& runs, uint64_t n, uint64_t& offset) {
  if (n > UINT64_MAX / g.m_nRecordBytes) return false;
  const uint64_t streamByte = n * g.m_nRecordBytes;
  const uint64_t vcn = streamByte / g.m_nBpc;
  RunPosition where;
  if (!FindRun(runs, vcn, where)) return false;
  const DataRun& run = runs[where.m_nIndex];
  if (run.m_nLcn < 0) return false;
  const uint64_t inRun = where.m_nOffset * g.m_nBpc + streamByte % g.m_nBpc;
  if (run.m_nLength * g.m_nBpc - inRun < g.m_nRecordBytes) return false;
  offset = g.m_nVolumeStartByte + uint64_t(run.m_nLcn) * g.m_nBpc + inRun;
  return true;
}

bool ReadRecordBytes(NIMB_CDiskDrive& d, const Geometry& g, uint64_t offset, std::vector<uint8_t>& record) {
  record.assign(g.m_nRecordBytes, 0);
  if (d.ReadBytesAt(record.data(), record.size(), offset) != int64_t(record.size())) return false;
  return ValidateFileRecord(record.data(), g.m_nRecordBytes);
}

// Reads records, clusters and non-resident values from the device for the pure parsers.
class CDeviceSource : public INtfsRecordSource, public IClusterReader {
 public:
  CDeviceSource(NIMB_CDiskDrive& drive, const Geometry& g, const std::vector<DataRun>& mftRuns, uint64_t clusters)
      : m_drive(drive), m_g(g), m_mftRuns(mftRuns), m_nClusters(clusters) {}

  bool FetchRecord(uint64_t number, std::vector<uint8_t>& record) override {
    uint64_t offset = 0;
    if (!RecordOffset(m_g, m_mftRuns, number, offset)) return false;
    return ReadRecordBytes(m_drive, m_g, offset, record);
  }

  bool ReadNonResidentValue(const NtfsAttribute& a, uint64_t limit, std::vector<uint8_t>& value) override {
    if (!a.m_bNonResident || a.m_nDataSize > limit || a.m_nStartVcn != 0 || a.m_nLastVcn >= m_nClusters)
      return false;
    std::vector<DataRun> runs;
    if (!DecodeRunList(a.m_whole, a.m_nMappingPairsOffset, m_nClusters, a.m_nLastVcn + 1, runs)) return false;
    if (RunListClusters(runs) * m_g.m_nBpc < a.m_nDataSize) return false;
    value.assign(size_t(a.m_nDataSize), 0);
    uint64_t done = 0;
    std::vector<uint8_t> cluster(m_g.m_nBpc);
    for (const DataRun& run : runs) {
      for (uint64_t i = 0; i < run.m_nLength && done < value.size(); ++i) {
        const uint64_t n = std::min<uint64_t>(m_g.m_nBpc, value.size() - done);
        if (run.m_nLcn >= 0) {
          if (!ReadClusters(uint64_t(run.m_nLcn) + i, 1, cluster.data())) return false;
          std::memcpy(value.data() + done, cluster.data(), n);
        }
        done += n;
      }
    }
    return true;
  }

  bool ReadClusters(uint64_t lcn, uint64_t count, uint8_t* out) override {
    const uint64_t bytes = count * m_g.m_nBpc;
    if (lcn >= m_nClusters || count > m_nClusters - lcn) {
      std::memset(out, 0, bytes);
      return false;
    }
    const int64_t got = m_drive.ReadBytesAt(out, size_t(bytes), m_g.m_nVolumeStartByte + lcn * m_g.m_nBpc);
    if (got == int64_t(bytes)) return true;
    const uint64_t kept = got > 0 ? uint64_t(got) : 0;
    std::memset(out + kept, 0, bytes - kept);
    return false;
  }

 private:
  NIMB_CDiskDrive& m_drive;
  Geometry m_g;
  const std::vector<DataRun>& m_mftRuns;
  uint64_t m_nClusters;
};

uint64_t SlotsInRuns(const Geometry& g, const std::vector<DataRun>& runs) {
  return RunListClusters(runs) * g.m_nBpc / g.m_nRecordBytes;
}

std::u16string PlaceholderName(uint32_t id) {
  const std::string digits = "#" + std::to_string(id);
  return std::u16string(digits.begin(), digits.end());
}

// Runs of clusters as (first cluster, count), sorted and joined where they touch or overlap.
using ClusterRuns = std::vector<std::pair<uint64_t, uint64_t>>;

void JoinRuns(ClusterRuns& runs) {
  std::sort(runs.begin(), runs.end());
  size_t kept = 0;
  for (const auto& run : runs) {
    if (kept && runs[kept - 1].first + runs[kept - 1].second >= run.first) {
      const uint64_t end = std::max(runs[kept - 1].first + runs[kept - 1].second, run.first + run.second);
      runs[kept - 1].second = end - runs[kept - 1].first;
    } else {
      runs[kept++] = run;
    }
  }
  runs.resize(kept);
}

// The clusters of every non-resident attribute of a record in use: what live files and folders own.
void AddLiveRuns(const NtfsAttributeSet& set, uint64_t clusters, ClusterRuns& live) {
  std::vector<DataRun> runs;
  for (const NtfsAttribute& a : set.m_attributes) {
    if (!a.m_bNonResident || a.m_nLastVcn < a.m_nStartVcn) continue;
    runs.clear();
    DecodeRunList(a.m_whole, a.m_nMappingPairsOffset, clusters, a.m_nLastVcn - a.m_nStartVcn + 1, runs);
    for (const DataRun& r : runs)
      if (r.m_nLcn >= 0) live.emplace_back(uint64_t(r.m_nLcn), r.m_nLength);
  }
}

// The volume's allocation bitmap ($Bitmap, record 6), one bit per cluster; empty when it cannot be read.
std::vector<uint8_t> LoadVolumeBitmap(CDeviceSource& source, const Geometry& g, uint64_t clusters) {
  std::vector<uint8_t> record;
  if (!source.FetchRecord(6, record)) return {};
  NtfsAttributeSet set;
  CollectAttributes(ByteView(record.data(), record.size()), 6, &source, set);
  NtfsStream stream;
  const uint64_t need = (clusters + 7) / 8;
  if (!BuildDataStream(set, clusters, stream) || stream.m_bResident || !stream.m_bComplete ||
      stream.m_nDataSize < need)
    return {};
  std::vector<uint8_t> bitmap;
  bitmap.reserve(size_t(need));
  std::vector<uint8_t> piece;
  for (const DataRun& run : stream.m_runs) {
    for (uint64_t done = 0; done < run.m_nLength && bitmap.size() < need;) {
      const uint64_t count = std::min<uint64_t>(run.m_nLength - done, 256);
      piece.assign(size_t(count * g.m_nBpc), 0);
      if (run.m_nLcn < 0 || !source.ReadClusters(uint64_t(run.m_nLcn) + done, count, piece.data())) return {};
      bitmap.insert(bitmap.end(), piece.begin(),
                    piece.begin() + ptrdiff_t(std::min<uint64_t>(piece.size(), need - bitmap.size())));
      done += count;
    }
  }
  if (bitmap.size() < need) return {};
  return bitmap;
}

// A deleted file's clusters against what live records own (and, when it could be read, $Bitmap marks).
ECondition DeletedRunsCondition(const std::vector<DataRun>& runs, const ClusterRuns& live,
                                const std::vector<uint8_t>& bitmap) {
  uint64_t total = 0, owned = 0;
  for (const DataRun& r : runs) {
    if (r.m_nLcn < 0) continue;
    const uint64_t begin = uint64_t(r.m_nLcn), end = begin + r.m_nLength;
    total += r.m_nLength;
    // The live runs that may overlap: from the last one starting at or before `begin`.
    auto it = std::upper_bound(live.begin(), live.end(), std::make_pair(begin, UINT64_MAX));
    if (it != live.begin()) --it;
    for (; it != live.end() && it->first < end; ++it) {
      const uint64_t from = std::max(begin, it->first), to = std::min(end, it->first + it->second);
      for (uint64_t c = from; c < to; ++c)
        if (bitmap.empty() || (c / 8 < bitmap.size() && (bitmap[size_t(c / 8)] >> (c % 8) & 1))) ++owned;
    }
  }
  if (owned == 0) return ECondition::Whole;
  return owned >= total ? ECondition::Overwritten : ECondition::PartlyOverwritten;
}

}  // namespace

// The clusters of the volume from its boot sector, bounded by the medium.
static uint64_t ReadNtfsVolumeClusters(NIMB_CDiskDrive& drive) {
  Geometry g;
  if (!GetGeometry(drive, g)) return 0;
  const uint64_t medium = drive.SizeInBytes();
  const uint64_t mediumClusters = medium > g.m_nVolumeStartByte ? (medium - g.m_nVolumeStartByte) / g.m_nBpc : 0;
  uint8_t boot[512] = {};
  if (drive.ReadBytesAt(boot, sizeof boot, g.m_nVolumeStartByte) != int64_t(sizeof boot)) return mediumClusters;
  if (std::memcmp(boot + 3, "NTFS    ", 8) != 0) return mediumClusters;
  const uint64_t bytesPerSector = LoadLE16(boot + 0x0B);
  const uint64_t sectors = LoadLE64(boot + 0x28);
  if (bytesPerSector == 0 || sectors > UINT64_MAX / bytesPerSector) return mediumClusters;
  // The boot sector's count leaves out the backup boot sector at the very end; a cluster may still hold it.
  const uint64_t clusters = (sectors * bytesPerSector + g.m_nBpc - 1) / g.m_nBpc;
  return std::min(clusters, mediumClusters);
}

uint64_t NtfsVolumeClusters(NIMB_CDiskDrive& drive) {
  // Read once per volume layout: a recovery asks for every file.
  if (drive.m_nNtfsClusters) return drive.m_nNtfsClusters;
  drive.m_nNtfsClusters = ReadNtfsVolumeClusters(drive);
  return drive.m_nNtfsClusters;
}

int LoadMftRuns(NIMB_CDiskDrive& drive, ScanState* state) {
  drive.m_MftRuns.clear();
  Geometry g;
  if (!GetGeometry(drive, g)) return 0;
  const uint64_t clusters = NtfsVolumeClusters(drive);
  std::vector<uint8_t> record;
  bool ok = false;
  for (const uint64_t cluster : {drive.m_nMftCluster, drive.m_nMftMirrCluster}) {
    if (cluster >= clusters) continue;
    if (ReadRecordBytes(drive, g, g.m_nVolumeStartByte + cluster * g.m_nBpc, record)) {
      ok = true;
      break;
    }
  }
  if (!ok) return 0;
  const ByteView view(record.data(), record.size());

  // The first extent of the $MFT's data lies in record 0 itself; extension records named by an attribute
  // list are looked up through it.
  std::vector<DataRun> firstRuns;
  for (const NtfsAttribute& a : ListAttributes(view)) {
    if (a.m_nType == kNtfsAttrData && a.IsUnnamed() && a.m_bNonResident && a.m_nStartVcn == 0 &&
        a.m_nLastVcn != UINT64_MAX) {
      DecodeRunList(a.m_whole, a.m_nMappingPairsOffset, clusters, a.m_nLastVcn + 1, firstRuns);
      break;
    }
  }
  if (firstRuns.empty()) return 0;
  CDeviceSource source(drive, g, firstRuns, clusters);
  NtfsAttributeSet set;
  CollectAttributes(view, 0, &source, set);
  NtfsStream stream;
  if (!BuildDataStream(set, clusters, stream) || stream.m_bResident) return 0;
  // Runs that could not be read stay as unknown runs: the walk counts their slots and skips them. The
  // $MFT cannot be larger than the volume: runs beyond that size are damage and are cut off.
  drive.m_MftRuns = std::move(stream.m_runs);
  uint64_t kept = 0;
  for (size_t i = 0; i < drive.m_MftRuns.size(); ++i) {
    if (drive.m_MftRuns[i].m_nLength > clusters - kept) {
      drive.m_MftRuns[i].m_nLength = clusters - kept;
      drive.m_MftRuns.resize(drive.m_MftRuns[i].m_nLength ? i + 1 : i);
      break;
    }
    kept += drive.m_MftRuns[i].m_nLength;
  }
  if (state != nullptr) state->m_nProgressTotal.store(SlotsInRuns(g, drive.m_MftRuns), std::memory_order_relaxed);
  return drive.m_MftRuns.empty() ? 0 : 1;
}

bool RecordToSector(const NIMB_CDiskDrive& drive, uint64_t recordNumber, uint64_t& sector) {
  Geometry g;
  uint64_t offset = 0;
  if (!GetGeometry(drive, g) || !RecordOffset(g, drive.m_MftRuns, recordNumber, offset)) return false;
  sector = offset / g.m_nBps;
  return true;
}

bool ReadFileRecordAt(NIMB_CDiskDrive& drive, uint64_t sector, std::vector<uint8_t>& record) {
  Geometry g;
  if (!GetGeometry(drive, g) || sector > UINT64_MAX / g.m_nBps) return false;
  return ReadRecordBytes(drive, g, sector * g.m_nBps, record);
}

uint32_t WalkMft(NIMB_CDiskDrive& drive, CFoundEntryTree& tree, ScanState& state, IScanObserver* observer,
                 uint64_t* skipped) {
  uint64_t corrupt = 0;
  Geometry g;
  if (!GetGeometry(drive, g)) return state.m_nState.load();
  const uint64_t clusters = NtfsVolumeClusters(drive);
  CDeviceSource source(drive, g, drive.m_MftRuns, clusters);
  const uint64_t recordsPerBatch = std::max<uint64_t>(1, kWalkBatchBytes / g.m_nRecordBytes);
  std::vector<uint8_t> batch(recordsPerBatch * g.m_nRecordBytes);
  std::set<uint32_t> realFolders;  // folder ids met as records (not placeholders)
  ClusterRuns live;                // clusters owned by records in use
  struct DeletedData {
    FsNode* m_pNode;
    std::vector<DataRun> m_runs;
  };
  std::vector<DeletedData> deleted;  // deleted files with clusters, judged once every live run is known

  uint64_t runStartByte = 0;  // position of the run in the $MFT's own byte stream
  for (const DataRun& run : drive.m_MftRuns) {
    if (state.CheckCancel()) break;
    const uint64_t runBytes = run.m_nLength * g.m_nBpc;
    const uint64_t first = (runStartByte + g.m_nRecordBytes - 1) / g.m_nRecordBytes;
    const uint64_t end = (runStartByte + runBytes) / g.m_nRecordBytes;
    if (run.m_nLcn >= 0) {
      for (uint64_t n = first; n < end;) {
        if (state.CheckCancel()) break;
        state.m_nProgressDone.store(n, std::memory_order_relaxed);
        if (observer != nullptr) observer->OnScanProgress(state);
        const uint64_t count = std::min(recordsPerBatch, end - n);
        const uint64_t offset = g.m_nVolumeStartByte + uint64_t(run.m_nLcn) * g.m_nBpc +
                                (n * g.m_nRecordBytes - runStartByte);
        std::fill(batch.begin(), batch.end(), 0);
        drive.ReadBytesAt(batch.data(), size_t(count * g.m_nRecordBytes), offset);
        for (uint64_t i = 0; i < count; ++i) {
          const uint64_t number = n + i;
          uint8_t* rec = batch.data() + i * g.m_nRecordBytes;
          const ByteView view(rec, g.m_nRecordBytes);
          if (std::memcmp(rec, "FILE", 4) != 0) continue;  // never used, or wiped: nothing to count
          if (*view.LE64(0x20) != 0) continue;              // extension record: read with its base
          if (!ValidateFileRecord(rec, g.m_nRecordBytes)) {
            ++corrupt;
            continue;
          }
          NtfsFileInfo info;
          NtfsAttributeSet set;
          const int listed = ParseFileRecord(view, number, &source, info, &set);
          if (info.m_nFlags & kNtfsRecordInUse) AddLiveRuns(set, clusters, live);
          if (!listed) continue;
          const bool directory = (info.m_nFlags & kNtfsRecordDirectory) != 0;
          // An entry is filed by its place in the $MFT. The number a record states about itself (or, in
          // older records, its folder index) only repeats that place; where it disagrees it is damage, and
          // trusting it let a folder take over the data root or Lost+Found.
          const uint32_t id = uint32_t(number);
          if (!directory && info.m_nSize == 0) continue;

          FsNode* node = tree.NewNode();
          SetFsNodeName(*node, info.m_bHasName ? std::u16string_view(info.m_strName)
                                               : std::u16string_view(PlaceholderName(id)));
          node->m_nId = id;
          node->m_nParentId = info.m_nParentId;
          node->m_nAttributes = uint8_t(info.m_nFlags);
          node->m_nCreatedDate = info.m_nCreatedDate;
          node->m_nModifiedDate = info.m_nModifiedDate;
          FsNodeDetails(*node).m_times = info.m_times;
          if (!directory) {
            node->m_nSize = info.m_nSize;
            node->m_nRecordSector = (offset + i * g.m_nRecordBytes) / g.m_nBps;
            NodeDetails& details = FsNodeDetails(*node);
            NtfsStream stream;
            if (BuildDataStream(set, clusters, stream)) {
              if (stream.m_bResident) {
                // The value lies in the record itself.
                const uint8_t* at = stream.m_value.data();
                const uint64_t inRecord = at >= rec && at < rec + g.m_nRecordBytes ? uint64_t(at - rec) : 0;
                details.m_nDataSector = (offset + i * g.m_nRecordBytes + inRecord) / 512;
                details.m_nCondition = ECondition::Whole;
              } else {
                for (const DataRun& r : stream.m_runs) {
                  if (r.m_nLcn < 0) continue;
                  details.m_nDataSector = (g.m_nVolumeStartByte + uint64_t(r.m_nLcn) * g.m_nBpc) / 512;
                  break;
                }
                if (!stream.m_bComplete) details.m_nCondition = ECondition::Unknown;
                else if (node->InUse()) details.m_nCondition = ECondition::Whole;
                else deleted.push_back({node, std::move(stream.m_runs)});
              }
            }
            tree.AttachToParent(node);
            state.m_nFound.fetch_add(1, std::memory_order_relaxed);
            continue;
          }
          FsNodeDetails(*node).m_nCondition = ECondition::Whole;
          FsNode* held = tree.FindOrAddDirectory(node);
          if (held == tree.DataRoot() || held == tree.LostFound()) {
            // The root folder's own record is left out by name; one in its place under another name (or in
            // the place of the $MFT itself) is damaged, and the scan's own folders stay as they are.
            FreeFsNode(node);
            ++corrupt;
            continue;
          }
          if (held != node) {
            // A placeholder made for this id takes over the folder's own data; of two records claiming
            // one folder id, the one in use wins.
            const bool placeholder = realFolders.count(id) == 0;
            if (placeholder || (!held->InUse() && node->InUse())) {
              TakeFsNodeName(*held, *node);
              held->m_nCreatedDate = node->m_nCreatedDate;
              held->m_nModifiedDate = node->m_nModifiedDate;
              held->m_nAttributes = node->m_nAttributes;
              TakeFsNodeDetails(*held, *node);
              if (node->m_nParentId != 0) held->m_nParentId = node->m_nParentId;
              FreeFsNode(node);
            } else {
              FreeFsNode(node);
              continue;
            }
          }
          realFolders.insert(id);
          if (held->m_nParentId != kFsUnknownParent) tree.AttachToParent(held);
        }
        n += count;
      }
    }
    runStartByte += runBytes;
  }
  if (!state.CheckCancel()) {
    // A deleted file's clusters that a live record's runs hold, and $Bitmap marks in use, are written over.
    JoinRuns(live);
    const std::vector<uint8_t> bitmap = LoadVolumeBitmap(source, g, clusters);
    for (const DeletedData& d : deleted)
      FsNodeDetails(*d.m_pNode).m_nCondition = DeletedRunsCondition(d.m_runs, live, bitmap);
    state.m_nProgressDone.store(SlotsInRuns(g, drive.m_MftRuns), std::memory_order_relaxed);
    if (observer != nullptr) observer->OnScanProgress(state);
  }
  if (skipped != nullptr) *skipped = corrupt;
  return state.m_nState.load();
}

namespace {

// What the unnamed data stream of one file needs to stay valid: its base record and attribute set (a
// resident value points into them) and the reader of its clusters.
struct LoadedFileStream {
  Geometry m_geometry;
  std::vector<uint8_t> m_record;
  NtfsAttributeSet m_set;
  NtfsStream m_stream;
  std::unique_ptr<CDeviceSource> m_pSource;
};

// Loads the stream of the file whose base record lies at `recordSector`. Returns 1 with `loaded` filled,
// 0 when the file has no unnamed data stream, -1 when its record cannot be read or is not a base record.
int LoadFileStream(NIMB_CDiskDrive& drive, uint64_t recordSector, LoadedFileStream& loaded) {
  Geometry& g = loaded.m_geometry;
  if (!GetGeometry(drive, g)) return -1;
  if (!ReadFileRecordAt(drive, recordSector, loaded.m_record)) return -1;
  const ByteView view(loaded.m_record.data(), loaded.m_record.size());
  const auto header = ReadRecordHeader(view);
  if (!header || header->m_nBaseReference != 0) return -1;
  // A drive opened again from a scan-info file has no run list yet: extension records need it.
  if (drive.m_MftRuns.empty()) LoadMftRuns(drive, nullptr);
  const uint64_t clusters = NtfsVolumeClusters(drive);

  uint64_t number = header->m_nRecordNumber;
  if (!header->m_bHasRecordNumber) {
    // Older records do not carry their number: find it from where the record lies.
    number = UINT64_MAX;
    uint64_t streamByte = 0;
    const uint64_t at = recordSector * g.m_nBps;
    for (const DataRun& run : drive.m_MftRuns) {
      const uint64_t start = g.m_nVolumeStartByte + uint64_t(std::max<int64_t>(run.m_nLcn, 0)) * g.m_nBpc;
      if (run.m_nLcn >= 0 && at >= start && at - start < run.m_nLength * g.m_nBpc) {
        number = (streamByte + at - start) / g.m_nRecordBytes;
        break;
      }
      streamByte += run.m_nLength * g.m_nBpc;
    }
  }
  loaded.m_pSource = std::make_unique<CDeviceSource>(drive, g, drive.m_MftRuns, clusters);
  CollectAttributes(view, number, loaded.m_pSource.get(), loaded.m_set);
  return BuildDataStream(loaded.m_set, clusters, loaded.m_stream) ? 1 : 0;
}

}  // namespace

int ReadNtfsFile(NIMB_CDiskDrive& drive, uint64_t recordSector, uint64_t size, const NtfsByteSink& sink,
                 ScanState* state) {
  LoadedFileStream loaded;
  const int found = LoadFileStream(drive, recordSector, loaded);
  if (found < 0) return 0;
  if (found == 0) return size == 0 ? 1 : 0;
  return CopyNtfsStream(loaded.m_stream, loaded.m_geometry.m_nBpc, size, *loaded.m_pSource, sink, state);
}

int NtfsFileRuns(NIMB_CDiskDrive& drive, uint64_t recordSector, uint64_t size, std::vector<ByteRun>& runs) {
  runs.clear();
  LoadedFileStream loaded;
  const int found = LoadFileStream(drive, recordSector, loaded);
  if (found <= 0) return found == 0 ? 1 : 0;
  const NtfsStream& stream = loaded.m_stream;
  if (stream.m_bResident) return 1;
  const uint64_t bpc = loaded.m_geometry.m_nBpc;
  const uint64_t end = std::min(size, stream.m_nDataSize);
  uint64_t fileOffset = 0;
  for (const DataRun& run : stream.m_runs) {
    if (fileOffset >= end) break;
    const uint64_t bytes = std::min<uint64_t>(run.m_nLength * bpc, end - fileOffset);
    // Sparse and unknown runs hold no bytes on the medium; compressed units are listed as stored.
    if (run.m_nLcn >= 0)
      runs.push_back({fileOffset, loaded.m_geometry.m_nVolumeStartByte + uint64_t(run.m_nLcn) * bpc, bytes});
    fileOffset += bytes;
  }
  return stream.m_bComplete && stream.m_nCompressionUnit == 0 ? 1 : 0;
}

int ReadNtfsFile(NIMB_CDiskDrive& drive, uint64_t recordSector, uint64_t size, std::FILE* out, ScanState* state) {
  if (out == nullptr) return 0;
  const NtfsByteSink sink = [out](const uint8_t* data, size_t n) { return std::fwrite(data, 1, n, out) == n; };
  return ReadNtfsFile(drive, recordSector, size, sink, state);
}

}  // namespace kovra
