#pragma once
// Reading the content of a file-system entry (NTFS, FAT, exFAT) from the result tree back out.
#include <cstdio>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "core/ScanState.h"

namespace kovra {

// Writes the content of the entry `node` (found by the deleted-file scan on `drive`) to `out`, by the
// drive's file-system kind. The recorded size comes from a medium or a scan-info file and is not trusted:
// nothing is written past what the volume can hold for the entry. `state` (may be null) is checked for a
// cancel request throughout, and its progress counter grows by the bytes written. Returns 1 when every
// read and write succeeded, 0 otherwise (also for a size cut to the volume, or a cancel).
int ReadFileSystemItem(const ResultNode& node, NIMB_CDiskDrive& drive, std::FILE* out, ScanState* state = nullptr);

}  // namespace kovra
