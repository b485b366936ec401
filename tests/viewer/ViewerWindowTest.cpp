/*
 * Exercises the picture window, the local server that feeds it and the fixed-size record that
 * carries a path between programs. The window tests call ShowImage directly and read back grabbed
 * pixels. The server tests send records over a real local socket and compare the one-byte answer
 * with what the window then holds. They use the user's real server name, so a viewer already
 * running under that name makes them fail.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <cstring>

#include "tests/support/QtWait.h"
#include "tests/viewer/Pictures.h"
#include "viewer/HandOverProtocol.h"
#include "viewer/ViewerServer.h"
#include "viewer/ViewerWindow.h"

namespace kovra::viewer {
namespace {

using ::kovra::test::WaitUntil;
using test::Halves;

QString SavedImage(const QTemporaryDir& dir, const QString& name, const QImage& image) {
  const QString path = dir.filePath(name);
  image.save(path);
  return path;
}

TEST(ViewerWindow, ResizableWindowNamedAfterItsFileWithWaitThenFailureLine) {
  NIMB_CViewerWnd window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("KovraView"));
  EXPECT_EQ(window.size(), QSize(500, 500));
  // A minimum below and a maximum above the starting 500 pixels show that the size is not fixed.
  EXPECT_LT(window.minimumSize().width(), 500);
  EXPECT_GT(window.maximumSize().width(), 500);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(window.StatusText(), QStringLiteral("Please wait... Preparing for preview..."));
  window.ShowImage(Halves(8, 8), QStringLiteral("file3.jpg"));
  EXPECT_TRUE(window.HasImage());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("KovraView - file3.jpg"));
  // A failed load drops the earlier picture and says so, whatever the decoder handed back.
  for (const QImage& failed : {QImage(), QImage(0, 0, QImage::Format_RGB32)}) {
    // Load a good picture again on each pass, so that HasImage() turning false is the work of the
    // failed load.
    window.ShowImage(Halves(8, 8), QStringLiteral("file3.jpg"));
    window.ShowImage(failed, QStringLiteral("file4.dng"));
    EXPECT_FALSE(window.HasImage());
    EXPECT_EQ(window.StatusText(), QStringLiteral("File can not be open. File may corrupt."));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KovraView - file4.dng"));
    const QImage shown = window.grab().toImage();
    bool text = false;  // the failure line is drawn, not a blank window
    // Scans row 180 of the 500-pixel window from the left until a dark pixel turns up. The row
    // depends on where the failure line is laid out, so moving that text means changing this
    // number.
    for (int x = 0; x < shown.width() && !text; ++x) text = QColor(shown.pixel(x, (500 - 140) / 2)).lightness() < 128;
    EXPECT_TRUE(text);
  }
}

TEST(ViewerWindow, KeepsThePicturesShapeAtEverySize) {
  NIMB_CViewerWnd window;
  window.ShowImage(Halves(4000, 300));  // very wide: a band across the middle, not squeezed into the square
  // One square and one wide window. In both the width is the limit: 500 gives a band about 37.5
  // pixels high, 900 one of about 67.5.
  for (const QSize size : {QSize(500, 500), QSize(900, 300)}) {
    window.resize(size);
    const QImage shown = window.grab().toImage();
    ASSERT_EQ(shown.size(), size);
    const QRect band = NIMB_CViewerWnd::PictureRect(QSize(4000, 300), QRect(QPoint(), size));
    // Whole-pixel rounding shifts the ratio: 500 / 37 is 13.51 and 500 / 38 is 13.16, against the
    // exact 13.33. The tolerance of 0.3 admits both but not a stretched picture.
    EXPECT_NEAR(double(band.width()) / band.height(), 4000.0 / 300.0, 0.3) << size.width();
    const int mid = band.center().y();
    // Sampling five pixels inside each end keeps clear of blended edges. Red on the left and blue
    // on the right also rule out mirroring.
    EXPECT_EQ(QColor(shown.pixel(band.left() + 5, mid)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(band.right() - 5, mid)), QColor(Qt::blue));
    if (band.top() > 2) {
      EXPECT_EQ(QColor(shown.pixel(size.width() / 4, 1)), QColor(Qt::white)) << "outside the picture";
    }
  }
}

// A client of the viewer's server, as the main program is.
char SendRecord(const QByteArray& record) {
  QLocalSocket socket;
  socket.connectToServer(handover::ViewerServerName());
  // 'x' stands for no connection or no answer, so a failed exchange cannot pass for a loaded or
  // failed reply.
  if (!socket.waitForConnected(3000)) return 'x';
  socket.write(record);
  socket.flush();
  QByteArray reply;
  // Server and client share this thread, so the server can answer only while the wait lets Qt
  // events run. Reading before testing the state keeps a reply that arrives together with the
  // disconnect.
  WaitUntil([&] {
    reply += socket.readAll();
    return !reply.isEmpty() || socket.state() != QLocalSocket::ConnectedState;
  });
  return reply.isEmpty() ? 'x' : reply.at(0);
}

TEST(ViewerServer, ShowsEachHandedPathAndAnswersOnlyAfterLoading) {
  QTemporaryDir dir;
  NIMB_CViewerWnd window;
  CViewerServer server(window);
  ASSERT_TRUE(server.Listen());

  // A check whether a viewer runs (connect, close) changes nothing.
  {
    QLocalSocket probe;
    probe.connectToServer(handover::ViewerServerName());
    ASSERT_TRUE(probe.waitForConnected(3000));
  }
  const QString good = SavedImage(dir, QStringLiteral("file3.png"), Halves(40, 30));
  EXPECT_EQ(SendRecord(handover::BuildPathRecord(good, 123)), handover::kLoadedReply);
  EXPECT_TRUE(window.HasImage());

  QFile broken(dir.filePath(QStringLiteral("file4.jpg")));
  broken.open(QIODevice::WriteOnly);
  // The first bytes are a JPEG signature, so the file looks like a picture by name and by start,
  // and fails only when it is decoded.
  broken.write("\xFF\xD8\xFF\xE0 not really");
  broken.close();
  EXPECT_EQ(SendRecord(handover::BuildPathRecord(broken.fileName(), 17)), handover::kFailedReply);
  EXPECT_FALSE(window.HasImage());
  EXPECT_EQ(window.StatusText(), QStringLiteral("File can not be open. File may corrupt."));

  // Only the path counts: size and length fields that disagree with it have no effect.
  QByteArray odd = handover::BuildPathRecord(good, 0);
  // Byte 532 holds the path length and the size was built as 0. The window is empty after the
  // failed load above, so HasImage() below proves that this record loaded the picture anew.
  odd[532] = char(7);
  odd[528] = char(9);
  EXPECT_EQ(SendRecord(odd), handover::kLoadedReply);
  EXPECT_TRUE(window.HasImage());

  // A second viewer of the same user does not start.
  NIMB_CViewerWnd other;
  // The first server is still in scope and listening, which is what makes this Listen() fail.
  CViewerServer second(other);
  QString why;
  EXPECT_FALSE(second.Listen(&why));
  EXPECT_FALSE(why.isEmpty());
}

TEST(ViewerServer, ReplacesASocketLeftByAViewerThatDied) {
  const QByteArray name = handover::ViewerServerName().toLocal8Bit();
  // Uses plain system calls because QLocalServer removes its socket file when it closes, while
  // close() on a bound descriptor leaves the file behind.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating zero, which the zeroed address already supplies.
  ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
  std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);  // the socket file stays, nobody listens

  NIMB_CViewerWnd window;
  CViewerServer server(window);
  QString why;
  EXPECT_TRUE(server.Listen(&why)) << why.toStdString();
}

// Pins the record byte by byte, since both programs must agree on it: 260 UTF-16 little-endian
// units for the path, an eight-byte size at 520, and the path length in the last byte, 532.
TEST(PathRecord, LayoutBothWays) {
  const QString path = QStringLiteral("/tmp/kovra-preview-Ab/f\u00fcnf \u6771.jpg");
  const QByteArray record = handover::BuildPathRecord(path, 0x0102030405060708ULL);
  ASSERT_EQ(record.size(), 533);
  // The cast keeps bytes such as 0xFC from turning negative where char is signed.
  const auto byte = [&](int i) { return uint8_t(record.at(i)); };
  EXPECT_EQ(byte(0), '/');
  EXPECT_EQ(byte(1), 0);
  // Each UTF-16 unit takes two bytes, so a character's index is doubled to find its low byte.
  const int umlaut = 2 * int(path.indexOf(QChar(0xFC)));
  EXPECT_EQ(byte(umlaut), 0xFC);
  EXPECT_EQ(byte(umlaut + 1), 0x00);
  const int kanji = 2 * int(path.indexOf(QChar(0x6771)));
  EXPECT_EQ(byte(kanji), 0x71);
  EXPECT_EQ(byte(kanji + 1), 0x67);
  EXPECT_EQ(byte(2 * path.size()), 0);  // terminator
  EXPECT_EQ(byte(2 * path.size() + 1), 0);
  // The size was chosen so that each byte differs: little-endian order puts 8 at offset 520 and 1
  // at 527.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(byte(520 + i), 8 - i);
  EXPECT_EQ(byte(528), 1);
  EXPECT_EQ(byte(529), 0);
  EXPECT_EQ(byte(530), 1);
  EXPECT_EQ(byte(531), 0);
  EXPECT_EQ(byte(532), path.size());
  EXPECT_EQ(handover::PathFromRecord(record), path);

  // 259 units and the terminator fill the 260-unit area exactly. One more unit gives an empty
  // record rather than a shortened path, which could name another file.
  const QString longest = QStringLiteral("/") + QString(258, QLatin1Char('a'));
  EXPECT_EQ(handover::PathFromRecord(handover::BuildPathRecord(longest, 1)), longest);
  EXPECT_EQ(uint8_t(handover::BuildPathRecord(longest, 1).at(532)), 255);  // the byte holds no more
  EXPECT_TRUE(handover::BuildPathRecord(longest + QLatin1Char('b'), 1).isEmpty());

  QByteArray unterminated(533, 'b');  // units 0x6262 throughout: the whole area is read, no further
  EXPECT_EQ(handover::PathFromRecord(unterminated).size(), 260);
  // 519 bytes are one short of the path area, so nothing is read from them.
  EXPECT_TRUE(handover::PathFromRecord(QByteArray(519, 'a')).isEmpty());
}

}  // namespace
}  // namespace kovra::viewer
