#pragma once
// The process-wide objects of the desktop program and the operations that replace or release them. Only
// the user-interface thread calls these, and never while a scan worker runs.
//
// - g_pDevice (core/DiskDrive.h): the one opened drive; ReplaceDevice installs a new one.
// - g_pResultRoot, g_pFileTypeNode (core/ResultNode.h): the result tree; ReleaseResultTree frees it.
// - g_pScanState (core/ScanState.h): created once by EnsureScanState, kept until exit.
// - g_ResultTotals: the six counters of the result page, read by the main frame's status texts.
// - g_ScanRun: how the shown scan ended and what it ran with.
// - g_ScannerList: the scanners of the ticked formats, filled when the format page closes.
// - g_PhysicalDrives (session/DriveList.h): the latest physical listing.
#include <cstdint>
#include <memory>

#include "core/DiskDrive.h"
#include "core/ScanState.h"
#include "core/ScannerList.h"
#include "session/ScanInfo.h"

namespace kovra {

struct ResultTotals {
  uint64_t m_nAllFiles = 0;
  uint64_t m_nAllFolders = 0;
  uint64_t m_nAllBytes = 0;
  uint64_t m_nMarkedFiles = 0;
  uint64_t m_nMarkedFolders = 0;
  uint64_t m_nMarkedBytes = 0;
};

extern ResultTotals g_ResultTotals;
// How the scan whose results are shown ended, and the formats a Lost Recovery scan ran with (catalogue
// labels, "all" for every row), as the scan-info file records them: a scan cancelled part-way is saved as
// interrupted, so that `kovra scan lost --resume` can go on with it. Cleared with the result tree.
extern ScanInfoRunState g_ScanRun;
extern CScannerList g_ScannerList;

// Makes `drive` the process's drive object (g_pDevice), releasing the previous one. Null releases it.
void ReplaceDevice(std::unique_ptr<NIMB_CDiskDrive> drive);
// Frees the result tree and forgets its root and "FileType" node; sets the totals to 0.
void ReleaseResultTree();
// g_pScanState, created with every field 0 on first use.
ScanState& EnsureScanState();
// At exit: releases the drive object, the result tree and the scanner list.
void ReleaseProcessObjects();

}  // namespace kovra
