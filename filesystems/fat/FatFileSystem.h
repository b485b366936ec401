#pragma once
// The FAT12, FAT16 and FAT32 reader behind the file-system interface (FileSystems.h).
#include <memory>

#include "filesystems/FileSystems.h"

namespace kovra {

// The reader of a FAT volume (kind 1 or 2 in m_nFileSystem); null when the drive holds no usable FAT
// layout (sector and cluster sizes, table entry width).
std::unique_ptr<IFileSystemReader> CreateFatFileSystemReader(NIMB_CDiskDrive& drive);

}  // namespace kovra
