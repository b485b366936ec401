#pragma once
// Copying a file's clusters out for recovery, shared by the FAT and exFAT readers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/ByteRun.h"
#include "core/DiskDrive.h"
#include "core/ScanState.h"

namespace kovra {

// Receives recovered bytes; returns false when they could not be written.
using FsByteSink = std::function<bool(const uint8_t* data, size_t count)>;

// Writes exactly `size` bytes taken from `clusters` in order to `sink`, reading each run of consecutive
// cluster numbers (up to 2 MiB, and only the clusters the size still needs) in one read at
// `sectorOf(first cluster of the run)` (a device sector).
// When the clusters end before the size, the rest is written as zeros. `state` (may be null) grows its
// progress by the bytes written and is checked for a cancel request before each read. Returns 1 when
// every byte was read and written; 0 after a short read, missing clusters, a failed write or a cancel
// (the output then holds what was written until then).
int CopyClusters(NIMB_CDiskDrive& drive, const std::vector<uint32_t>& clusters, uint64_t size,
                 const std::function<uint64_t(uint32_t)>& sectorOf, ScanState* state, const FsByteSink& sink);

// The bytes of a file that the volume's data area (m_nTotalClusters clusters) can hold: `recordedSize`,
// cut to that area. A bigger recorded size is damage, and is read only up to that bound (and reported as
// incomplete), never as an endless run of filler bytes.
uint64_t ClusterFileSize(uint64_t recordedSize, const NIMB_CDiskDrive& drive);

// Adds the cluster at device sector `sector` to `runs` (bytes of the medium), joined to the last run when
// it follows it on the medium, and never past `size` bytes of the file.
void AppendClusterRun(std::vector<ByteRun>& runs, uint64_t sector, const NIMB_CDiskDrive& drive, uint64_t size);

// The file bytes `runs` cover (the end of the last run).
inline uint64_t RunsCover(const std::vector<ByteRun>& runs) {
  return runs.empty() ? 0 : runs.back().m_nFileOffset + runs.back().m_nLength;
}

}  // namespace kovra
