/*
 * Takes one path record from each local connection and has the file decoded on a pool thread, one
 * at a time. OnReadable queues the record, StartNext launches a decode when none is running, and
 * OnDecoded shows the result, answers the socket and calls StartNext again. The queue, m_current
 * and m_bBusy are touched only on the server's own thread, so they need no lock.
 */
#include "viewer/ViewerServer.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "viewer/HandOverProtocol.h"
#include "viewer/ViewerWindow.h"

namespace kovra::viewer {

CViewerServer::CViewerServer(NIMB_CViewerWnd& window, QObject* parent) : QObject(parent), m_window(window) {
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&m_server, &QLocalServer::newConnection, this, &CViewerServer::OnConnection);
  connect(&m_watcher, &QFutureWatcher<DecodeResult>::finished, this, &CViewerServer::OnDecoded);
}

// A function started by QtConcurrent::run cannot be cancelled, so destruction blocks until the
// running decode returns.
CViewerServer::~CViewerServer() { m_watcher.waitForFinished(); }

bool CViewerServer::Listen(QString* why) {
  const QString name = handover::ViewerServerName();
  // Listening would take the name over from a running viewer, so ask first whether one answers.
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(1000)) {
    if (why) *why = QStringLiteral("another viewer is already running");
    return false;
  }
  QLocalServer::removeServer(name);  // a socket left behind by a viewer that did not end cleanly
  if (m_server.listen(name)) return true;
  if (why) *why = m_server.errorString();
  return false;
}

void CViewerServer::OnConnection() {
  while (QLocalSocket* socket = m_server.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    // The socket deletes itself after disconnecting, possibly before the timer fires; the guarded
    // pointer is null by then, where a plain one would dangle.
    QPointer<QLocalSocket> guard(socket);
    QTimer::singleShot(kRecordTimeoutMs, this, [guard] {
      if (guard && guard->property("kovraRecord").isNull()) guard->abort();
    });
  }
}

void CViewerServer::OnReadable(QLocalSocket* socket) {
  if (!socket->property("kovraRecord").isNull()) {
    socket->readAll();  // one record per connection; anything after it is ignored
    return;
  }
  // A record can arrive in pieces. Until it is complete the bytes stay in the socket's buffer, and
  // the next readyRead checks again.
  if (socket->bytesAvailable() < handover::kPathRecordSize) return;
  const QByteArray record = socket->read(handover::kPathRecordSize);
  socket->setProperty("kovraRecord", true);
  m_pending.enqueue({socket, handover::PathFromRecord(record)});
  StartNext();
}

void CViewerServer::StartNext() {
  if (m_bBusy || m_pending.isEmpty()) return;
  m_current = m_pending.dequeue();
  m_bBusy = true;
  // The path is copied into the lambda, so the worker reads no member of this object.
  m_watcher.setFuture(QtConcurrent::run([path = m_current.m_strPath] { return DecodeImageFile(path); }));
}

void CViewerServer::OnDecoded() {
  const DecodeResult result = m_watcher.result();
  m_window.ShowImage(result.m_image, QFileInfo(m_current.m_strPath).fileName());
  // The client may have left during the decode. The picture is shown and Handled emitted all the
  // same; only the reply byte is skipped.
  if (m_current.m_pSocket && m_current.m_pSocket->state() == QLocalSocket::ConnectedState) {
    m_current.m_pSocket->write(QByteArray(1, result.Ok() ? handover::kLoadedReply : handover::kFailedReply));
    m_current.m_pSocket->flush();
  }
  emit Handled(m_current.m_strPath, result.Ok(), result.m_strError);
  m_current = {};
  m_bBusy = false;
  StartNext();
}

}  // namespace kovra::viewer
