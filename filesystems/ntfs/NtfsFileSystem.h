#pragma once
// The NTFS reader behind the file-system interface (FileSystems.h).
#include <memory>

#include "filesystems/FileSystems.h"

namespace kovra {

// The reader of an NTFS volume; null when the drive holds no usable NTFS layout (sector and cluster
// sizes, record size).
std::unique_ptr<IFileSystemReader> CreateNtfsFileSystemReader(NIMB_CDiskDrive& drive);

}  // namespace kovra
