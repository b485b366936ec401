#include "filesystems/FileSystemContent.h"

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

}  // namespace

int ReadFileSystemItem(const ResultNode& node, NIMB_CDiskDrive& drive, std::FILE* out, ScanState* state) {
  // A folder has no content of its own.
  if (node.IsFolder() || node.m_nSize == 0) return 1;
  if (drive.m_nFileSystem == kFsKindNtfs) return ReadNtfsFile(drive, node.m_nStart, node.m_nSize, out, state);

  // A FAT or exFAT file cannot be larger than the volume's data area: a bigger size is damage, and is
  // written only up to that bound (reported as incomplete), never as an endless run of filler bytes.
  const uint64_t bound = ClusterAreaBytes(drive);
  const bool damagedSize = bound != 0 && node.m_nSize > bound;
  const uint64_t size = damagedSize ? bound : node.m_nSize;
  int ok = 0;
  if (drive.m_nFileSystem == kFsKindExFat) {
    CExFatReader reader(drive, state, nullptr);
    ok = reader.ReadExFatFile(node.m_nId, size, (node.m_nAttributes & kFsChainValid) != 0, out);
  } else {
    CFatReader reader(drive, state, nullptr, nullptr);
    ok = reader.ReadFatFile(node.m_nId, size, out);
  }
  return damagedSize ? 0 : ok;
}

}  // namespace kovra
