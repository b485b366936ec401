#pragma once
// Reading the content of a file-system entry (NTFS, FAT, exFAT) from the result tree back out.
#include <cstdio>
#include <functional>
#include <vector>

#include "core/ByteRun.h"
#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "core/ScanState.h"

namespace kovra {

// Writes the content of the entry `node` (found by the deleted-file scan on `drive`) to `out`, by the
// drive's file-system kind. The recorded size comes from a medium or a scan-info file and is not trusted:
// nothing is written past what the volume can hold for the entry. `state` (may be null) is checked for a
// cancel request throughout, and its progress counter grows by the bytes written. Returns 1 when every
// read and write succeeded, 0 otherwise (also for a size cut to the volume, or a cancel).
// `tap` (may be empty) is handed every piece of bytes after it was written, for hashes made while writing.
using WrittenBytesTap = std::function<void(const uint8_t* data, size_t count)>;
int ReadFileSystemItem(const ResultNode& node, NIMB_CDiskDrive& drive, std::FILE* out, ScanState* state = nullptr,
                       const WrittenBytesTap& tap = {});

// The runs on the medium (bytes of the drive's opened medium) that hold the content of the same entry,
// as ReadFileSystemItem would read it. Returns 1 when they cover the whole recorded size as the file's
// bytes; 0 when only part of it could be placed, or (NTFS) the data is compressed or incomplete.
int FileSystemItemRuns(const ResultNode& node, NIMB_CDiskDrive& drive, std::vector<ByteRun>& runs);

}  // namespace kovra
