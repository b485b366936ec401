/*
 * Turns a stream of framed requests on one descriptor into replies on another, driven by the event
 * loop of a single thread. Bytes go from OnReadable through the frame reader into m_queue, and
 * Next takes requests off it. A picture is decoded and answered on the spot; for a video or audio
 * file GrabFrame only starts a player, and FinishFrame sends the reply once the player's signals
 * or the timer end the wait. m_bBusy holds the queue back in between, so queued requests are
 * answered in arrival order.
 */
#include "viewer/ThumbnailServer.h"

#include <QCoreApplication>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include "viewer/ImageDecoder.h"

namespace kovra::viewer {

CThumbnailServer::CThumbnailServer(int inFd, int outFd, QObject* parent)
    : QObject(parent), m_nOutFd(outFd), m_notifier(inFd, QSocketNotifier::Read) {
  connect(&m_notifier, &QSocketNotifier::activated, this, &CThumbnailServer::OnReadable);
  m_frameTimer.setSingleShot(true);
  // One timer serves both waits, for a frame and for its duration. Whatever m_frame holds at that
  // point is sent, so a picture whose duration never became known still goes out.
  connect(&m_frameTimer, &QTimer::timeout, this, [this] {
    FinishFrame(m_frame, m_pPlayer && !m_pPlayer->hasVideo() ? QStringLiteral("no video") : QStringLiteral("no frame in time"));
  });
}

void CThumbnailServer::OnReadable() {
  char buffer[65536];
  const ssize_t got = ::read(int(m_notifier.socket()), buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // Zero bytes means the input has ended. A descriptor at its end stays readable, so the notifier
  // must be switched off or it would fire again and again.
  if (got <= 0) {
    m_notifier.setEnabled(false);
    emit InputEnded();
    return;
  }
  m_reader.Append(QByteArray(buffer, qsizetype(got)));
  while (std::optional<QByteArray> payload = m_reader.Next()) {
    if (std::optional<thumbnails::Request> request = thumbnails::ParseRequest(*payload)) {
      m_queue.enqueue(*request);
    } else {
      // A request we cannot read still gets its reply, so that the two ends stay in step.
      const uint32_t id = payload->size() >= 4 ? qFromLittleEndian<uint32_t>(payload->constData()) : 0;
      Send(thumbnails::BuildReply(id, {}, thumbnails::kMinSide, 0, QStringLiteral("bad request")));
    }
  }
  // Once a length is refused there is no telling where the next frame starts, so reading stops for
  // good instead of resuming at a guess.
  if (m_reader.Broken()) {
    m_notifier.setEnabled(false);
    emit InputEnded();
    return;
  }
  Next();
}

void CThumbnailServer::Next() {
  while (!m_bBusy && !m_queue.isEmpty()) {
    const thumbnails::Request request = m_queue.dequeue();
    if (request.m_nKind == thumbnails::kFrameRequest) {
      GrabFrame(request);
      // Leaves the rest of the queue alone: FinishFrame schedules Next again when this request has
      // its reply.
      return;
    }
    const DecodeResult result = DecodeImageFile(request.m_strPath, {}, request.m_nSide);
    Send(thumbnails::BuildReply(request.m_nId, result.m_image, request.m_nSide, 0, result.m_strError));
  }
}

void CThumbnailServer::GrabFrame(const thumbnails::Request& request) {
  m_bBusy = true;
  m_current = request;
  m_pPlayer = new QMediaPlayer(this);  // no audio output: nothing is heard
  m_pSink = new QVideoSink(this);
  m_pPlayer->setVideoSink(m_pSink);
  m_frame = QImage();
  connect(m_pSink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    // Only the first frame that converts is kept. One that converts to a null image leaves m_frame
    // null, so the following frame gets its chance.
    if (!m_frame.isNull()) return;
    m_frame = frame.toImage();
    if (m_frame.isNull()) return;
    // The duration may be known only a little later.
    if (m_pPlayer->duration() > 0) FinishFrame(m_frame, {});
    else m_frameTimer.start(kDurationWaitMs);
  });
  connect(m_pPlayer, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
    if (duration > 0 && !m_frame.isNull()) FinishFrame(m_frame, {});
  });
  connect(m_pPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::InvalidMedia) FinishFrame({}, m_pPlayer->errorString());
    else if (status == QMediaPlayer::EndOfMedia) FinishFrame({}, QStringLiteral("no video frame"));
    else if ((status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::LoadedMedia) && m_frame.isNull() &&
             !m_pPlayer->hasVideo())
      m_frameTimer.start(kDurationWaitMs);  // audio only, it seems: a video frame gets this long to show up
  });
  connect(m_pPlayer, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
    if (error != QMediaPlayer::NoError) FinishFrame({}, text);
  });
  m_frameTimer.start(kFrameTimeoutMs);
  m_pPlayer->setSource(QUrl::fromLocalFile(request.m_strPath));
  m_pPlayer->play();
}

void CThumbnailServer::FinishFrame(QImage image, const QString& why) {
  // Several signals and the timer can all end the same request. The first call clears m_pPlayer
  // and later ones return here, which keeps it to one reply per request.
  if (!m_bBusy || !m_pPlayer) return;
  m_frameTimer.stop();
  const qint64 duration = m_pPlayer->duration();
  // Disconnected before stop(), whose own status changes would otherwise re-enter this method
  // while m_pPlayer is still set. deleteLater() is needed because the caller is often a signal
  // handler of the very object being dropped.
  m_pPlayer->disconnect(this);
  m_pSink->disconnect(this);
  m_pPlayer->stop();
  m_pPlayer->deleteLater();
  m_pSink->deleteLater();
  m_pPlayer = nullptr;
  m_pSink = nullptr;
  // Callers pass m_frame itself; `image` is a copy by value, so clearing the member does not lose
  // the picture about to be sent.
  m_frame = QImage();
  Send(thumbnails::BuildReply(m_current.m_nId, image, m_current.m_nSide,
                              uint32_t(std::clamp<qint64>(duration, 0, UINT32_MAX)), why));
  m_bBusy = false;
  // Goes through the event loop so that the old player's signal handler has returned before a new
  // player is created.
  QTimer::singleShot(0, this, &CThumbnailServer::Next);
}

void CThumbnailServer::Send(const QByteArray& frame) {
  // write() may take only part of a frame: if 65536 of 100000 bytes go out, the next round offers
  // the remaining 34464.
  for (qsizetype done = 0; done < frame.size();) {
    const ssize_t put = ::write(m_nOutFd, frame.constData() + done, size_t(frame.size() - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      emit InputEnded();  // the main program is gone
      return;
    }
    done += put;
  }
}

int RunThumbnailServer() {
  // Replies keep the real standard output; whatever a library prints there goes to standard error.
  const int replies = ::dup(STDOUT_FILENO);
  // The order matters: descriptor 1 is duplicated first, because dup2 then points it at standard
  // error and the duplicate is the only way left to the reply stream.
  if (replies < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
  ::setpriority(PRIO_PROCESS, 0, 10);  // decoding gives way to the program the user is working in
  InitDecoders();
  CThumbnailServer server(STDIN_FILENO, replies);
  QObject::connect(&server, &CThumbnailServer::InputEnded, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  return QCoreApplication::exec();
}

}  // namespace kovra::viewer
