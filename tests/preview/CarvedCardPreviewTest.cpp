/*
 * Builds a medium from sample files of several formats, carves it, and previews each find through
 * the real viewer and player programs. The finds are read from the result tree: groups under the
 * file type node, finds under the groups. CPreviewCommand reports back through signals that fill
 * outcome while the loop fills expected, and the two maps are compared at the end.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <map>

#include "core/DiskDrive.h"
#include "tests/support/CarveHarness.h"
#include "tests/support/Corpus.h"
#include "tests/support/QtWait.h"
#include "ui/preview/PreviewCommand.h"

namespace kovra {
namespace {

using test::WaitUntil;

// From the results of a real carving scan: every image find opens in the viewer, every audio and video
// find in the player, the rest get the message, and no temporary copy outlives its preview.
TEST(CarvedCardPreview, EveryFindShowsInItsProgramAndLeavesNoCopy) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const char* samples[] = {"jpg/exiforg-canon-ixus.jpg", "png/imageready-test-card.png",
                           "raf/trimmed-fujifilm-s5pro.raf", "tif/photoshop-cs6-littleendian.tif",
                           "3gp/amr-h263-3gp5.3gp",          "mp3/" /* first MP3 of the corpus */,
                           "wav/pcm16-stereo.wav"};
  test::MediumBuilder medium(64, 7, true);
  uint64_t sector = 64;
  for (const char* sample : samples) {
    std::filesystem::path path = corpus / sample;
    // mp3/ names a folder, so the first entry the iterator yields is used; directory order is
    // unspecified, so which file that is may differ between machines.
    if (std::filesystem::is_directory(path)) path = *std::filesystem::directory_iterator(path);
    const std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    medium.Place(sector, bytes);
    // Round up to whole sectors and leave a 64-sector gap: a 1000-byte sample takes 2 sectors, so
    // the next one starts 66 further on.
    sector += (bytes.size() + 511) / 512 + 64;
  }
  medium.Place(sector + 64, std::vector<uint8_t>(512, 0));
  test::CarveResult card = test::Carve(medium.Bytes(), {"all"});
  g_pDevice = card.m_pDrive.get();

  QStringList messages;
  CPreviewCommand command(DriveWriter(), [&](const QString&, const QString& text) { messages << text; });
  command.SetViewerProgram(QStringLiteral(KOVRA_BINARY_DIR "/bin/picora"));
  command.SetPlayerProgram(QStringLiteral(KOVRA_BINARY_DIR "/bin/kovraplayer"));
  command.SetHandOverInterval(100);
  std::map<QString, QString> outcome;  // find name -> what became of it
  QObject::connect(&command, &CPreviewCommand::HandedOver, [&](const QString& path, bool delivered, bool loaded) {
    outcome[QFileInfo(path).fileName()] = delivered && loaded ? "shown" : "not shown";
  });
  QObject::connect(&command, &CPreviewCommand::PlayerReported, [&](const QString& path, bool opened) {
    outcome[QFileInfo(path).fileName()] = opened ? "playing" : "not playing";
  });

  std::map<QString, QString> expected;
  ResultNode* fileType = card.m_pRoot->m_pFirstChild;
  for (ResultNode* group = fileType->m_pFirstChild; group; group = group->m_pNextSibling) {
    for (ResultNode* find = group->m_pFirstChild; find; find = find->m_pNextSibling) {
      const QString name = QStringView(find->Name()).toString();
      SCOPED_TRACE(name.toStdString());
      messages.clear();
      command.Preview(find);
      switch (PreviewKindOfName(name)) {
        case PreviewKind::Viewer:
          expected[name] = "shown";
          ASSERT_TRUE(WaitUntil([&] { return outcome.count(name) > 0; }, 20000));
          ::kill(pid_t(command.ViewerProcessId()), SIGTERM);  // the user closes the viewer
          // An image previewed while a viewer is still up is refused, so the next find must wait
          // for this one to go.
          ASSERT_TRUE(WaitUntil([] { return !IsViewerRunning(); }, 5000));
          break;
        case PreviewKind::Player:
          expected[name] = "playing";
          ASSERT_TRUE(WaitUntil([&] { return outcome.count(name) > 0; }, 20000));
          break;
        case PreviewKind::None:
          EXPECT_EQ(messages, QStringList(QStringLiteral("Preview is not available for this file format")));
          break;
      }
      EXPECT_TRUE(QDir(command.TemporaryFolder()).entryList(QDir::Files).isEmpty());
    }
  }
  for (const auto& [name, what] : outcome) std::cout << "[ preview ] " << name.toStdString() << ": " << what.toStdString() << "\n";
  // Comparing whole maps also catches a report for a find that should have had only the message.
  EXPECT_EQ(outcome, expected);
  // Both maps would be empty, and equal, if the scan found nothing.
  EXPECT_GE(expected.size(), 5u);
  g_pDevice = nullptr;
}

}  // namespace
}  // namespace kovra
