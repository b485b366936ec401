#pragma once
// The preview command of the result list: shows a found image in the companion viewer (picora) and a
// found audio or video file in the media player window (kovraplayer), through a temporary copy.
//
// The copy is written by the recovered-file writer into a private temporary folder of the user (mode 0700,
// made on first use), never next to the program. It lives only until the program showing it has taken it:
//   - image: the viewer is started from the program's own folder; a timer (kHandOverIntervalMs) then
//     looks for the running viewer, hands it the path record and deletes the copy when the viewer answers
//     (or the connection fails). A viewer that never appears is given up after kHandOverAttempts ticks.
//     A second image before the viewer is up replaces the first (whose copy goes) and starts no viewer.
//   - audio and video: the player is started with the copy's path and deletes nothing itself; the copy is
//     deleted as soon as the player reports that it has opened the file (or cannot play it, or ends).
// Whatever is left is deleted with the folder when the command is destroyed (at exit).
//
// Messages go through the Notify callback with a title ("Information" or "Error") and a text. Everything
// runs on the GUI thread and nothing here waits: the viewer's answer and the player's report arrive as
// events. Decoding never happens in this process.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/Catalogue.h"
#include "core/ResultNode.h"

class QLocalSocket;
class QProcess;
class QTemporaryDir;

namespace kovra {

using PreviewKind = EPreviewKind;

// The kind of a found item from its name: the extension is everything after the last ".", looked up in the
// format catalogue without regard to case (PreviewKindOfExtension); a name without "." has none.
PreviewKind PreviewKindOfName(const QString& name);

// Items of this many bytes or more are not previewed (50 GiB).
inline constexpr uint64_t kPreviewSizeLimit = 53687091200ULL;
inline constexpr int kHandOverIntervalMs = 5000;
inline constexpr int kHandOverAttempts = 12;
inline constexpr int kViewerReplyTimeoutMs = 60000;

inline constexpr const char* kNoPreviewText = "Preview is not available for this file format";
inline constexpr const char* kTooLargeText = "File size is too large";
inline constexpr const char* kViewerOpenText = "Please close the current instance of this window";
inline constexpr const char* kViewerStartFailedText = "The image viewer could not be started.";
inline constexpr const char* kPlayerStartFailedText = "The media player could not be started.";
inline constexpr const char* kPathTooLongText = "The preview copy's path is too long for the viewer.";
inline constexpr const char* kInformationTitle = "Information";
inline constexpr const char* kErrorTitle = "Error";

// Whether a viewer of this user is running (its local server accepts a connection).
bool IsViewerRunning();

class CPreviewCommand : public QObject {
  Q_OBJECT
 public:
  // Writes `node` into `folder`; returns the file written, or an empty string after setting `error` (empty
  // error: skipped quietly).
  using Writer = std::function<QString(const ResultNode& node, const QString& folder, QString& error)>;
  using Notify = std::function<void(const QString& title, const QString& text)>;

  CPreviewCommand(Writer writer, Notify notify, QObject* parent = nullptr);
  ~CPreviewCommand() override;  // deletes every temporary copy left

  // The preview command for `node` (null: nothing happens).
  void Preview(const ResultNode* node);

  // Programs and timing; the defaults are picora and kovraplayer in QCoreApplication::applicationDirPath()
  // and kHandOverIntervalMs. Tests point them elsewhere.
  void SetViewerProgram(const QString& program) { m_strViewer = program; }
  void SetPlayerProgram(const QString& program) { m_strPlayer = program; }
  void SetHandOverInterval(int ms) { m_timer.setInterval(ms); }

  // The private folder of the copies; empty before the first preview.
  QString TemporaryFolder() const;
  // The process id of the last viewer started, 0 when none.
  qint64 ViewerProcessId() const { return m_nViewerPid; }

 signals:
  // The viewer answered a hand-over (`loaded`: it shows the picture) or the hand-over failed (`delivered`
  // false); the copy has been deleted.
  void HandedOver(const QString& path, bool delivered, bool loaded);
  // The player has opened the file, or cannot play it; the copy has been deleted.
  void PlayerReported(const QString& path, bool opened);

 private:
  QString WriteCopy(const ResultNode& node);
  void PreviewImage(const ResultNode& node);
  void PreviewMedia(const ResultNode& node);
  void OnTimer();
  void HandOver();
  void FinishHandOver(bool delivered, bool loaded);
  void RemoveCopy(const QString& path);

  Writer m_writer;
  Notify m_notify;
  QString m_strViewer;
  QString m_strPlayer;
  std::unique_ptr<QTemporaryDir> m_pFolder;
  QTimer m_timer;
  int m_nTicks = 0;
  QString m_strPending;        // the copy waiting for the viewer
  uint64_t m_nPendingSize = 0;
  QPointer<QLocalSocket> m_pLink;  // the hand-over in progress
  QString m_strHandedOver;     // its copy
  QTimer m_replyTimer;
  qint64 m_nViewerPid = 0;
};

// The writer for the running program: WriteResultItem on the process's drive object (g_pDevice).
CPreviewCommand::Writer DriveWriter();

}  // namespace kovra
