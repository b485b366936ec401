#pragma once
// Copying a file's clusters out for recovery, shared by the FAT and exFAT readers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/DiskDrive.h"
#include "core/ScanState.h"

namespace kovra {

// Receives recovered bytes; returns false when they could not be written.
using FsByteSink = std::function<bool(const uint8_t* data, size_t count)>;

// Writes exactly `size` bytes taken from `clusters` in order to `sink`, reading each run of up to 16
// consecutive cluster numbers in one read at `sectorOf(first cluster of the run)` (a device sector).
// When the clusters end before the size, the rest is written as zeros. `state` (may be null) grows its
// progress by the bytes written and is checked for a cancel request before each read. Returns 1 when
// every byte was read and written; 0 after a short read, missing clusters, a failed write or a cancel
// (the output then holds what was written until then).
int CopyClusters(NIMB_CDiskDrive& drive, const std::vector<uint32_t>& clusters, uint64_t size,
                 const std::function<uint64_t(uint32_t)>& sectorOf, ScanState* state, const FsByteSink& sink);

}  // namespace kovra
