#include "filesystems/FileSystemContent.h"

#include <algorithm>

#include "filesystems/ClusterCopy.h"
#include "filesystems/FoundEntryTree.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/exfat/ExFatReader.h"
#include "filesystems/fat/FatReader.h"
#include "filesystems/ntfs/NtfsVolume.h"

namespace kovra {

namespace {

// The most bytes one file of a FAT or exFAT volume can hold: its data area.
uint64_t ClusterAreaBytes(const NIMB_CDiskDrive& drive) {
  return uint64_t(drive.m_nTotalClusters) * drive.m_nBytesPerCluster;
}

// The bytes of a FAT or exFAT file that the volume can hold: its recorded size, cut to the data area.
uint64_t ClusterFileSize(const ResultNode& node, const NIMB_CDiskDrive& drive) {
  const uint64_t bound = ClusterAreaBytes(drive);
  return bound != 0 && node.m_nSize > bound ? bound : node.m_nSize;
}

// Adds the cluster at device sector `sector` to `runs`, joined to the last run when it follows it on the
// medium, and never past `size` bytes of the file.
void AppendClusterRun(std::vector<ByteRun>& runs, uint64_t sector, const NIMB_CDiskDrive& drive, uint64_t size) {
  const uint64_t done = runs.empty() ? 0 : runs.back().m_nFileOffset + runs.back().m_nLength;
  if (done >= size) return;
  const uint64_t at = sector * drive.m_nBytesPerSector;
  const uint64_t bytes = std::min<uint64_t>(drive.m_nBytesPerCluster, size - done);
  if (!runs.empty() && runs.back().m_nMediumOffset + runs.back().m_nLength == at)
    runs.back().m_nLength += bytes;
  else
    runs.push_back({done, at, bytes});
}

}  // namespace

int ReadFileSystemItem(const ResultNode& node, NIMB_CDiskDrive& drive, std::FILE* out, ScanState* state,
                       const WrittenBytesTap& tap) {
  // A folder has no content of its own.
  if (node.IsFolder() || node.m_nSize == 0) return 1;
  if (out == nullptr) return 0;
  const FsByteSink sink = [out, &tap](const uint8_t* data, size_t count) {
    if (std::fwrite(data, 1, count, out) != count) return false;
    if (tap) tap(data, count);
    return true;
  };
  if (drive.m_nFileSystem == kFsKindNtfs) return ReadNtfsFile(drive, node.m_nStart, node.m_nSize, sink, state);

  // A FAT or exFAT file cannot be larger than the volume's data area: a bigger size is damage, and is
  // written only up to that bound (reported as incomplete), never as an endless run of filler bytes.
  const uint64_t size = ClusterFileSize(node, drive);
  const bool deleted = (node.m_nAttributes & kAttrPresent) == 0;
  int ok = 0;
  if (drive.m_nFileSystem == kFsKindExFat) {
    CExFatReader reader(drive, state, nullptr);
    ok = reader.ReadExFatFile(node.m_nId, size, (node.m_nAttributes & kFsChainValid) != 0, sink, deleted);
  } else {
    CFatReader reader(drive, state, nullptr, nullptr);
    ok = reader.ReadFatFile(node.m_nId, size, sink, deleted);
  }
  return size < node.m_nSize ? 0 : ok;
}

int FileSystemItemRuns(const ResultNode& node, NIMB_CDiskDrive& drive, std::vector<ByteRun>& runs) {
  runs.clear();
  if (node.IsFolder() || node.m_nSize == 0) return 1;
  if (drive.m_nFileSystem == kFsKindNtfs) return NtfsFileRuns(drive, node.m_nStart, node.m_nSize, runs);
  const uint64_t size = ClusterFileSize(node, drive);
  const bool deleted = (node.m_nAttributes & kAttrPresent) == 0;
  if (drive.m_nFileSystem == kFsKindExFat) {
    CExFatReader reader(drive, nullptr, nullptr);
    for (uint32_t c : reader.FileClusters(node.m_nId, size, (node.m_nAttributes & kFsChainValid) != 0, deleted))
      AppendClusterRun(runs, reader.ClusterSector(c), drive, size);
  } else {
    CFatReader reader(drive, nullptr, nullptr, nullptr);
    for (uint32_t c : reader.FileClusters(node.m_nId, size, deleted)) AppendClusterRun(runs, reader.ClusterSector(c), drive, size);
  }
  const uint64_t covered = runs.empty() ? 0 : runs.back().m_nFileOffset + runs.back().m_nLength;
  return covered == node.m_nSize ? 1 : 0;
}

}  // namespace kovra
