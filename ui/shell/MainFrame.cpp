/*
 * Builds the program's window and passes messages between its parts. OnMessage forwards page
 * messages to the page host and status texts to the status bar, and handles summary, saving and
 * closing itself. Closing takes two steps: closeEvent asks the page host, and the window goes only
 * if WM_CLOSE_NOW has set the approval flag.
 */
#include "ui/shell/MainFrame.h"

#include <QApplication>
#include <QCloseEvent>

#include "ui/shell/AppState.h"
#include "ui/look/Artwork.h"
#include "ui/look/Theme.h"
#include "ui/shell/PersistCmd.h"
#include "ui/shell/PageHost.h"
#include "ui/commands/ScanInfoCommands.h"
#include "ui/shell/Texts.h"
#include "ui/drives/DeviceChangeWatcher.h"
#include "ui/models/ResultFormat.h"
#include "ui/widgets/StatusBar.h"

namespace kovra {
QString RecoveredSummaryText(uint64_t bytes, uint64_t files, uint64_t folders) {
  const ScaledSize size = ScaleSize(bytes);
  // Indexed by the unit from ScaleSize, so the order KB, MB, GB must match its values 0, 1 and 2.
  // asprintf does not check argument types; the casts below have to agree with the conversions in
  // the format texts.
  const char* const formats[] = {text::kRecoveredKB, text::kRecoveredMB, text::kRecoveredGB};
  return QString::asprintf(formats[size.m_nUnit], double(size.m_fValue), int32_t(files)) +
         QString::asprintf(text::kRecoveredFolders, int32_t(folders));
}

QString SelectedSummaryText(uint64_t bytes, uint64_t files, uint64_t folders) {
  const ScaledSize size = ScaleSize(bytes);
  const char* const formats[] = {text::kSelectedKB, text::kSelectedMB, text::kSelectedGB};
  return QString::asprintf(formats[size.m_nUnit], double(size.m_fValue)) +
         QString::asprintf(text::kSelectedFiles, int32_t(files)) +
         QString::asprintf(text::kSelectedFolders, int32_t(folders));
}

CMainFrame::CMainFrame() : QWidget(nullptr) {
  // Views and boxes that set no font of their own take the pages' family.
  QApplication::setFont(ProgramFont());
  setWindowTitle(text::kAppTitle);
  setWindowIcon(AppIcon());
  // 900 x 550 to start with and at the least; it may grow and be maximised, and the pages take the room.
  setMinimumSize(kWidth, kHeight);
  resize(kWidth, kHeight);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  m_pPageHost = new NIMB_CPlatForm(this);
  m_pTopBar = new NIMB_CPersistCmd(this);
  m_pStatusBar = new NIMB_CStatusBar(this);
  // The three children exist only from here on, so the first layout is done by hand. The handler
  // ignores its event, which makes the null pointer acceptable.
  resizeEvent(nullptr);
  // A drive that arrives or goes away refreshes the drive page.
  auto* watcher = new ui::CDeviceChangeWatcher(this);
  connect(watcher, &ui::CDeviceChangeWatcher::devicesChanged, this, [this] { SendMessage(this, WM_DRIVES_CHANGED); });
  SendMessage(m_pPageHost, WM_SHOW_PAGE, kPageHome);
}

CMainFrame::~CMainFrame() = default;

intptr_t CMainFrame::OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_SCAN_PERCENT:
    case WM_FRAME_RELAY_1725:
    case WM_FRAME_RELAY_1726:
    case WM_FRAME_RELAY_1727:
      return SendMessage(m_pPageHost, message, wParam, lParam);
    case WM_SET_STATUS_TEXT:
    case WM_SET_STATUS_TEXT2:
      return SendMessage(m_pStatusBar, message, wParam, lParam);
    case WM_UPDATE_SUMMARY:
      UpdateSummary();
      return 1;
    case WM_SAVE_SCAN_INFO:
      RunSaveScanInfoCommand(this);
      return 1;
    case WM_CLOSE_NOW:
      m_bCloseApproved = true;
      // If the approval arrives while closeEvent is still asking, that closeEvent sees the flag
      // and accepts by itself. Otherwise close() starts a new closeEvent, which finds the approval
      // and accepts without asking.
      if (!m_bInCloseRequest) close();
      return 1;
    case WM_DRIVES_CHANGED:
      return SendMessage(m_pPageHost, message, wParam, lParam);
    default:
      return 0;
  }
}

void CMainFrame::UpdateSummary() {
  // The totals are read only when WM_UPDATE_SUMMARY arrives, so code that changes them has to send
  // it for the status bar to follow.
  const ResultTotals& t = g_ResultTotals;
  SendText(m_pStatusBar, WM_SET_STATUS_TEXT, RecoveredSummaryText(t.m_nAllBytes, t.m_nAllFiles, t.m_nAllFolders));
  SendText(m_pStatusBar, WM_SET_STATUS_TEXT2,
           SelectedSummaryText(t.m_nMarkedBytes, t.m_nMarkedFiles, t.m_nMarkedFolders));
}

// Without WM_CLOSE_NOW the event is ignored and the window stays open. A further close event that
// arrives during the query is ignored too, so the page is not asked twice at once.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!m_bCloseApproved && !m_bInCloseRequest) {
    m_bInCloseRequest = true;
    SendMessage(m_pPageHost, WM_QUERY_CLOSE);
    m_bInCloseRequest = false;
  }
  if (m_bCloseApproved) {
    event->accept();
  } else {
    event->ignore();
  }
}

void CMainFrame::resizeEvent(QResizeEvent*) {
  const int cx = width();
  const int cy = height();
  m_pTopBar->setGeometry(0, 0, cx, 30);
  // The 56 is the top bar's 30 plus the status bar's 26. At 550 high the page host gets 494, from
  // 30 to 524, where the status bar begins.
  m_pPageHost->setGeometry(0, 30, cx, cy - 56);
  m_pStatusBar->setGeometry(0, cy - 26, cx, 26);
}

}  // namespace kovra
