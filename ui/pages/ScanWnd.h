#pragma once
// The scan page: the recovery method, a progress bar with its percentage, the start and elapsed times,
// below them the files found so far and the time left, and Cancel on the page host. Showing the page starts the scan worker; the worker's end makes the page
// host show the results.
#include <QTimer>

#include "ui/shell/Page.h"

class QProgressBar;

namespace kovra {

class CKovraButton;
class NIMB_CStatic;

// "%.2d:%.2d:%.2d" of hours (not wrapped at 24), minutes and seconds.
QString ElapsedText(int64_t seconds);
// The percentage of done in total, truncated; 0 when total is 0; at most 100.
int ProgressPercent(uint64_t done, uint64_t total);

class NIMB_CScanWnd : public NIMB_CPage {
  Q_OBJECT
 public:
  static constexpr int kTimerId = 412;

  NIMB_CScanWnd(NIMB_CPlatForm* host, QWidget* parent);
  PageKind Kind() const override { return PageKind::Scan; }
  void OnShowPage() override;
  void OnDestroyPage() override;
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;

  int LastPercent() const { return m_nLastPercent; }
  QString PercentText() const;
  QString ElapsedTextShown() const;
  QString MethodText() const;
  QString StartText() const;
  // "Files Found:" with the files found so far, and "Time Left:" once it can be estimated.
  QString FoundText() const;
  QString TimeLeftText() const;
  bool TimerActive() const { return m_timer.isActive(); }
  // Shows the elapsed time as of `now` (seconds since the epoch).
  void ShowElapsed(int64_t now);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPercent(int percent);
  // Takes the progress `fraction` and the files found so far; the estimate follows on the timer.
  void NoteProgress(double fraction);
  void ShowTimeLeft(int64_t now);
  void AskCancel();

  QProgressBar* m_pProgress;
  NIMB_CStatic* m_pLabels[8];
  NIMB_CStatic* m_pFound[2];     // "Files Found:" and the count
  NIMB_CStatic* m_pTimeLeft[2];  // "Time Left:" and the estimate
  double m_dFraction = 0;        // how far the scan is, 0..1
  double m_dFirstFraction = -1;  // where it stood at its first report
  int64_t m_nFirstReport = 0;    // when that was (seconds since the epoch)
  CKovraButton* m_pCancel;
  QTimer m_timer;
  int64_t m_nStartTime;
  int m_nLastPercent = 0;
  bool m_bDestroyed = false;
};

class NIMB_CScanCmdWnd : public NIMB_CCommandStrip {
  Q_OBJECT
 public:
  using NIMB_CCommandStrip::NIMB_CCommandStrip;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kovra
