/*
 * Shows the progress of a running scan and lets the user cancel it. Showing the page starts a
 * one-second timer and the host's scan runner; progress then arrives as messages, either as counts
 * read from the shared ScanState or as a percentage in wParam. Both kinds feed NoteProgress, whose
 * figures the timer uses to estimate the time left. Cancelling only sets a state in ScanState.
 * Once the page is being destroyed, m_bDestroyed keeps an open cancel question from restarting the
 * timer or cancelling anything.
 */
#include "ui/pages/ScanWnd.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>

#include "ui/shell/AppState.h"
#include "ui/look/Theme.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/PageHost.h"
#include "ui/commands/ScanRunner.h"
#include "ui/shell/Texts.h"
#include "ui/widgets/KovraButton.h"
#include "ui/widgets/Static.h"

namespace kovra {
namespace {

// Indexes into m_pLabels, in control-id order 403..410.
enum { kCompleted, kPercent, kStarted, kStartTime, kElapsed, kElapsedTime, kType, kMethod };
const QColor kLabelColour(9, 62, 76);

}  // namespace

// Negative times, as after the clock was set back, count as zero. Hours are not wrapped at 24:
// 3725 seconds give 1, 2 and 5.
QString ElapsedText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return QString::asprintf(text::kElapsedFormat, int(seconds / 3600), int((seconds / 60) % 60), int(seconds % 60));
}

// Rounds down, so 999 of 1000 is 99 and 100 appears only when everything is done. A zero total
// gives 0, and a count beyond the total is held at 100. Working in double avoids overflow for
// large counts.
int ProgressPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  const double p = double(done) / double(total) * 100.0;
  return p >= 100.0 ? 100 : int(p);
}

NIMB_CScanWnd::NIMB_CScanWnd(NIMB_CPlatForm* host, QWidget* parent)
    : NIMB_CPage(host, parent), m_nStartTime(QDateTime::currentSecsSinceEpoch()) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);

  m_pCancel = host->AddPageButton(text::kCancel, 401, [host] { host->OnCancel(); });

  m_pProgress = new QProgressBar(this);
  m_pProgress->setRange(0, 100);
  m_pProgress->setValue(0);
  m_pProgress->setTextVisible(false);
  m_pProgress->setStyleSheet(
      "QProgressBar { border: 1px solid rgb(160, 200, 208); background: rgb(241, 245, 251); }"
      "QProgressBar::chunk { background: rgb(37, 192, 219); }");

  // The order must match the enum above, because entry i becomes m_pLabels[i] and the rest of the
  // page finds its labels by those indexes.
  const struct {
    const char* m_pszText;
    int m_nId;
    bool m_bRight;
    bool m_bBold;
  } labels[8] = {{text::kCompleted, 403, false, true},    {text::kZeroPercent, 404, true, true},
                 {text::kStartedAt, 405, false, true},    {"", 406, true, false},
                 {text::kElapsedTime, 407, false, true},  {"", 408, true, false},
                 {text::kRecoveryType, 409, false, true}, {"", 410, true, false}};
  for (int i = 0; i < 8; ++i) {
    auto* label = new NIMB_CStatic(labels[i].m_pszText, labels[i].m_nId, this);
    label->SetLabelFont(CalibriFont(20, labels[i].m_bBold ? QFont::Bold : QFont::Normal));
    label->SetTextColour(kLabelColour);
    label->SetBackground(QColor());
    label->SetTextFlags(Qt::AlignVCenter | (labels[i].m_bRight ? Qt::AlignRight : Qt::AlignLeft));
    m_pLabels[i] = label;
  }
  // Fills a caption and value pair: index 0 is the bold caption on the left, index 1 the value on
  // the right, which starts empty.
  auto pair = [this](NIMB_CStatic* (&labels)[2], const char* caption) {
    for (int i = 0; i < 2; ++i) {
      labels[i] = new NIMB_CStatic(i ? QString() : QString::fromUtf8(caption), 0, this);
      labels[i]->SetLabelFont(CalibriFont(20, i ? QFont::Normal : QFont::Bold));
      labels[i]->SetTextColour(kLabelColour);
      labels[i]->SetBackground(QColor());
      labels[i]->SetTextFlags(Qt::AlignVCenter | (i ? Qt::AlignRight : Qt::AlignLeft));
    }
  };
  pair(m_pFound, text::kFilesFound);
  pair(m_pTimeLeft, text::kTimeLeft);
  m_pFound[1]->setText(QStringLiteral("0"));
  m_pTimeLeft[1]->setText(QString::fromUtf8(text::kEstimating));
  m_pLabels[kMethod]->setText(host->MethodName());
  m_pLabels[kStartTime]->setText(QDateTime::fromSecsSinceEpoch(m_nStartTime).toString("HH:mm:ss"));
  m_pLabels[kElapsedTime]->setText(ElapsedText(0));

  m_timer.setInterval(1000);
  // The timer is only prepared here; OnShowPage starts it. Elapsed and remaining time thus move on
  // between progress messages.
  connect(&m_timer, &QTimer::timeout, this, [this] {
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    ShowElapsed(now);
    ShowTimeLeft(now);
  });
}

