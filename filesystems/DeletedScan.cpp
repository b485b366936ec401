#include "filesystems/DeletedScan.h"

namespace kovra {

DeletedScanResult ScanDeletedFiles(NIMB_CDiskDrive& drive, ScanState& state, IScanObserver* observer,
                                   ResultNode** ppRoot) {
  (void)drive;
  (void)observer;
  (void)ppRoot;
  DeletedScanResult result;
  result.m_nState = state.m_nState.load();
  result.m_nOutcome = DeletedScanOutcome::kNotAvailable;
  return result;
}

void RunDeletedScanJob(ScanJob& job, DeletedScanResult* result) {
  auto* drive = static_cast<NIMB_CDiskDrive*>(job.m_pDevice);
  const DeletedScanResult r = ScanDeletedFiles(*drive, *job.m_pState, job.m_pObserver, job.m_ppRoot);
  if (result) *result = r;
}

}  // namespace kovra
