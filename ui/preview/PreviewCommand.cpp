/*
 * Shows a found item in a separate program by way of a temporary copy. Preview() sorts the item by
 * extension and size, and WriteCopy() has the injected writer put it in a private folder. An image
 * then waits in m_strPending while OnTimer() looks for the viewer; HandOver() sends the path over
 * a local socket and FinishHandOver() deletes the copy whatever the outcome. Audio and video each
 * get a player process, whose printed report decides when the copy goes. One image hand-over runs
 * at a time, while several players may run side by side.
 */
#include "ui/preview/PreviewCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <utility>

#include "core/DiskDrive.h"
#include "recovery/ResultWriter.h"
#include "scanners/FormatCatalogue.h"
#include "viewer/HandOverProtocol.h"

namespace kovra {
namespace {

QString ProgramBeside(const char* name) {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(name));
}

}  // namespace

PreviewKind PreviewKindOfName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return PreviewKind::None;
  return PreviewKindOfExtension(name.mid(dot + 1).toStdString());
}

// Connecting is the whole test, and nothing is written. The call blocks until the connection is
// made or fails, for one second at the longest.
bool IsViewerRunning() {
  QLocalSocket probe;
  probe.connectToServer(handover::ViewerServerName());
  const bool running = probe.waitForConnected(1000);
  probe.abort();
  return running;
}

CPreviewCommand::CPreviewCommand(Writer writer, Notify notify, QObject* parent)
    : QObject(parent),
      m_writer(std::move(writer)),
      m_notify(std::move(notify)),
      m_strViewer(ProgramBeside("picora")),
      m_strPlayer(ProgramBeside("kovraplayer")) {
  m_timer.setInterval(kHandOverIntervalMs);
  connect(&m_timer, &QTimer::timeout, this, &CPreviewCommand::OnTimer);
  m_replyTimer.setSingleShot(true);
  m_replyTimer.setInterval(kViewerReplyTimeoutMs);
  // Silence counts as an answer: after kViewerReplyTimeoutMs (60 seconds) the hand-over ends as
  // delivered but not loaded, so a viewer that hangs does not hold the copy.
  connect(&m_replyTimer, &QTimer::timeout, this, [this] { FinishHandOver(true, false); });
}

// The players are children of this object and are deleted by ~QObject, after the members here are
// gone. Their signals are cut first so that the lambdas of PreviewMedia() cannot run on what is
// left.
CPreviewCommand::~CPreviewCommand() {
  if (m_pLink) m_pLink->abort();
  // Players still running keep their open file; the folder and every copy in it go now.
  for (QProcess* player : findChildren<QProcess*>()) player->disconnect(this);
}

QString CPreviewCommand::TemporaryFolder() const { return m_pFolder ? m_pFolder->path() : QString(); }

void CPreviewCommand::Preview(const ResultNode* node) {
  if (!node) return;
  const QString name = QStringView(node->Name()).toString();
  // A folder has no kind even when it is named like a picture, such as "holiday.jpg". The kind is
  // tested before the size, so a huge file of an unknown format is reported as having no preview,
  // not as too large.
  const PreviewKind kind = node->IsFolder() ? PreviewKind::None : PreviewKindOfName(name);
  if (kind == PreviewKind::None) {
    m_notify(QLatin1String(kInformationTitle), QLatin1String(kNoPreviewText));
    return;
  }
  if (node->m_nSize >= kPreviewSizeLimit) {
    m_notify(QLatin1String(kInformationTitle), QLatin1String(kTooLargeText));
    return;
  }
  if (kind == PreviewKind::Viewer) PreviewImage(*node);
  else PreviewMedia(*node);
}

QString CPreviewCommand::WriteCopy(const ResultNode& node) {
  if (!m_pFolder) {
    // QTemporaryDir makes the folder readable by its owner only (0700).
    m_pFolder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("kovra-preview-XXXXXX")));
    // An unusable folder is let go again, so the next preview tries to make a new one.
    if (!m_pFolder->isValid()) {
      m_notify(QLatin1String(kErrorTitle), m_pFolder->errorString());
      m_pFolder.reset();
      return {};
    }
  }
  QString error;
  const QString path = m_writer(node, m_pFolder->path(), error);
  if (path.isEmpty() && !error.isEmpty()) m_notify(QLatin1String(kErrorTitle), error);
  return path;
}

void CPreviewCommand::PreviewImage(const ResultNode& node) {
  if (IsViewerRunning() || m_pLink) {
    m_notify(QLatin1String(kInformationTitle), QLatin1String(kViewerOpenText));
    return;
  }
  QString path = WriteCopy(node);
  if (path.isEmpty()) return;
  if (path.size() > handover::kMaxRecordPathUnits) {
    // The record holds 259 units: a copy with a very long name is renamed, keeping its extension.
    const QString shorter = QDir(m_pFolder->path()).filePath(QStringLiteral("preview.") + QFileInfo(path).suffix());
    // QFile::rename() does not overwrite, so the target is cleared first. It may be the earlier
    // pending copy, as two long-named .jpg images both become preview.jpg; the comparison with
    // m_strPending further down then keeps the new file from being deleted as the old one.
    QFile::remove(shorter);
    if (shorter.size() > handover::kMaxRecordPathUnits || !QFile::rename(path, shorter)) {
      RemoveCopy(path);
      m_notify(QLatin1String(kErrorTitle), QLatin1String(kPathTooLongText));
      return;
    }
    path = shorter;
  }
  // A viewer started for an earlier image and not up yet takes this one instead: no second viewer.
  const bool viewerComing = m_timer.isActive() && !m_strPending.isEmpty();
  if (!viewerComing &&
      !QProcess::startDetached(m_strViewer, {}, QFileInfo(m_strViewer).absolutePath(), &m_nViewerPid)) {
    RemoveCopy(path);
    m_notify(QLatin1String(kErrorTitle), QLatin1String(kViewerStartFailedText));
    return;
  }
  // Only one copy waits for the viewer: an earlier one that never reached it goes now.
  if (!m_strPending.isEmpty() && m_strPending != path) RemoveCopy(m_strPending);
  m_strPending = path;
  m_nPendingSize = node.m_nSize;
  m_nTicks = 0;
  m_timer.start();
}

