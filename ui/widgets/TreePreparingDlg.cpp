/*
 * Waits for a job on another thread while the user interface keeps painting. Exec starts the
 * worker and runs a short event loop, then the modal dialog if the job is still going. The worker
 * reports its end by a queued call, so m_bDone and m_pQuickLoop are touched on the user interface
 * thread alone.
 */
#include "ui/widgets/TreePreparingDlg.h"

#include <atomic>
#include <thread>

#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kovra {

NIMB_TreePreparingDlg::NIMB_TreePreparingDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("Kovra"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  m_pText = new QLabel(this);
  m_pProgress = new QProgressBar(this);
  m_pProgress->setRange(0, 0);  // marquee
  m_pProgress->setTextVisible(false);
  layout->addWidget(m_pText);
  layout->addWidget(m_pProgress);
  setMinimumWidth(300);
}

void NIMB_TreePreparingDlg::SetText(const QString& text) {
  QMetaObject::invokeMethod(m_pText, [label = m_pText, text] { label->setText(text); }, Qt::QueuedConnection);
}

void NIMB_TreePreparingDlg::closeEvent(QCloseEvent* event) {
  if (!m_bDone) event->ignore();
}

int NIMB_TreePreparingDlg::Exec(std::function<bool(NIMB_TreePreparingDlg&)> job) {
  m_bDone = false;
  std::atomic<int> result{2};
  QEventLoop quick;
  std::thread worker([this, &job, &result] {
    int r = 2;
    // An exception leaving the thread's function would end the program.
    try {
      r = job(*this) ? 1 : 2;
    } catch (...) {
      r = 2;
    }
    result = r;
    QMetaObject::invokeMethod(
        this, [this, r] {
          // Set before done(), because closeEvent refuses to close until then.
          m_bDone = true;
          if (m_pQuickLoop) m_pQuickLoop->quit();
          if (isVisible()) done(r);
        },
        Qt::QueuedConnection);
  });
  // A short job ends before the dialog would show: no flash. The user's input waits meanwhile.
  m_pQuickLoop = &quick;
  // The timer or the queued call ends this loop, whichever comes first. The call cannot run before
  // the loop does, so it finds m_pQuickLoop set.
  QTimer::singleShot(kShowAfterMs, &quick, &QEventLoop::quit);
  quick.exec(QEventLoop::ExcludeUserInputEvents);
  m_pQuickLoop = nullptr;
  if (!m_bDone) exec();
  // The worker holds job and result by reference, so it must end before they go out of scope.
  worker.join();
  m_bDone = true;
  return result;
}

}  // namespace kovra
