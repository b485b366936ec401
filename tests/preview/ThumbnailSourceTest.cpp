#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>

#include "core/DiskDrive.h"
#include "tests/support/CarveHarness.h"
#include "tests/support/Corpus.h"
#include "tests/support/QtWait.h"
#include "ui/preview/ThumbnailSource.h"

namespace kovra {
namespace {

using test::WaitUntil;

// A JPEG of `width` x `height` carrying `comment` in a COM segment after its APP0.
std::vector<uint8_t> Jpeg(int width, int height, const QByteArray& comment = {}) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "jpeg");
  if (!comment.isEmpty()) {
    const int app0 = 4 + (uint8_t(bytes[4]) << 8 | uint8_t(bytes[5]));
    const int length = int(comment.size()) + 2;
    bytes.insert(app0, QByteArray("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xFF) + comment);
  }
  return {bytes.begin(), bytes.end()};
}

// Carves `files` placed apart on a made card and hands its finds out in card order.
struct Card {
  test::CarveResult m_carve;
  std::vector<const ResultNode*> m_finds;
  explicit Card(const std::vector<std::vector<uint8_t>>& files) {
    test::MediumBuilder medium(64, 3);
    uint64_t sector = 64;
    for (const auto& file : files) {
      medium.Place(sector, file);
      sector += (file.size() + 511) / 512 + 64;
    }
    medium.Place(sector + 64, std::vector<uint8_t>(512, 0));
    m_carve = test::Carve(medium.Bytes(), {"all"});
    g_pDevice = m_carve.m_pDrive.get();
    std::map<uint64_t, const ResultNode*> byStart;
    ResultNode* fileType = m_carve.m_pRoot->m_pFirstChild;
    for (ResultNode* group = fileType->m_pFirstChild; group; group = group->m_pNextSibling)
      for (ResultNode* find = group->m_pFirstChild; find; find = find->m_pNextSibling) byStart[find->m_nStart] = find;
    for (const auto& [start, node] : byStart) m_finds.push_back(node);
  }
  ~Card() { g_pDevice = nullptr; }
};

// A stand-in helper that speaks the protocol: a 2 x 2 picture for every file, except that it dies on a
// file holding CRASH-ME and answers a file holding LIE-ABOUT-SIZE with a picture larger than asked for.
constexpr char kFakeHelper[] = R"(import os, signal, struct, sys
inp, out = sys.stdin.buffer, sys.stdout.buffer
while True:
    head = inp.read(4)
    if len(head) < 4:
        break
    payload = inp.read(struct.unpack('<I', head)[0])
    rid, kind, side = struct.unpack('<IBH', payload[:7])
    data = open(payload[7:].decode(), 'rb').read()
    if b'CRASH-ME' in data:
        os.kill(os.getpid(), signal.SIGSEGV)
    w = side + 1 if b'LIE-ABOUT-SIZE' in data else 2
    body = struct.pack('<IBIHH', rid, 1, 0, w, 2) + b'\x00\x00\xff\xff' * (w * 2)
    out.write(struct.pack('<I', len(body)) + body)
    out.flush()
)";

// A file that takes the helper down, or makes it break the protocol, is marked; the others still get
// their pictures from a new helper, and this process goes on. Nothing is read while the drive is busy.
TEST(ThumbnailSource, HelperDyingOnAFileMarksItAndGoesOn) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) GTEST_SKIP() << "python3 not found; skipping";
  QTemporaryDir dir;
  const QString script = dir.filePath(QStringLiteral("helper.py"));
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(kFakeHelper);
  file.close();

  Card card({Jpeg(64, 48), Jpeg(64, 48, "CRASH-ME"), Jpeg(80, 60), Jpeg(64, 48, "LIE-ABOUT-SIZE"), Jpeg(32, 32)});
  ASSERT_EQ(card.m_finds.size(), 5u);
  CThumbnailSource source;
  source.SetHelper(python, {script});
  // Nothing is read while another command owns the drive.
  bool busy = true;
  source.SetDriveBusyCheck([&] { return busy; });
  for (const ResultNode* node : card.m_finds) source.Want(node, EPictureUse::Thumbnail);
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(source.RequestsSent(), 0);
  EXPECT_EQ(source.Find(card.m_finds[0], EPictureUse::Thumbnail), nullptr);
  busy = false;
  ASSERT_TRUE(WaitUntil([&] {
    for (const ResultNode* node : card.m_finds)
      if (!source.Find(node, EPictureUse::Thumbnail)) return false;
    return true;
  }, 30000));
  const bool hostile[] = {false, true, false, true, false};
  for (size_t i = 0; i < card.m_finds.size(); ++i) {
    SCOPED_TRACE(i);
    const ItemPicture* picture = source.Find(card.m_finds[i], EPictureUse::Thumbnail);
    EXPECT_EQ(source.Marked(card.m_finds[i]), hostile[i]);
    EXPECT_EQ(picture->m_bMarked, hostile[i]);
    EXPECT_EQ(picture->m_image.isNull(), hostile[i]);
    if (hostile[i]) EXPECT_EQ(picture->m_strWhy, QLatin1String(kHelperEndedText));
  }
  EXPECT_GE(source.HelperStarts(), 3);
  // A marked file is never handed over again.
  const int handedOver = source.RequestsSent();
  source.Want(card.m_finds[1], EPictureUse::Pane, 512);
  WaitUntil([] { return false; }, 200);
  EXPECT_EQ(source.RequestsSent(), handedOver);
}

// The real helper: picora's decoders make the thumbnail of a photo within the side asked for, and the
// media framework a frame and the duration of a video.
TEST(ThumbnailSource, PicoraMakesPhotoThumbnailsAndVideoFrames) {
  KOVRA_REQUIRE_CORPUS(corpus);
  Card card({test::ReadWholeFile(corpus / "jpg" / "jolla-phone.jpg"), Jpeg(300, 200),
             test::ReadWholeFile(corpus / "3gp" / "amr-h263-3gp5.3gp")});
  ASSERT_EQ(card.m_finds.size(), 3u);
  CThumbnailSource source;
  source.SetHelper(QStringLiteral(KOVRA_BINARY_DIR "/bin/picora"), {QLatin1String(thumbnails::kServerArgument)});
  for (const ResultNode* node : card.m_finds) source.Want(node, EPictureUse::Thumbnail);
  source.Want(card.m_finds[0], EPictureUse::Pane, 600);
  ASSERT_TRUE(WaitUntil([&] {
    for (const ResultNode* node : card.m_finds)
      if (!source.Find(node, EPictureUse::Thumbnail)) return false;
    return source.Find(card.m_finds[0], EPictureUse::Pane) != nullptr;
  }, 60000));
  for (const ResultNode* node : card.m_finds) {
    const ItemPicture* picture = source.Find(node, EPictureUse::Thumbnail);
    SCOPED_TRACE(Utf16ToUtf8(node->Name()));
    ASSERT_FALSE(picture->m_image.isNull()) << picture->m_strWhy.toStdString();
    EXPECT_EQ(std::max(picture->m_image.width(), picture->m_image.height()), kThumbnailSide);
    EXPECT_FALSE(source.Marked(node));
  }
  EXPECT_GT(source.Find(card.m_finds[2], EPictureUse::Thumbnail)->m_nDurationMs, 0u);
  EXPECT_EQ(source.Find(card.m_finds[0], EPictureUse::Pane)->m_image.width(), 600);
  EXPECT_EQ(source.HelperStarts(), 1);
}

}  // namespace
}  // namespace kovra
