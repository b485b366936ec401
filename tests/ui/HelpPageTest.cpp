// Help: the program's own page opens in the desktop's browser; when it cannot be shown the user is told why.
#include <gtest/gtest.h>

#include "ui/PersistCmd.h"
#include "ui/Texts.h"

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

}  // namespace
}  // namespace kovra::test
