#include "filesystems/FileSystemContent.h"

#include "filesystems/FoundEntryTree.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/exfat/ExFatReader.h"
#include "filesystems/fat/FatReader.h"
#include "filesystems/ntfs/NtfsVolume.h"

namespace kovra {

int ReadFileSystemItem(const ResultNode& node, NIMB_CDiskDrive& drive, std::FILE* out) {
  // A folder has no content of its own.
  if (node.IsFolder() || node.m_nSize == 0) return 1;
  switch (drive.m_nFileSystem) {
    case kFsKindNtfs:
      return ReadNtfsFile(drive, node.m_nStart, node.m_nSize, out, nullptr);
    case kFsKindExFat: {
      CExFatReader reader(drive, nullptr, nullptr);
      return reader.ReadExFatFile(node.m_nId, node.m_nSize, (node.m_nAttributes & kFsChainValid) != 0, out);
    }
    default: {
      CFatReader reader(drive, nullptr, nullptr, nullptr);
      return reader.ReadFatFile(node.m_nId, node.m_nSize, out);
    }
  }
}

}  // namespace kovra
