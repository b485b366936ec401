#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <iterator>
#include <vector>

#include "tests/support/Corpus.h"
#include "tests/support/QtWait.h"
#include "viewer/player/PlayerWindow.h"

namespace kovra::player {
namespace {

using ::kovra::test::WaitUntil;

// What the window says, and reports once, for a file it can play and for files it cannot.
TEST(PlayerWindow, ReportsOpenedOnceOrShowsWhyItCannotPlay) {
  KOVRA_REQUIRE_CORPUS(corpus);
  QTemporaryDir dir;
  QFile noise(dir.filePath(QStringLiteral("file2.avi")));
  noise.open(QIODevice::WriteOnly);
  noise.write(QByteArray(8000, '\x33'));
  noise.close();
  struct Case {
    QString m_strPath;
    bool m_bPlays;
  };
  const Case cases[] = {
      {QString::fromStdString((corpus / "3gp" / "amr-h263-3gp5.3gp").string()), true},
      {QString::fromStdString((corpus / "au" / "sox-monkey-2004.au").string()), true},
      {noise.fileName(), false},
      {dir.filePath(QStringLiteral("gone.mp4")), false},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Containers that phones and cameras write today (the corpus's .mts is a 7-packet fragment with nothing to
  // play).
  if (const std::filesystem::path modern = ::kovra::test::ModernCorpusDir(); !modern.empty()) {
    for (const char* file : {"mkv/fixture.mkv", "webm/generated-vp9-opus.webm", "m2ts/generated-h264-ac3-bdav.m2ts",
                             "mov/generated-hevc-hvc1.mov", "mp4/small-video-isom.mp4"})
      all.push_back({QString::fromStdString((modern / file).string()), true});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.m_strPath.toStdString());
    NIMB_CPlayerWnd window;
    QSignalSpy opened(&window, &NIMB_CPlayerWnd::Opened);
    QSignalSpy failed(&window, &NIMB_CPlayerWnd::Failed);
    window.Open(c.m_strPath);
    ASSERT_TRUE(WaitUntil([&] { return opened.count() + failed.count() > 0; }, 60000));
    WaitUntil([] { return false; }, 300);  // later status changes must not report again
    EXPECT_EQ(opened.count(), c.m_bPlays ? 1 : 0);
    EXPECT_EQ(failed.count(), c.m_bPlays ? 0 : 1);
    EXPECT_EQ(window.Problem().isEmpty(), c.m_bPlays);
    if (!c.m_bPlays) {
      EXPECT_TRUE(window.Problem().startsWith(QStringLiteral("This file cannot be played.")));
    }
  }
}

}  // namespace
}  // namespace kovra::player
