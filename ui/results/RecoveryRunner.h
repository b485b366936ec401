#pragma once
// Recovery of the marked items (Next on the result page): the user picks a destination folder; a folder on
// the medium being recovered is refused; every marked node is written with WriteResultItem in tree order
// (a folder before its children, the children into the folder just created, folders on the way to a
// marked item created too) on a worker thread, while a progress dialog shows the bytes written out of the
// bytes marked and its Cancel sets the state word; at the end a summary lists what was written and every
// item that failed, with its reason, and offers to open the folder.
//
// The user interface thread waits in the progress dialog's modal loop and touches neither the tree nor the
// drive until the worker has ended.
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "recovery/RecoverTree.h"

class QWidget;

namespace kovra {

struct RecoveryFailure {
  QString m_strPath;    // the item's path in the tree
  QString m_strReason;  // one sentence
};

struct RecoveryReport {
  enum class Outcome { NothingMarked, NoFolderChosen, Refused, Finished };
  Outcome m_nOutcome = Outcome::NothingMarked;
  QString m_strFolder;
  RecoverSummary m_summary;
  std::vector<RecoveryFailure> m_failures;  // items not written completely: skipped, incomplete, interrupted, failed
  QString m_strAbort;                       // why the recovery stopped early (full disk, write error, source lost)
};

// What the summary dialog shows.
struct RecoverySummaryText {
  QString m_strText;     // the headline
  QString m_strDetails;  // one line per failure
  bool m_bProblems = false;
};
RecoverySummaryText DescribeRecovery(const RecoveryReport& report);

struct RecoveryHooks {
  // Asks for the destination folder; empty when the user cancels. Default: the desktop's folder dialog.
  std::function<QString(QWidget* parent)> m_fnChooseFolder;
  // Would writing into `folder` write onto the medium named `source`? Default: the platform's output guard.
  std::function<bool(const std::string& folder, const std::u16string& source)> m_fnLiesOnSource;
  // Shows the summary; true when the user asked to open the folder. Default: a message box with
  // "Open folder".
  std::function<bool(QWidget* parent, const RecoverySummaryText& summary)> m_fnShowSummary;
  // Opens the folder in the file manager. Default: QDesktopServices.
  std::function<void(const QString& folder)> m_fnOpenFolder;
};

// Runs the whole command for the marks below `root`, reading from `drive`.
RecoveryReport RecoverMarkedItems(QWidget* parent, const ResultNode& root, NIMB_CDiskDrive& drive,
                                  const RecoveryHooks& hooks = {});

}  // namespace kovra