void NIMB_CScanWnd::OnShowPage() {
  m_timer.start();
  Host()->SetStatusTexts(text::kScanWait, {});
  // Set before the runner starts; set afterwards, it could overwrite a state that the run had
  // already changed.
  EnsureScanState().m_nState = kStateScanning;
  Host()->ScanRunner()->Start(Host()->MethodFlag() ? RecoveryMethod::Lost : RecoveryMethod::Deleted, this);
}

void NIMB_CScanWnd::OnDestroyPage() {
  m_bDestroyed = true;
  m_timer.stop();
}

intptr_t NIMB_CScanWnd::OnMessage(uint32_t message, intptr_t wParam, intptr_t) {
  switch (message) {
    case WM_SCAN_PROGRESS: {
      const ScanState& state = EnsureScanState();
      const uint64_t done = state.m_nProgressDone.load(), total = state.m_nProgressTotal.load();
      const int p = ProgressPercent(done, total);
      // The bar and percentage are redrawn only when the whole number changes. NoteProgress runs
      // every time, since the fraction and the number of files found can move within one percent.
      if (p != m_nLastPercent) ShowPercent(p);
      NoteProgress(total ? std::min(1.0, double(done) / double(total)) : 0.0);
      return 1;
    }
    case WM_SCAN_PERCENT: {
      int p = int(wParam);
      NoteProgress(std::clamp(p, 0, 100) / 100.0);
      if (p == m_nLastPercent) return 1;
      // A report of 100 or more is displayed as 90, while NoteProgress above has already taken it
      // as the full fraction 1.0.
      if (p >= 100) p = 90;
      ShowPercent(p);
      return 1;
    }
    case WM_CANCEL_SCAN:
      AskCancel();
      return 1;
    case WM_QUERY_CLOSE:
      // Closing is refused while the scan runs.
      KovraMessageBox(window(), text::kCloseDuringScan, text::kInformationTitle, QMessageBox::Information);
      return 1;
    default:
      return 0;
  }
}

void NIMB_CScanWnd::ShowPercent(int percent) {
  m_nLastPercent = percent;
  m_pProgress->setValue(std::clamp(percent, 0, 100));
  m_pLabels[kPercent]->setText(QString::asprintf(text::kPercentFormat, percent));
}

