#pragma once
// The carving engine and the scan worker's procedure.
#include <cstdint>
#include <functional>

#include "core/ChunkSink.h"
#include "core/ConditionCheck.h"
#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"
#include "core/ScannerList.h"

namespace kovra {

// Reads `device` from 512-byte sector 0 to its end in 32 KiB chunks and asks `scanners` about every sector
// whose first 8 bytes are not all zero; each find is filed below `fileType` as "file%d.%s" in its
// extension's group. Progress (in 512-byte sectors) goes to `state`; `observer` (may be null) hears after
// every chunk. Honours a cancel request through the state word and keeps what was found; m_nProgressDone
// then holds the first sector not fully examined, where a later scan can go on. Returns 1.
// `startSector` and `firstFileNumber` continue such a scan into the same "FileType" node. `sink` (may be
// null) is handed every chunk the pass reads, before its sectors are examined.
int RunCarvingScan(NIMB_CDiskStorageMd& device, const CScannerList& scanners, ScanState& state,
                   ResultNode* fileType, IScanObserver* observer, uint64_t startSector = 0,
                   uint32_t firstFileNumber = 0, IChunkSink* sink = nullptr);

enum class RecoveryMethod : uint32_t { Deleted = 0, Lost = 1 };

// What one scan worker needs. The deleted-file scan lives in a higher layer and is handed in.
struct ScanJob {
  RecoveryMethod m_nMethod = RecoveryMethod::Lost;
  NIMB_CDiskStorageMd* m_pDevice = nullptr;
  const CScannerList* m_pScanners = nullptr;
  ScanState* m_pState = nullptr;
  IScanObserver* m_pObserver = nullptr;
  // Lost Recovery: the root to carve under (created by the caller when absent). Receives the new root
  // for Deleted Recovery.
  ResultNode** m_ppRoot = nullptr;
  std::function<void(ScanJob&)> m_fnDeletedScan;
  // Lost Recovery going on with an interrupted scan: the first sector to examine. The root's existing
  // "FileType" node is kept and its file numbering continued.
  bool m_bResume = false;
  uint64_t m_nResumeSector = 0;
  // Lost Recovery: when set, the finds are checked after a carving pass that was not cancelled
  // (RunConditionChecks), and what that gave is left in m_checkTotals.
  ContentCheck m_fnContentCheck;
  ConditionTotals m_checkTotals;
  // Lost Recovery: handed every chunk the carving pass reads (may be null), and then called once with the
  // "FileType" node after a carving pass that was not cancelled, before the check of its finds (may be
  // empty). Together they give carved finds what the medium still says about them (their old names).
  IChunkSink* m_pChunkSink = nullptr;
  std::function<void(ScanJob&, ResultNode& fileType)> m_fnAfterCarving;
};

// The worker's procedure: sets up the tree, runs the carving engine (then the check of its finds) or the
// deleted-file scan, sets the state word to idle and reports the end. Returns 0.
int ScanThreadProc(ScanJob& job);

// The number the next carved file of `fileType` gets: one above the highest "file%d" name below it.
uint32_t NextCarvedFileNumber(const ResultNode& fileType);

}  // namespace kovra
