// One instance per user: a second start while the program runs shows the warning and ends before any window
// is made; once the running one has gone (even killed, leaving its lock file), the program starts again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <vector>

#include "tests/ui/UiTestSupport.h"
#include "ui/shell/Kovra.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/Texts.h"

namespace kovra::test {
namespace {

TEST(SingleInstance, SecondStartWarnsAndEndsUntilTheFirstHasGone) {
  std::vector<MessageBoxRequest> boxes;
  SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return QMessageBox::Ok;
  });
  const QString lockFile = CInstanceLock().Path();
  ASSERT_EQ(QFileInfo(lockFile).absolutePath(),
            QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).absolutePath());

  // The first instance: the real program, sharing this test's runtime folder.
  QProcess first;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  first.setProcessEnvironment(env);
  first.start(QStringLiteral(KOVRA_BINARY_DIR "/bin/kovrarecovery"), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  // The lock is taken once its owner is written into the file.
  ASSERT_TRUE(PumpUntil([&] { return QFileInfo(lockFile).size() > 0; }, 20000))
      << "the first instance took no lock: " << first.readAllStandardError().toStdString();

  {
    CKovra second;
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(second.MainFrame(), nullptr) << "no window before the check";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_strText, "An Instance of this application is already running.");
    EXPECT_EQ(boxes[0].m_strTitle, "Warning");
    EXPECT_EQ(boxes[0].m_nIcon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].m_pParent, nullptr);
  }
  EXPECT_EQ(first.state(), QProcess::Running) << "the running instance is left alone";

  // Killed, the first leaves its lock file behind; a new start takes it over.
  first.kill();
  first.waitForFinished(10000);
  boxes.clear();
  {
    CKovra again;
    EXPECT_TRUE(again.InitInstance());
    EXPECT_NE(again.MainFrame(), nullptr);
    EXPECT_TRUE(boxes.empty());
  }
  PumpUntil([] { return false; }, 50);
  ReleaseProcessObjects();
  SetMessageBoxHandler({});
}

}  // namespace
}  // namespace kovra::test