// The scan is paused while the question is open, but messages are still handled, so the page may
// be destroyed meanwhile; hence the m_bDestroyed tests after the answer. The elapsed time includes
// the pause, as it is computed from the start time.
void NIMB_CScanWnd::AskCancel() {
  ScanState& state = EnsureScanState();
  state.Pause();
  m_timer.stop();
  // Enter keeps the scan going: a scan may have run for hours.
  const auto answer = KovraMessageBox(window(), text::kAskCancelScan, text::kAttentionTitle, QMessageBox::Question,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (!m_bDestroyed) m_timer.start();
  // Done for either answer and before the cancel request is set, so that a scan to be cancelled is
  // not left paused.
  state.Resume();
  // The scan may have ended while the question was open; then there is nothing left to cancel.
  if (answer == QMessageBox::Yes && !m_bDestroyed && Host()->ScanRunner()->IsRunning())
    state.m_nState = kStateCancelRequested;
}

void NIMB_CScanWnd::NoteProgress(double fraction) {
  m_dFraction = fraction;
  // A negative value means no report has come yet. The first report becomes the base of the
  // estimate, so time spent before it is not counted.
  if (m_dFirstFraction < 0) {
    m_dFirstFraction = fraction;
    m_nFirstReport = QDateTime::currentSecsSinceEpoch();
  }
  // Relaxed order is enough, because the number is only displayed and no other data is read on the
  // strength of it.
  m_pFound[1]->setText(QLocale().toString(qulonglong(EnsureScanState().m_nFound.load(std::memory_order_relaxed))));
}

void NIMB_CScanWnd::ShowTimeLeft(int64_t now) {
  const double left =
      m_dFirstFraction < 0 ? -1 : EstimateSecondsLeft(m_dFirstFraction, m_dFraction, double(now - m_nFirstReport));
  // A negative estimate means none is available yet. Adding 0.5 rounds to the nearest second: 89.6
  // becomes 90, shown as 1 minute 30 seconds.
  m_pTimeLeft[1]->setText(left < 0 ? QString::fromUtf8(text::kEstimating) : ElapsedText(int64_t(left + 0.5)));
}

QString NIMB_CScanWnd::FoundText() const { return m_pFound[1]->text(); }
QString NIMB_CScanWnd::TimeLeftText() const { return m_pTimeLeft[1]->text(); }

void NIMB_CScanWnd::ShowElapsed(int64_t now) { m_pLabels[kElapsedTime]->setText(ElapsedText(now - m_nStartTime)); }

QString NIMB_CScanWnd::PercentText() const { return m_pLabels[kPercent]->text(); }
QString NIMB_CScanWnd::ElapsedTextShown() const { return m_pLabels[kElapsedTime]->text(); }
QString NIMB_CScanWnd::MethodText() const { return m_pLabels[kMethod]->text(); }
QString NIMB_CScanWnd::StartText() const { return m_pLabels[kStartTime]->text(); }

void NIMB_CScanWnd::resizeEvent(QResizeEvent*) {
  SendMessage(Host(), WM_LAYOUT_BUTTONS);
  const int cx = width();
  const int cy = height();
  // The bar is centred on the middle of the page, and the text rows are placed from there in steps
  // of cy / 10. With cy = 400 the bar covers 190 to 210, the percentage row starts at 160, the
  // start time at 240 and the time left at 360, ending at 386.
  m_pProgress->setGeometry(50, cy / 2 - cy / 40, cx - 100, cy / 20);
  m_pLabels[kCompleted]->setGeometry(50, cy / 2 - cy / 10, 100, cy / 15);
  m_pLabels[kPercent]->setGeometry(150, cy / 2 - cy / 10, cx - 200, cy / 15);
  m_pLabels[kStarted]->setGeometry(50, cy / 2 + cy / 10, 250, cy / 15);
  m_pLabels[kStartTime]->setGeometry(300, cy / 2 + cy / 10, cx - 350, cy / 15);
  m_pLabels[kElapsed]->setGeometry(50, cy / 2 + cy / 5, 250, cy / 15);
  m_pLabels[kElapsedTime]->setGeometry(300, cy / 2 + cy / 5, cx - 350, cy / 15);
  // Below the lines above, one step of cy / 10 each.
  m_pFound[0]->setGeometry(50, cy / 2 + 3 * cy / 10, 250, cy / 15);
  m_pFound[1]->setGeometry(300, cy / 2 + 3 * cy / 10, cx - 350, cy / 15);
  m_pTimeLeft[0]->setGeometry(50, cy / 2 + 2 * cy / 5, 250, cy / 15);
  m_pTimeLeft[1]->setGeometry(300, cy / 2 + 2 * cy / 5, cx - 350, cy / 15);
  // Wider than the 80 pixels first planned: "Recovery Type:" does not fit 80 pixels in the fonts we ship.
  m_pLabels[kType]->setGeometry(50, cy / 6, 250, cy / 15);
  m_pLabels[kMethod]->setGeometry(300, cy / 6, cx - 350, cy / 15);
}

void NIMB_CScanCmdWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), look::kTeal);
  painter.setPen(Qt::white);
  painter.setFont(GuiFont(18));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text::kScanningForData);
}

}  // namespace kovra
