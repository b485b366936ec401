/*
 * Takes one recovery from the folder question to the summary. RecoverMarkedItems collects the
 * marks and checks the destination, then a worker thread writes the items while the GUI thread
 * stays in the progress dialog's event loop. The two sides share one ScanState: the request given
 * to the worker's job points at it, and the dialog polls its counters and puts the cancel request
 * into its state word. The worker fills the report, which the GUI thread reads only after join().
 * DescribeRecovery then turns it into text without showing anything itself.
 */
#include "ui/results/RecoveryRunner.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/ScanState.h"
#include "platform/DeviceAccess.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/Texts.h"
#include "ui/models/ResultFormat.h"

namespace kovra {
namespace {

QString BytesText(uint64_t bytes) { return SizeText(bytes); }

// The modal progress dialog: bytes written out of bytes marked, and Cancel.
class CRecoveryProgressDlg : public QDialog {
 public:
  // The title hint alone leaves the window without a close button, so Cancel and Escape are what
  // interrupts, and both arrive in reject().
  CRecoveryProgressDlg(QWidget* parent, ScanState& state)
      : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_state(state) {
    setWindowTitle(QString::fromUtf8(text::kRecoveringTitle));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_pText = new QLabel(this);
    m_pBar = new QProgressBar(this);
    // The bar counts thousandths because QProgressBar takes int, which byte totals can exceed.
    m_pBar->setRange(0, 1000);
    m_pCancel = new QPushButton(QString::fromUtf8(text::kCancel), this);
    layout->addWidget(m_pText);
    layout->addWidget(m_pBar);
    layout->addWidget(m_pCancel, 0, Qt::AlignRight);
    setMinimumWidth(380);
    connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { Update(); });
    // The dialog polls ten times a second, so the worker never has to touch a widget to show
    // progress.
    timer->start(100);
    Update();
  }

  // Must run on the GUI thread. This is the only place that closes the dialog, also after a
  // cancel.
  void Finish() {
    m_bFinished = true;
    Update();
    accept();
  }

 protected:
  // Does not call QDialog::reject(), so the dialog stays open until the worker reports its end
  // through Finish(). Closing it here would leave the GUI thread blocked in join(), with a frozen
  // window, until the worker had stopped.
  void reject() override {
    if (m_bFinished) return;
    // Cooperative: the worker sees the request before its next piece and stops.
    m_state.m_nState = kStateCancelRequested;
    m_pCancel->setEnabled(false);
    m_pText->setText(QString::fromUtf8(text::kRecoveryCancelling));
  }

 private:
  void Update() {
    const uint64_t done = m_state.m_nProgressDone, total = m_state.m_nProgressTotal;
    // A total of 0 shows an empty bar instead of dividing by zero, and done is capped at the
    // total. With 300 of 1200 bytes the value is 300 * 1000 / 1200 = 250, a quarter of the bar.
    m_pBar->setValue(total ? int(std::min<uint64_t>(done, total) * 1000 / total) : 0);
    // Once cancelling has begun the text is left alone; otherwise the next tick would replace the
    // cancelling message.
    if (m_state.m_nState != kStateCancelRequested && m_state.m_nState != kStateStopped)
      m_pText->setText(QString::fromUtf8(text::kRecoveryProgress).arg(BytesText(done), BytesText(total)));
  }

