#pragma once
// NIMB_TreePreparingDlg: a modal "Please  wait..." dialog that runs one job on a worker thread and closes
// itself when the job has ended. The user cannot close it: it has no close button and ignores Escape.
//
// The job runs off the user interface thread and must not touch widgets; it may set the dialog's text
// through SetText (queued to the user interface thread). The dialog shows only when the job takes longer
// than kShowAfterMs; until then the user's input waits. Exec returns 1 when the job returned true, 2 when
// it returned false or threw. The worker is joined before Exec returns.
#include <functional>

#include <QDialog>

class QEventLoop;
class QLabel;
class QProgressBar;

namespace kovra {

class NIMB_TreePreparingDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kShowAfterMs = 300;
  explicit NIMB_TreePreparingDlg(QWidget* parent = nullptr);

  int Exec(std::function<bool(NIMB_TreePreparingDlg&)> job);
  // Callable from the job's thread.
  void SetText(const QString& text);

 protected:
  void reject() override {}
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* m_pText;
  QProgressBar* m_pProgress;
  bool m_bDone = false;
  QEventLoop* m_pQuickLoop = nullptr;
};

}  // namespace kovra