void CPreviewCommand::OnTimer() {
  if (m_strPending.isEmpty()) {
    m_timer.stop();
    return;
  }
  if (IsViewerRunning()) {
    m_timer.stop();
    HandOver();
    return;
  }
  // At the default interval of 5000 ms the twelfth tick without a viewer gives up, about a minute
  // after the last image was asked for.
  if (++m_nTicks >= kHandOverAttempts) {
    // The viewer never came up: its copy is not kept waiting for ever.
    m_timer.stop();
    const QString path = std::exchange(m_strPending, QString());
    RemoveCopy(path);
    emit HandedOver(path, false, false);
  }
}

void CPreviewCommand::HandOver() {
  m_strHandedOver = std::exchange(m_strPending, QString());
  const QByteArray record = handover::BuildPathRecord(m_strHandedOver, m_nPendingSize);
  auto* link = new QLocalSocket(this);
  m_pLink = link;
  connect(link, &QLocalSocket::connected, link, [link, record] { link->write(record); });
  connect(link, &QLocalSocket::readyRead, this, [this, link] {
    const QByteArray reply = link->read(1);
    if (!reply.isEmpty()) FinishHandOver(true, reply.at(0) == handover::kLoadedReply);
  });
  connect(link, &QLocalSocket::errorOccurred, this, [this] { FinishHandOver(false, false); });
  connect(link, &QLocalSocket::disconnected, this, [this] { FinishHandOver(false, false); });
  // The link and the timer are in place before connecting, because connectToServer() can report a
  // failure from within the call and FinishHandOver() must find both.
  m_replyTimer.start();
  link->connectToServer(handover::ViewerServerName());
}

void CPreviewCommand::FinishHandOver(bool delivered, bool loaded) {
  // Answer, error, disconnection and timeout all end here, and the first one wins: m_pLink is
  // cleared and the signals are cut before abort(), which could otherwise report a disconnection
  // and enter again. deleteLater() is used because the call may come from a signal of the link
  // itself.
  if (!m_pLink) return;
  m_replyTimer.stop();
  QLocalSocket* link = m_pLink;
  m_pLink = nullptr;
  link->disconnect(this);
  link->abort();
  link->deleteLater();
  const QString path = std::exchange(m_strHandedOver, QString());
  RemoveCopy(path);
  emit HandedOver(path, delivered, loaded);
}

void CPreviewCommand::PreviewMedia(const ResultNode& node) {
  const QString path = WriteCopy(node);
  if (path.isEmpty()) return;
  auto* player = new QProcess(this);
  player->setProgram(m_strPlayer);
  player->setArguments({path});
  player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  auto report = [this, player, path](bool opened) {
    // The first report counts. A player that said "opened" and exits later also reaches the
    // finished handler, whose report(false) is dropped here.
    if (player->property("kovraReported").toBool()) return;
    player->setProperty("kovraReported", true);
    RemoveCopy(path);
    emit PlayerReported(path, opened);
  };
  connect(player, &QProcess::readyReadStandardOutput, this, [player, report] {
    while (player->canReadLine()) {
      const QByteArray line = player->readLine().trimmed();
      if (line == "opened") report(true);
      else if (line.startsWith("failed")) report(false);
    }
  });
  connect(player, &QProcess::finished, this, [player, report] {
    report(false);
    player->deleteLater();
  });
  connect(player, &QProcess::errorOccurred, this, [this, player, report](QProcess::ProcessError error) {
    // QProcess emits no finished signal for a program that did not start, so this case cleans up
    // itself; after a crash the finished handler does it.
    if (error != QProcess::FailedToStart) return;
    report(false);
    m_notify(QLatin1String(kErrorTitle), QLatin1String(kPlayerStartFailedText));
    player->deleteLater();
  });
  player->start();
}

void CPreviewCommand::RemoveCopy(const QString& path) {
  if (!path.isEmpty()) QFile::remove(path);
}

CPreviewCommand::Writer DriveWriter() {
  return [](const ResultNode& node, const QString& folder, QString& error) -> QString {
    if (!g_pDevice) {
      error = QStringLiteral("No drive is open.");
      return {};
    }
    // Only Skipped counts as a failure; any other status hands back the path. The catch turns an
    // aborted read into a message, since the exception must not travel up through Qt's event loop.
    try {
      const WriteOutcome outcome = WriteResultItem(node, folder.toStdU16String(), *g_pDevice);
      if (outcome.m_nStatus == WriteStatus::Skipped) {
        error = QString::fromStdString(outcome.m_strMessage);
        return {};
      }
      return QString::fromStdU16String(outcome.m_path.u16string());
    } catch (const CRecoveryAbort& abort) {
      error = QString::fromStdString(abort.what());
      return {};
    }
  };
}

}  // namespace kovra