  ScanState& m_state;
  QLabel* m_pText;
  QProgressBar* m_pBar;
  QPushButton* m_pCancel;
  bool m_bFinished = false;
};

QString ChooseFolderWithDialog(QWidget* parent) {
  return QFileDialog::getExistingDirectory(parent, QString::fromUtf8(text::kChooseRecoveryFolder),
                                           QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

// True only when the added button was clicked; OK or Escape gives false. The box owns the button,
// so the comparison has to happen while the box still exists.
bool ShowSummaryBox(QWidget* parent, const RecoverySummaryText& summary) {
  QMessageBox box(summary.m_bProblems ? QMessageBox::Warning : QMessageBox::Information,
                  QString::fromUtf8(text::kRecoveryDoneTitle), summary.m_strText, QMessageBox::Ok, parent);
  if (!summary.m_strDetails.isEmpty()) box.setDetailedText(summary.m_strDetails);
  QPushButton* open = box.addButton(QString::fromUtf8(text::kOpenFolder), QMessageBox::ActionRole);
  box.exec();
  return box.clickedButton() == open;
}

}  // namespace

RecoverySummaryText DescribeRecovery(const RecoveryReport& report) {
  RecoverySummaryText out;
  const RecoverSummary& s = report.m_summary;
  out.m_strText = QString::fromUtf8(text::kRecoverySummary)
                      .arg(s.m_nFiles)
                      .arg(BytesText(s.m_nBytes))
                      .arg(s.m_nFolders)
                      .arg(report.m_strFolder);
  if (s.Interrupted()) out.m_strText += u' ' + QString::fromUtf8(text::kRecoveryCancelled);
  if (!report.m_strAbort.isEmpty())
    out.m_strText += u' ' + QString::fromUtf8(text::kRecoveryStopped).arg(report.m_strAbort);
  // Both kinds count as overwritten: with 2 full and 3 partial ones the sentence gets 5, 2 and 3.
  if (const uint64_t overwritten = s.m_nOverwritten + s.m_nPartlyOverwritten)
    out.m_strText += u' ' + QString::fromUtf8(text::kRecoveryOverwritten)
                                .arg(overwritten)
                                .arg(s.m_nOverwritten)
                                .arg(s.m_nPartlyOverwritten);
  if (s.m_nIncomplete) {
    const QString last = QString::fromStdU16String(s.m_lastPartial.u16string());
    out.m_strText += u' ' + (s.m_nIncomplete == 1 ? QString::fromUtf8(text::kRecoveryIncompleteOne).arg(last)
                                                  : QString::fromUtf8(text::kRecoveryIncompleteMany)
                                                        .arg(s.m_nIncomplete)
                                                        .arg(last));
  }
  if (!report.m_failures.empty())
    out.m_strText += u' ' + QString::fromUtf8(text::kRecoveryFailures).arg(report.m_failures.size());
  // The details name each failure, up to a length a message box can still show.
  constexpr size_t kMaxListed = 500;
  // With 620 failures the details list the first 500 and the closing line gets 120, while the
  // headline still counts all 620.
  for (size_t i = 0; i < report.m_failures.size() && i < kMaxListed; ++i)
    out.m_strDetails += report.m_failures[i].m_strPath + ": " + report.m_failures[i].m_strReason + u'\n';
  if (report.m_failures.size() > kMaxListed)
    out.m_strDetails += QString::fromUtf8(text::kRecoveryMoreFailures).arg(report.m_failures.size() - kMaxListed);
  // Decides between the warning and the information icon. Overwritten items count as problems even
  // when every file was written, and a cancelled recovery counts because its stop is not Done.
  out.m_bProblems = s.m_nStop != RecoveryStop::Done || s.m_nIncomplete || s.m_nOverwritten || s.m_nPartlyOverwritten ||
                    !report.m_strAbort.isEmpty() || !report.m_failures.empty();
  return out;
}

RecoveryReport RecoverMarkedItems(QWidget* parent, const ResultNode& root, NIMB_CDiskDrive& drive,
                                  const RecoveryHooks& hooks) {
  RecoveryReport report;
  const RecoverSelection selection = SelectMarked(root);
  // The report still has its default outcome, NothingMarked, so the caller can tell this from a
  // cancelled folder choice.
  if (selection.m_wanted.empty()) return report;

  const QString folder = hooks.m_fnChooseFolder ? hooks.m_fnChooseFolder(parent) : ChooseFolderWithDialog(parent);
  if (folder.isEmpty()) {
    report.m_nOutcome = RecoveryReport::Outcome::NoFolderChosen;
    return report;
  }
  report.m_strFolder = folder;
  const std::string folderPath = folder.toStdString();
  // This check has to come before create_directories, or a refused folder could already have been
  // created on the medium being recovered.
  const bool onSource = hooks.m_fnLiesOnSource ? hooks.m_fnLiesOnSource(folderPath, drive.m_strDeviceName)
                                               : platform::FolderLiesOnSource(folderPath, drive.m_strDeviceName);
  if (onSource) {
    report.m_nOutcome = RecoveryReport::Outcome::Refused;
    KovraMessageBox(parent, QString::fromUtf8(text::kRecoveryOnSource).arg(folder),
                    QString::fromUtf8(text::kWarningTitle), QMessageBox::Warning);
    return report;
  }
  std::error_code ec;
  std::filesystem::create_directories(folderPath, ec);
  // The verdict rests on this test and not on the creation's error code: an existing folder
  // passes, while a plain file of that name is refused.
  if (!std::filesystem::is_directory(folderPath, ec)) {
    report.m_nOutcome = RecoveryReport::Outcome::Refused;
    KovraMessageBox(parent, QString::fromUtf8(text::kRecoveryNoFolder).arg(folder),
                    QString::fromUtf8(text::kErrorTitle), QMessageBox::Critical);
    return report;
  }

  // Finished means that the worker was started. A cancelled or aborted recovery has this outcome
  // too; m_summary.m_nStop and m_strAbort tell them apart.
  report.m_nOutcome = RecoveryReport::Outcome::Finished;
  ScanState state;
  state.m_nState = kStateScanning;
  // Set before the dialog is built, because its constructor already calls Update() and reads the
  // total.
  state.m_nProgressTotal = selection.m_nBytes;
  CRecoveryProgressDlg dialog(parent, state);
  // The lambda holds references to locals of this function, so no path may leave the function
  // between here and join().
  std::thread worker([&] {
    RecoverRequest request;
    request.m_pSelection = &selection;
    request.m_progress.m_pState = &state;
    // Called with item results; any status other than Written becomes a failure line with the
    // item's tree path and message.
    request.m_fnOnItem = [&report](const RecoverItemReport& item) {
      const WriteOutcome& o = item.m_outcome;
      if (o.m_nStatus != WriteStatus::Written)
        report.m_failures.push_back({QString::fromStdU16String(item.m_strTreePath),
                                     QString::fromStdString(o.m_strMessage)});
    };
    // Every stop comes back with what was written until then.
    report.m_summary = RecoverResultTree(root, folderPath, drive, request);
    // An interruption sets no abort text, since DescribeRecovery has a separate sentence for it.
    // Other early stops pass on their message.
    const RecoveryStop stop = report.m_summary.m_nStop;
    if (stop != RecoveryStop::Done && stop != RecoveryStop::Interrupted)
      report.m_strAbort = QString::fromStdString(report.m_summary.m_strStopMessage);
    // Queued, because the dialog belongs to the GUI thread. If the worker is done before exec()
    // has started, the call waits in the event queue and closes the dialog as soon as the loop
    // runs.
    QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.Finish(); }, Qt::QueuedConnection);
  });
  dialog.exec();
  // Finish() may have run while the lambda was still returning; after the join the report is
  // complete and can be read without a lock.
  worker.join();
  const RecoverySummaryText summary = DescribeRecovery(report);
  const bool open = hooks.m_fnShowSummary ? hooks.m_fnShowSummary(parent, summary) : ShowSummaryBox(parent, summary);
  if (open) {
    if (hooks.m_fnOpenFolder) hooks.m_fnOpenFolder(folder);
    else QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  }
  return report;
}

}  // namespace kovra
