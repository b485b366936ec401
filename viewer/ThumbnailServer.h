#pragma once
// `picora --thumbnail-server`: the picture helper of the main program. It reads requests from its
// standard input and writes one reply per request to its standard output (viewer/ThumbnailProtocol.h),
// in order, until its input ends.
//
// Pictures are decoded by the viewer's decoders under the viewer's limits (DecodeImageFile with the
// requested side); a frame of a video comes from the platform's media framework (the first frame shown),
// with the duration. A file that makes a decoder fail gets a reply without a picture; one that takes the
// process down ends only this helper, which the main program restarts. Anything a library prints goes to
// standard error: standard output carries replies only. GUI thread only.
#include <QImage>
#include <QObject>
#include <QQueue>
#include <QSocketNotifier>
#include <QTimer>

#include "viewer/ThumbnailProtocol.h"

class QMediaPlayer;
class QVideoSink;

namespace kovra::viewer {

// A frame that has not arrived after this long ends the wait without one.
inline constexpr int kFrameTimeoutMs = 15000;
// After the first frame, how long the duration is waited for when it is not known yet.
inline constexpr int kDurationWaitMs = 2000;

class CThumbnailServer : public QObject {
  Q_OBJECT
 public:
  // Reads requests from `inFd` and writes replies to `outFd`.
  CThumbnailServer(int inFd, int outFd, QObject* parent = nullptr);

 signals:
  void InputEnded();

 private:
  void OnReadable();
  void Next();
  void GrabFrame(const thumbnails::Request& request);
  void FinishFrame(QImage image, const QString& why);
  void Send(const QByteArray& frame);

  int m_nOutFd;
  QSocketNotifier m_notifier;
  thumbnails::CFrameReader m_reader;
  QQueue<thumbnails::Request> m_queue;
  bool m_bBusy = false;
  thumbnails::Request m_current;
  QMediaPlayer* m_pPlayer = nullptr;
  QVideoSink* m_pSink = nullptr;
  QImage m_frame;  // the first frame of the video being looked at
  QTimer m_frameTimer;
};

// The helper's whole life, from main() (a QGuiApplication exists): sets the decoders up, serves until the
// input ends, returns the exit code.
int RunThumbnailServer();

}  // namespace kovra::viewer
