#pragma once
// Reading the content of a file-system entry (NTFS, FAT, exFAT) from the result tree back out.
#include <cstdio>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"

namespace kovra {

// Writes the content of the entry `node` (found by the deleted-file scan on `drive`) to `out`, by the
// drive's file-system kind. Returns 1 when every read and write succeeded, 0 otherwise.
int ReadFileSystemItem(const ResultNode& node, NIMB_CDiskDrive& drive, std::FILE* out);

}  // namespace kovra
