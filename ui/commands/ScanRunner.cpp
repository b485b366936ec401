#include "ui/commands/ScanRunner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "core/ResultNode.h"
#include "recovery/FindTimes.h"
#include "scanners/ContentChecks.h"
#include "ui/shell/AppState.h"
#include "ui/shell/Messages.h"
#include "ui/shell/PageHost.h"

namespace kovra {

CScanRunner::CScanRunner(NIMB_CPlatForm* host) : QObject(host), m_pHost(host) {}

CScanRunner::~CScanRunner() { StopAndWait(); }

template <typename Fn>
void CScanRunner::CallUi(Fn fn) {
  if (QThread::currentThread() == thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, fn] {
        if (!m_bDetached) fn();
      },
      Qt::BlockingQueuedConnection);
}

void CScanRunner::Start(RecoveryMethod method, QWidget* scanPage) {
  Join();
  m_pScanPage = scanPage;
  m_deletedResult = {};
  m_job = ScanJob{};
  m_job.m_nMethod = method;
  m_job.m_pDevice = g_pDevice;
  m_job.m_pScanners = &g_ScannerList;
  m_job.m_pState = &EnsureScanState();
  m_job.m_pObserver = this;
  m_job.m_ppRoot = &g_pResultRoot;
  if (method == RecoveryMethod::Deleted)
    m_job.m_fnDeletedScan = [this](ScanJob& job) { RunDeletedScanJob(job, &m_deletedResult); };
  else {
    m_job.m_fnContentCheck = &ScannerContentCheck;  // the finds get their condition after the scan
    m_pOldEntries = std::make_unique<COldEntryCollector>();  // and their old names, where folders survive
    AttachOldEntryNaming(m_job, *m_pOldEntries);
  }
  m_bDetached = false;
  m_bRunning = true;
  m_worker = std::thread([this] {
    if (m_job.m_pDevice) {
      ScanThreadProc(m_job);
      m_job.m_pChunkSink = nullptr;
      m_job.m_fnAfterCarving = nullptr;
      m_pOldEntries.reset();
      // Carved photos and movies show when they were taken: their own metadata says, read while the tree
      // is still the worker's (a few seconds at most; what is left stays undated).
      if (m_job.m_nMethod == RecoveryMethod::Lost && *m_job.m_ppRoot)
        FillCaptureTimes(**m_job.m_ppRoot, *m_job.m_pDevice, std::chrono::seconds(10));
    } else {
      m_job.m_pState->m_nState = kStateIdle;
    }
    CallUi([this] {
      m_bRunning = false;
      // How it ended: a carving scan that stopped before the last sector can be continued from where it
      // stopped; a deleted-file scan only says it was cut short.
      const ScanState& state = *m_job.m_pState;
      if (m_job.m_nMethod == RecoveryMethod::Lost) {
        g_ScanRun.m_nNextSector = state.m_nProgressDone.load();
        g_ScanRun.m_nTotalSectors = state.m_nProgressTotal.load();
        g_ScanRun.m_bInterrupted = m_job.m_pDevice && g_ScanRun.m_nNextSector < g_ScanRun.m_nTotalSectors;
      } else {
        g_ScanRun.m_nNextSector = g_ScanRun.m_nTotalSectors = 0;
        g_ScanRun.m_bInterrupted = m_deletedResult.m_nOutcome == DeletedScanOutcome::kCancelled;
      }
      // The tree is complete: the user-interface thread may read it from here on.
      g_pFileTypeNode = (m_job.m_nMethod == RecoveryMethod::Lost && g_pResultRoot) ? g_pResultRoot->m_pFirstChild
                                                                                   : nullptr;
      SendMessage(m_pHost, WM_SCAN_FINISHED);
      QMetaObject::invokeMethod(this, [this] { Join(); }, Qt::QueuedConnection);
    });
    m_bRunning = false;
  });
}

void CScanRunner::Join() {
  if (m_worker.joinable()) m_worker.join();
}

void CScanRunner::StopAndWait() {
  if (!m_worker.joinable()) return;
  m_bDetached = true;
  if (g_pScanState) {
    if (m_bRunning) g_pScanState->m_nState = kStateCancelRequested;
    g_pScanState->Resume();
  }
  // The worker may be waiting for this thread: keep answering (without passing anything on) until it ends.
  while (m_bRunning) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  m_worker.join();
}

void CScanRunner::OnScanProgress(const ScanState&) {
  CallUi([this] { SendMessage(m_pScanPage, WM_SCAN_PROGRESS); });
}

void CScanRunner::OnScanPercent(uint32_t percent) {
  CallUi([this, percent] { SendMessage(m_pHost->MainFrame(), WM_SCAN_PERCENT, intptr_t(percent)); });
}

}  // namespace kovra
