#pragma once
// CMainFrame: the program's window, 900 x 550 at the start and at the least (it may grow and be maximised), with the top bar, the page host and the status bar.
// It relays status texts to the status bar and progress to the page host, builds the status summary from
// ResultTotals, runs the save command of the scan-info file, and routes close requests through the active
// page.
#include <QWidget>

#include "ui/shell/Messages.h"

namespace kovra {

class NIMB_CPersistCmd;
class NIMB_CPlatForm;
class NIMB_CStatusBar;

// The status summary: sizes as SizeText gives them (ui/models/ResultFormat.h).
QString RecoveredSummaryText(uint64_t bytes, uint64_t files, uint64_t folders);
QString SelectedSummaryText(uint64_t bytes, uint64_t files, uint64_t folders);

class CMainFrame : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 900;
  static constexpr int kHeight = 550;

  CMainFrame();
  ~CMainFrame() override;

  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;

  NIMB_CPersistCmd* TopBar() const { return m_pTopBar; }
  NIMB_CPlatForm* PageHost() const { return m_pPageHost; }
  NIMB_CStatusBar* StatusBar() const { return m_pStatusBar; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateSummary();

  NIMB_CPlatForm* m_pPageHost;
  NIMB_CPersistCmd* m_pTopBar;
  NIMB_CStatusBar* m_pStatusBar;
  bool m_bCloseApproved = false;
  bool m_bInCloseRequest = false;
};

}  // namespace kovra
