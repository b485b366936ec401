#pragma once
// The media player window: plays one audio or video file with play/pause, a seek bar and a volume control.
//
// It tells whoever started it on its standard output, one line each, when the file has been opened
// (kOpenedLine: from then on the player no longer needs the path, so the file may be deleted) or cannot be
// played (kFailedLine followed by the reason, also shown in the window). GUI thread only.
#include <QMediaPlayer>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QVideoWidget;

namespace kovra::player {

inline constexpr const char* kOpenedLine = "opened";
inline constexpr const char* kFailedLine = "failed";
inline constexpr const char* kCannotPlayText = "This file cannot be played.";

class NIMB_CPlayerWnd : public QWidget {
  Q_OBJECT
 public:
  explicit NIMB_CPlayerWnd(QWidget* parent = nullptr);

  void Open(const QString& path);

  // What the window says when the file cannot be played; empty while it can.
  QString Problem() const { return m_strProblem; }
  QMediaPlayer& Player() { return *m_pPlayer; }

 signals:
  void Opened();
  void Failed(const QString& why);

 private:
  void OnStatus(QMediaPlayer::MediaStatus status);
  void OnError(QMediaPlayer::Error error, const QString& text);
  void ShowProblem(const QString& why);
  void UpdateTime();

  QMediaPlayer* m_pPlayer;
  QAudioOutput* m_pAudio;
  QVideoWidget* m_pVideo;
  QLabel* m_pMessage;
  QStackedWidget* m_pStack;
  QPushButton* m_pPlay;
  QSlider* m_pSeek;
  QSlider* m_pVolume;
  QLabel* m_pTime;
  qint64 m_nPosition = 0;  // ms, as last reported
  qint64 m_nDuration = 0;
  QString m_strName;
  QString m_strProblem;
  bool m_bReported = false;
};

}  // namespace kovra::player
