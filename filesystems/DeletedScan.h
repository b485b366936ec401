#pragma once
// The Deleted Recovery scan: runs the reader of the volume's file system, gathers what it finds in the
// found-entry tree, gives entries whose folder is gone a place in Lost+Found and turns the tree into the
// result tree "Root" / "Data".
#include <cstdint>

#include "core/CarvingEngine.h"
#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"

namespace kovra {

// How a deleted scan ended, beyond the state word.
enum class DeletedScanOutcome : uint32_t {
  kCompleted = 0,     // the reader walked the whole volume
  kCancelled = 1,     // a cancel request stopped it; what was found is kept
  kUnknownKind = 2,   // m_nFileSystem names no file system this build reads (0, or a layout not detected),
                      // or its file table cannot be read
};

struct DeletedScanResult {
  uint32_t m_nState = 0;  // the state word when the scan ended
  DeletedScanOutcome m_nOutcome = DeletedScanOutcome::kCompleted;
  uint64_t m_nEntries = 0;  // files and folders below "Data" (Lost+Found included)
};

// Runs the whole scan on `drive`, whose m_nFileSystem chooses the reader and whose layout
// DetectVolumeLayout has filled. Progress and cancellation go through `state` (and `observer`, may be
// null). Stores a new root "Root" with "Data" (and "Lost+Found" below it) in `*ppRoot`, releasing the tree
// that was there; the tree is built even when the reader found nothing or was cancelled. Runs on the scan
// worker thread.
DeletedScanResult ScanDeletedFiles(NIMB_CDiskDrive& drive, ScanState& state, IScanObserver* observer,
                                   ResultNode** ppRoot);

// ScanJob::m_fnDeletedScan for ScanThreadProc: ScanDeletedFiles on the job's device (an NIMB_CDiskDrive),
// state, observer and root. `result` (may be null) receives how the scan ended.
void RunDeletedScanJob(ScanJob& job, DeletedScanResult* result);

}  // namespace kovra
