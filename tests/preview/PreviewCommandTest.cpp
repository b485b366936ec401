/*
 * Tests the choice of preview program by file name and the life of the temporary copy that
 * CPreviewCommand writes for it. Node makes a result whose data lies where Fixture puts its
 * content on a memory medium, and Fixture records the command's messages, writes and reports.
 * TestViewer plays the receiving end of the hand-over, while RealViewer and MediaPreview start the
 * built programs. Tests call Preview, wait for a report count, then check the flags and what is
 * left in the folder.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "core/DiskDrive.h"
#include "tests/support/Corpus.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/QtWait.h"
#include "ui/preview/PreviewCommand.h"
#include "viewer/HandOverProtocol.h"

namespace kovra {
namespace {

using test::WaitUntil;

// Only the text after the last dot counts: a.b.JPEG is an image while archive.jpg.zip is nothing.
// A bare jpg has no dot and "name." has nothing after it, so both get None.
TEST(PreviewKind, ChosenFromTheExtensionInAnyCase) {
  struct Case {
    const char* m_pszName;
    PreviewKind m_nKind;
  };
  const Case cases[] = {
      {"file3.jpg", PreviewKind::Viewer},    {"IMG_0001.Jpg", PreviewKind::Viewer}, {"a.b.JPEG", PreviewKind::Viewer},
      {"file12.cr2", PreviewKind::Viewer},   {"x.3FR", PreviewKind::Viewer},        {"logo.eps", PreviewKind::Viewer},
      {"anim.flc", PreviewKind::Viewer},     {"holiday.MOV", PreviewKind::Player},  {"song.Mp3", PreviewKind::Player},
      {"clip.3gpp", PreviewKind::Player},    {"tune.midi", PreviewKind::Player},    {"file7.wav", PreviewKind::None},
      {"file1.swf", PreviewKind::None},      {"stream.ram", PreviewKind::None},     {"p.eip", PreviewKind::None},
      {"back.iiq", PreviewKind::None},       {"report.docx", PreviewKind::None},    {"Photos", PreviewKind::None},
      {"name.", PreviewKind::None},          {"jpg", PreviewKind::None},            {"archive.jpg.zip", PreviewKind::None},
      // what phones and cameras write today
      {"IMG_1234.HEIC", PreviewKind::Viewer}, {"a.avif", PreviewKind::Viewer},       {"b.webp", PreviewKind::Viewer},
      {"c.jxl", PreviewKind::Viewer},        {"IMG_0001.CR3", PreviewKind::Viewer}, {"d.mkv", PreviewKind::Player},
      {"e.webm", PreviewKind::Player},       {"00001.MTS", PreviewKind::Player},    {"f.m2ts", PreviewKind::Player},
  };
  for (const Case& c : cases) EXPECT_EQ(PreviewKindOfName(QString::fromLatin1(c.m_pszName)), c.m_nKind) << c.m_pszName;
}

// The caller owns the node, which belongs to no tree. Sector 8 times 512 bytes is 4096, the length
// of the zeros Fixture puts before its content, so the two must change together.
std::unique_ptr<ResultNode> Node(const std::u16string& name, uint64_t size, bool folder = false) {
  auto node = std::make_unique<ResultNode>();
  node->m_nSize = size;
  node->m_nOrigin = folder ? 0 : kOriginCarved;
  node->m_nStart = 8;  // byte 4096 of the test medium
  if (folder) node->m_nAttributes = kAttrPresent | kAttrFolder;
  SetBuiltName(*node, name);
  return node;
}

// A command whose messages and writes are recorded; the writer copies from a medium held in memory.
struct Fixture {
  // The content sits between two 4096-byte runs of zeros. g_pDevice is set before the command can
  // write, and the callbacks capture this, so a Fixture has to stay at the address where it was
  // built.
  explicit Fixture(QByteArray content = {}) : m_content(std::move(content)) {
    std::vector<uint8_t> medium(4096, 0);
    medium.insert(medium.end(), m_content.begin(), m_content.end());
    medium.resize(medium.size() + 4096, 0);
    m_pDrive = test::MakeMemoryDrive(std::move(medium));
    m_pDrive->m_nBytesPerSector = 512;
    g_pDevice = m_pDrive.get();
    const CPreviewCommand::Writer write = DriveWriter();
    m_pCommand = std::make_unique<CPreviewCommand>(
        [this, write](const ResultNode& node, const QString& folder, QString& error) {
          ++m_nWrites;
          return write(node, folder, error);
        },
        [this](const QString& title, const QString& text) { m_messages << title + QLatin1String(": ") + text; });
    QObject::connect(m_pCommand.get(), &CPreviewCommand::HandedOver,
                     [this](const QString& path, bool delivered, bool loaded) {
                       m_strHandedOver = path;
                       m_nHandOvers++;
                       m_bDelivered = delivered;
                       m_bLoaded = loaded;
                     });
    QObject::connect(m_pCommand.get(), &CPreviewCommand::PlayerReported, [this](const QString& path, bool opened) {
      m_strPlayed = path;
      m_nPlayerReports++;
      m_bOpened = opened;
    });
  }
  ~Fixture() {
    // The command goes first, by hand: m_messages and other members its callbacks write to are
    // declared after it and would otherwise be destroyed before it. The drive goes last, once
    // g_pDevice no longer points to it.
    m_pCommand.reset();
    g_pDevice = nullptr;
  }
  QStringList CopiesLeft() const {
    const QString folder = m_pCommand->TemporaryFolder();
    // An empty path would make QDir list the working directory, so having no folder is answered as
    // no copies.
    return folder.isEmpty() ? QStringList() : QDir(folder).entryList(QDir::Files);
  }

  QByteArray m_content;
  std::unique_ptr<NIMB_CDiskDrive> m_pDrive;
  std::unique_ptr<CPreviewCommand> m_pCommand;
  QStringList m_messages;
  int m_nWrites = 0;
  int m_nHandOvers = 0;
  QString m_strHandedOver;
  bool m_bDelivered = false;
  bool m_bLoaded = false;
  int m_nPlayerReports = 0;
  QString m_strPlayed;
  bool m_bOpened = false;
};

TEST(PreviewCommand, RefusesWhatCannotBePreviewedWithoutWriting) {
  Fixture f;
  f.m_pCommand->SetViewerProgram(QStringLiteral("/nonexistent/picora"));
  struct Case {
    std::unique_ptr<ResultNode> m_pNode;
    const char* m_pszMessage;
  };
  // Folders are refused even with an image extension, and a size equal to kPreviewSizeLimit is
  // already too large. Comparing the whole list demands exactly one message per case.
  Case cases[] = {
      {Node(u"file7.wav", 1000), "Information: Preview is not available for this file format"},
      {Node(u"Photos", 0, true), "Information: Preview is not available for this file format"},
      {Node(u"Holiday.JPG", 0, true), "Information: Preview is not available for this file format"},
      {Node(u"file9.jpg", kPreviewSizeLimit), "Information: File size is too large"},
      {Node(u"film.mov", kPreviewSizeLimit + 1), "Information: File size is too large"},
  };
  for (Case& c : cases) {
    f.m_messages.clear();
    f.m_pCommand->Preview(c.m_pNode.get());
    EXPECT_EQ(f.m_messages, QStringList(QString::fromLatin1(c.m_pszMessage))) << c.m_pszMessage;
  }
  f.m_pCommand->Preview(nullptr);
  EXPECT_EQ(f.m_nWrites, 0);

  // One byte under the limit is previewed (here the viewer cannot start: the copy goes again at once).
  f.m_messages.clear();
  // The fixture has no content, so these 100 bytes come from the zeros around it; the write goes
  // through and only the start of the viewer fails.
  f.m_pCommand->Preview(Node(u"file9.jpg", 100).get());
  EXPECT_EQ(f.m_nWrites, 1);
  EXPECT_EQ(f.m_messages, QStringList(QStringLiteral("Error: The image viewer could not be started.")));
  EXPECT_TRUE(f.CopiesLeft().isEmpty());
}

// Stands in for the viewer: records what it is handed and answers as told.
struct TestViewer {
  enum class Answer { Loaded, Failed, HangUp };
  explicit TestViewer(Answer answer) {
    QLocalServer::removeServer(handover::ViewerServerName());
    m_server.listen(handover::ViewerServerName());
    QObject::connect(&m_server, &QLocalServer::newConnection, [this, answer] {
      QLocalSocket* socket = m_server.nextPendingConnection();
      QObject::connect(socket, &QLocalSocket::readyRead, [this, socket, answer] {
        // A local socket is a stream and may deliver the record in pieces, so nothing is read
        // until all of it is there.
        if (socket->bytesAvailable() < handover::kPathRecordSize) return;
        m_record = socket->read(handover::kPathRecordSize);
        QFile copy(handover::PathFromRecord(m_record));
        // Read before answering, because the command deletes the copy once it has the answer.
        if (copy.open(QIODevice::ReadOnly)) m_copyContent = copy.readAll();
        if (answer == Answer::HangUp) socket->abort();
        else socket->write(answer == Answer::Loaded ? "1" : "0");
      });
    });
  }
  QLocalServer m_server;
  QByteArray m_record;
  QByteArray m_copyContent;  // the copy as it was while the viewer had it
};

TEST(PreviewCommand, HandsTheCopyToTheViewerThenDeletesIt) {
  const QByteArray jpeg("\xFF\xD8\xFF\xE0 pretend picture bytes \xFF\xD9");
  Fixture f(jpeg);
  // /bin/true starts without error and exits at once, which leaves the viewer's part to
  // TestViewer.
  f.m_pCommand->SetViewerProgram(QStringLiteral("/bin/true"));
  f.m_pCommand->SetHandOverInterval(20);
  const auto node = Node(u"file3.jpg", uint64_t(jpeg.size()));
  f.m_pCommand->Preview(node.get());
  EXPECT_TRUE(f.m_messages.isEmpty()) << f.m_messages.join(' ').toStdString();
  ASSERT_EQ(f.CopiesLeft(), QStringList(QStringLiteral("file3.jpg")));
  const QFileInfo folder(f.m_pCommand->TemporaryFolder());
  // Qt reports owner bits as well as those of the current user; the mask 0x0777 keeps user, group
  // and other, so the expected 0x0700 means group and others have no access.
  EXPECT_EQ(folder.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

  TestViewer viewer(TestViewer::Answer::Loaded);
  ASSERT_TRUE(WaitUntil([&] { return f.m_nHandOvers == 1; }));
  EXPECT_TRUE(f.m_bDelivered);
  EXPECT_TRUE(f.m_bLoaded);
  EXPECT_EQ(handover::PathFromRecord(viewer.m_record), QDir(folder.filePath()).filePath(QStringLiteral("file3.jpg")));
  // One byte of the size is compared, which is enough because the picture is 29 bytes long; a size
  // over 255 would not fit.
  EXPECT_EQ(uint8_t(viewer.m_record.at(520)), jpeg.size());
  EXPECT_EQ(viewer.m_copyContent, jpeg);
  EXPECT_TRUE(f.CopiesLeft().isEmpty());

  // The viewer is still open: a second image is refused and nothing is written.
  f.m_pCommand->Preview(Node(u"file4.PNG", 10).get());
  EXPECT_EQ(f.m_messages, QStringList(QStringLiteral("Information: Please close the current instance of this window")));
  EXPECT_EQ(f.m_nWrites, 1);
  EXPECT_TRUE(f.CopiesLeft().isEmpty());
}

TEST(PreviewCommand, CopyIsDeletedWhenTheViewerFailsOrNeverComes) {
  const QByteArray bytes(700, 'x');
  {  // the viewer hangs up without answering
    Fixture f(bytes);
    f.m_pCommand->SetViewerProgram(QStringLiteral("/bin/true"));
    f.m_pCommand->SetHandOverInterval(20);
    // The node dies at the end of this statement, so the later hand-over has to manage with the
    // copy alone.
    f.m_pCommand->Preview(Node(u"file5.jpg", 700).get());
    TestViewer viewer(TestViewer::Answer::HangUp);
    // m_bLoaded starts out false, so only the count proves that a report came.
    ASSERT_TRUE(WaitUntil([&] { return f.m_nHandOvers == 1; }));
    EXPECT_FALSE(f.m_bLoaded);
    EXPECT_TRUE(f.CopiesLeft().isEmpty());
  }
  {  // no viewer ever answers
    Fixture f(bytes);
    f.m_pCommand->SetViewerProgram(QStringLiteral("/bin/true"));
    // With no one to connect to, the command gives up after a while; the short interval brings
    // that within the default wait.
    f.m_pCommand->SetHandOverInterval(5);
    f.m_pCommand->Preview(Node(u"file6.tif", 700).get());
    EXPECT_EQ(f.CopiesLeft().size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return f.m_nHandOvers == 1; }));
    EXPECT_FALSE(f.m_bDelivered);
    EXPECT_TRUE(f.CopiesLeft().isEmpty());
  }
}

TEST(PreviewCommand, ASecondImageBeforeTheViewerIsUpReplacesTheFirst) {
  Fixture f(QByteArray(900, 'z'));
  QTemporaryDir bin;
  const QString starts = bin.filePath(QStringLiteral("starts"));
  const QString viewer = bin.filePath(QStringLiteral("viewer.sh"));
  QFile script(viewer);
  script.open(QIODevice::WriteOnly);
  script.write(QStringLiteral("#!/bin/sh\necho started >> '%1'\n").arg(starts).toUtf8());
  // Closing writes out the buffer, and Linux will not execute a file that is still open for
  // writing.
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  f.m_pCommand->SetViewerProgram(viewer);
  // An hour between tries keeps the first hand-over pending while the second image arrives.
  f.m_pCommand->SetHandOverInterval(3600 * 1000);
  f.m_pCommand->Preview(Node(u"first.jpg", 900).get());
  f.m_pCommand->Preview(Node(u"second.gif", 900).get());
  EXPECT_EQ(f.CopiesLeft(), QStringList(QStringLiteral("second.gif")));
  WaitUntil([&] { return QFile::exists(starts); });
  WaitUntil([] { return false; }, 200);
  QFile log(starts);
  log.open(QIODevice::ReadOnly);
  EXPECT_EQ(log.readAll(), QByteArray("started\n"));

  // This must reach the hand-over already pending, or it would sit out the hour set above.
  f.m_pCommand->SetHandOverInterval(20);
  TestViewer up(TestViewer::Answer::Loaded);
  ASSERT_TRUE(WaitUntil([&] { return f.m_nHandOvers == 1; }));
  EXPECT_EQ(QFileInfo(handover::PathFromRecord(up.m_record)).fileName(), QStringLiteral("second.gif"));
  EXPECT_TRUE(f.CopiesLeft().isEmpty());
}

TEST(PreviewCommand, EveryCopyIsGoneAtExit) {
  Fixture f(QByteArray(2000, 'y'));
  f.m_pCommand->SetViewerProgram(QStringLiteral("/bin/true"));
  f.m_pCommand->SetHandOverInterval(3600 * 1000);
  f.m_pCommand->Preview(Node(u"file8.nef", 2000).get());
  const QString folder = f.m_pCommand->TemporaryFolder();
  ASSERT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
  f.m_pCommand.reset();
  EXPECT_FALSE(QFileInfo::exists(folder));
}

QByteArray Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return bytes;
}

// The real viewer, started next to the test as the program starts it next to itself.
class RealViewer : public ::testing::Test {
 protected:
  // Also called by hand between cases: a viewer left running would make the next image be refused.
  void TearDown() override {
    for (qint64 pid : m_pids) ::kill(pid_t(pid), SIGTERM);
    WaitUntil([] { return !IsViewerRunning(); }, 5000);
  }
  void Preview(Fixture& f, const std::u16string& name) {
    f.m_pCommand->SetViewerProgram(QStringLiteral(KOVRA_BINARY_DIR "/bin/picora"));
    f.m_pCommand->SetHandOverInterval(100);
    f.m_pCommand->Preview(Node(name, uint64_t(f.m_content.size())).get());
    // An id of 0 means there is no viewer to stop, and kill with 0 would signal the test's own
    // process group.
    if (f.m_pCommand->ViewerProcessId()) m_pids.push_back(f.m_pCommand->ViewerProcessId());
  }
  std::vector<qint64> m_pids;
};

TEST_F(RealViewer, ShowsAnImageAndSaysSoForABrokenOne) {
  struct Case {
    std::u16string m_strName;
    QByteArray m_content;
    bool m_bLoaded;
  };
  const QByteArray png = Png(40, 30);
  QByteArray huge = Png(1, 1);
  // A PNG starts with 8 signature bytes, then the 4-byte length and 4-byte type of IHDR, so width
  // and height lie at offsets 16 and 20, big-endian: 0x000186A0 is 100000. The length 8 is passed
  // because the bytes contain zeros.
  huge.replace(16, 8, QByteArray("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));  // 100000 x 100000, CRC now wrong
  const Case cases[] = {
      {u"file3.png", png, true},
      {u"file4.png", png.left(png.size() / 2), false},
      {u"file5.png", huge, false},
      {u"file6.cr2", QByteArray(5000, 'r'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.m_strName).toStdString());
    Fixture f(c.m_content);
    Preview(f, c.m_strName);
    ASSERT_TRUE(WaitUntil([&] { return f.m_nHandOvers == 1; }, 20000));
    EXPECT_TRUE(f.m_bDelivered);
    EXPECT_EQ(f.m_bLoaded, c.m_bLoaded);
    EXPECT_TRUE(f.CopiesLeft().isEmpty());
    // The viewer stays open after a failed load too, so another image is refused in each case.
    f.m_pCommand->Preview(Node(u"other.jpg", 10).get());
    EXPECT_EQ(f.m_messages, QStringList(QStringLiteral("Information: Please close the current instance of this window")));
    TearDown();
    // The framework runs TearDown once more after the test, and it must not signal ids that no
    // longer belong to these viewers.
    m_pids.clear();
  }
}

TEST(MediaPreview, PlayerTakesTheCopyOrSaysItCannotPlayIt) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const QByteArray video = QByteArray::fromStdString([&] {
    const auto bytes = test::ReadWholeFile(corpus / "mp4" / "h264-aac-isom.mp4");
    return std::string(bytes.begin(), bytes.end());
  }());
  struct Case {
    std::u16string m_strName;
    QByteArray m_content;
    bool m_bOpened;
  };
  // Both names ask for the player; the second file is 9000 equal bytes, so it can only be turned
  // down for its content.
  const Case cases[] = {
      {u"holiday.MP4", video, true},
      {u"file2.mp4", QByteArray(9000, '\x5a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.m_strName).toStdString());
    Fixture f(c.m_content);
    f.m_pCommand->SetPlayerProgram(QStringLiteral(KOVRA_BINARY_DIR "/bin/kovraplayer"));
    f.m_pCommand->Preview(Node(c.m_strName, uint64_t(c.m_content.size())).get());
    ASSERT_TRUE(WaitUntil([&] { return f.m_nPlayerReports == 1; }, 30000));
    EXPECT_EQ(f.m_bOpened, c.m_bOpened);
    EXPECT_TRUE(f.CopiesLeft().isEmpty());
    // A file that cannot be played is told through PlayerReported alone, not by a message.
    EXPECT_TRUE(f.m_messages.isEmpty());
  }  // the player ends with the command
}

}  // namespace
}  // namespace kovra
