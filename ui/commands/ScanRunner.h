#pragma once
// The desktop program's side of the scan worker: starts ScanThreadProc (core/CarvingEngine.h) on its own
// thread for the chosen method, the same worker the command-line program runs, and turns the worker's
// reports into the private messages of the user interface:
//   progress of ScanState  -> WM_SCAN_PROGRESS to the scan page
//   a direct percentage    -> WM_SCAN_PERCENT to the main frame (relayed to the scan page)
//   the end of the worker  -> WM_SCAN_FINISHED to the page host
// Each report is a blocking queued call into the user-interface thread through this object, which lives
// as long as the page host, so the worker never calls into a window that is gone.
#include <atomic>
#include <memory>
#include <thread>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "core/CarvingEngine.h"
#include "core/ScanObserver.h"
#include "filesystems/DeletedScan.h"
#include "filesystems/OldEntries.h"

namespace kovra {

class NIMB_CPlatForm;

class CScanRunner : public QObject, private IScanObserver {
  Q_OBJECT
 public:
  explicit CScanRunner(NIMB_CPlatForm* host);
  ~CScanRunner() override;

  // Starts a scan of g_pDevice with g_ScannerList (Lost Recovery) or the deleted-file scan (Deleted
  // Recovery) into g_pResultRoot. The caller has set g_pScanState's state word to 3. `scanPage` receives
  // the progress messages. Joins a previous, finished worker first.
  void Start(RecoveryMethod method, QWidget* scanPage);
  // True from Start until the worker has reported its end.
  bool IsRunning() const { return m_bRunning; }
  // How the last deleted-file scan ended.
  const DeletedScanResult& LastDeletedResult() const { return m_deletedResult; }
  // Waits for a worker that has ended (or is ending); never called while the worker waits for this thread.
  void Join();
  // Asks a running worker to stop, keeps answering its reports (without passing them on) and waits for it.
  void StopAndWait();

 private:
  void OnScanProgress(const ScanState& state) override;
  void OnScanPercent(uint32_t percent) override;
  void OnScanFinished() override {}
  // Runs `fn` on the user-interface thread and waits for it.
  template <typename Fn>
  void CallUi(Fn fn);

  NIMB_CPlatForm* m_pHost;
  QPointer<QWidget> m_pScanPage;
  ScanJob m_job;
  DeletedScanResult m_deletedResult;
  std::unique_ptr<COldEntryCollector> m_pOldEntries;  // a Lost Recovery scan's old folders (carved names)
  std::thread m_worker;
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bDetached{false};
};

}  // namespace kovra
