// Help: the program's own page opens in the desktop's browser; when it cannot be shown the user is told why.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "ui/shell/PersistCmd.h"
#include "ui/shell/Texts.h"

namespace kovra::test {
namespace {

TEST(HelpPage, OpensThePageOrSaysWhyItCouldNot) {
  const QString page = HelpPagePath();
  ASSERT_FALSE(page.isEmpty()) << "the build puts help/index.html next to the programs";
  QUrl opened;
  EXPECT_EQ(OpenHelpPage([&](const QUrl& url) { opened = url; return true; }), QString());
  EXPECT_EQ(opened.toLocalFile(), page);
  // No browser: the page is there, so the message names it instead of calling it missing.
  const QString failure = OpenHelpPage([](const QUrl&) { return false; });
  EXPECT_NE(failure, QString::fromUtf8(text::kHelpMissing));
  EXPECT_TRUE(failure.contains(page)) << failure.toStdString();
}

// The desktop's opener program decides whether the page was shown: one that fails (no browser) is a
// failure, one that ends well or is still busy with the browser it started is a success.
TEST(HelpPage, TheOpenersFailureIsNoticed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto script = [&](const QString& name, const QByteArray& body) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    return file.fileName();
  };
  const QUrl page = QUrl::fromLocalFile(dir.filePath("index.html"));
  EXPECT_FALSE(OpenWithDesktop(page, script("nobrowser", "exit 3")));
  EXPECT_TRUE(OpenWithDesktop(page, script("opened", "exit 0")));
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(OpenWithDesktop(page, script("browser", "sleep 3"), 300)) << "busy showing the page";
  EXPECT_LT(timer.elapsed(), 2500);
}

}  // namespace
}  // namespace kovra::test
