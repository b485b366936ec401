#pragma once
// The viewer's end of the hand-over (viewer/HandOverProtocol.h): a local server private to the user.
//
// Each connection carries one path record. The viewer decodes the file on a worker thread, shows the
// result in the window and only then sends the reply byte. A connection that closes without a record is
// ignored; one that stops part-way is dropped after kRecordTimeoutMs. Records are handled one at a time,
// in arrival order.
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLocalServer>
#include <QPointer>
#include <QQueue>

#include "viewer/ImageDecoder.h"

class QLocalSocket;

namespace kovra::viewer {

class NIMB_CViewerWnd;

inline constexpr int kRecordTimeoutMs = 10000;

class CViewerServer : public QObject {
  Q_OBJECT
 public:
  CViewerServer(NIMB_CViewerWnd& window, QObject* parent = nullptr);
  ~CViewerServer() override;

  // Starts listening. A stale socket left by a viewer that ended abnormally is replaced; returns false when
  // another viewer of this user already answers (or the name cannot be taken), with the reason in `why`.
  // (Two viewers starting at the same instant may both pass the check; the later one then owns the name.)
  bool Listen(QString* why = nullptr);

 signals:
  // A record was handled: the picture was shown (`loaded`) or the failure line is.
  void Handled(const QString& path, bool loaded, const QString& why);

 private:
  void OnConnection();
  void OnReadable(QLocalSocket* socket);
  void StartNext();
  void OnDecoded();

  struct Pending {
    QPointer<QLocalSocket> m_pSocket;
    QString m_strPath;
  };
  NIMB_CViewerWnd& m_window;
  QLocalServer m_server;
  QQueue<Pending> m_pending;
  Pending m_current;
  bool m_bBusy = false;
  QFutureWatcher<DecodeResult> m_watcher;
};

}  // namespace kovra::viewer
