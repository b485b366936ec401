/*
 * Replaces and frees the objects the program's windows share through globals, resetting the tree's
 * pointers and figures together so that none outlives the tree.
 */
#include "ui/shell/AppState.h"

#include "core/ResultNode.h"

namespace kovra {

ResultTotals g_ResultTotals;
ScanInfoRunState g_ScanRun;
CScannerList g_ScannerList;

void ReplaceDevice(std::unique_ptr<NIMB_CDiskDrive> drive) {
  delete g_pDevice;
  g_pDevice = drive.release();
}

void ReleaseResultTree() {
  delete g_pResultRoot;
  g_pResultRoot = nullptr;
  g_pFileTypeNode = nullptr;
  g_ResultTotals = ResultTotals{};
  g_ScanRun = ScanInfoRunState{};
}

ScanState& EnsureScanState() {
  static ScanState state;
  // Points at a static, so it must never be deleted.
  g_pScanState = &state;
  return state;
}

void ReleaseProcessObjects() {
  g_ScannerList.Clear();
  ReleaseResultTree();
  ReplaceDevice(nullptr);
}

}  // namespace kovra
