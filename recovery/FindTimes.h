#pragma once
// Capture times of carved finds, read from the medium after a scan: a carved photo or movie has no file
// system date, but its own metadata says when it was taken (recovery/CaptureTime.h). The time is kept as
// the find's modification time in its details (core/NodeDetails.h), so the results can show and filter it
// and a saved scan keeps it.
#include <chrono>
#include <cstddef>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"

namespace kovra {

// Dates every carved file below `root` whose format has a capture-time reader and which has no
// modification time yet, reading its first bytes through `drive` (each read bounded by the file's size).
// Stops when `budget` has passed, leaving the rest undated. Runs on the thread that owns the tree.
// Returns the number of files dated.
size_t FillCaptureTimes(ResultNode& root, NIMB_CDiskStorageMd& drive, std::chrono::milliseconds budget);

}  // namespace kovra
