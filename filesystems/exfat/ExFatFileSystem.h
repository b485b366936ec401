#pragma once
// The exFAT reader behind the file-system interface (FileSystems.h).
#include <memory>

#include "filesystems/FileSystems.h"

namespace kovra {

// The reader of an exFAT volume; null when the drive holds no usable exFAT layout (sector and cluster
// sizes, cluster heap, root folder).
std::unique_ptr<IFileSystemReader> CreateExFatFileSystemReader(NIMB_CDiskDrive& drive);

}  // namespace kovra
