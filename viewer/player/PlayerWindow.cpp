/*
 * Plays one file through a QMediaPlayer and keeps the controls in step with it. Open hands over
 * the path, and from then on the player's signals drive the seek bar, the time text and the page
 * shown. Status and error signals lead to OnStatus and ShowProblem, which share m_bReported so
 * that at most one of Opened and Failed is emitted. Neither that flag nor m_strProblem is ever
 * reset, so a window serves a single file.
 */
#include "viewer/player/PlayerWindow.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace kovra::player {
namespace {

// Drops part seconds and pads seconds to two digits: 125000 ms gives 125 s, shown as "2:05".
// Minutes are not split into hours, so 3725000 ms shows as "62:05".
QString Clock(qint64 ms) {
  const qint64 s = ms / 1000;
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

NIMB_CPlayerWnd::NIMB_CPlayerWnd(QWidget* parent)
    : QWidget(parent),
      m_pPlayer(new QMediaPlayer(this)),
      m_pAudio(new QAudioOutput(this)),
      m_pVideo(new QVideoWidget(this)),
      m_pMessage(new QLabel(this)),
      m_pStack(new QStackedWidget(this)),
      m_pPlay(new QPushButton(this)),
      m_pSeek(new QSlider(Qt::Horizontal, this)),
      m_pVolume(new QSlider(Qt::Horizontal, this)),
      m_pTime(new QLabel(QStringLiteral("0:00 / 0:00"), this)) {
  setWindowTitle(QStringLiteral("Kovra Player"));
  resize(640, 480);
  m_pMessage->setAlignment(Qt::AlignCenter);
  m_pMessage->setWordWrap(true);
  m_pStack->addWidget(m_pVideo);
  m_pStack->addWidget(m_pMessage);
  m_pPlayer->setAudioOutput(m_pAudio);
  m_pPlayer->setVideoOutput(m_pVideo);

  m_pPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  m_pPlay->setToolTip(QStringLiteral("Play / Pause"));
  m_pPlay->setEnabled(false);
  m_pSeek->setEnabled(false);
  m_pSeek->setToolTip(QStringLiteral("Position"));
  m_pVolume->setRange(0, 100);
  m_pVolume->setValue(80);
  m_pVolume->setMaximumWidth(100);
  m_pVolume->setToolTip(QStringLiteral("Volume"));
  // Matches the slider's 80 by hand, because valueChanged is not connected yet when the slider is
  // set.
  m_pAudio->setVolume(0.8f);

  auto* controls = new QHBoxLayout;
  controls->addWidget(m_pPlay);
  controls->addWidget(m_pSeek, 1);
  controls->addWidget(m_pTime);
  auto* volumeIcon = new QLabel(this);
  volumeIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
  controls->addWidget(volumeIcon);
  controls->addWidget(m_pVolume);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pStack, 1);
  layout->addLayout(controls);

  connect(m_pPlay, &QPushButton::clicked, this, [this] {
    if (m_pPlayer->playbackState() == QMediaPlayer::PlayingState) m_pPlayer->pause();
    else m_pPlayer->play();
  });
  // The icon follows the player's state, not the click, so it also changes back when playback ends
  // by itself.
  connect(m_pPlayer, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
    m_pPlay->setIcon(style()->standardIcon(state == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause
                                                                                : QStyle::SP_MediaPlay));
  });
  // sliderMoved comes only from the user dragging, so the setValue calls made during playback do
  // not seek again.
  connect(m_pSeek, &QSlider::sliderMoved, m_pPlayer, &QMediaPlayer::setPosition);
  connect(m_pVolume, &QSlider::valueChanged, this, [this](int v) { m_pAudio->setVolume(float(v) / 100.0f); });
  connect(m_pPlayer, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
    // The slider counts milliseconds in an int, so longer durations are capped at INT_MAX, about
    // 24.8 days.
    m_pSeek->setRange(0, int(std::min<qint64>(d, INT_MAX)));
    m_pSeek->setEnabled(d > 0 && m_pPlayer->isSeekable());
    m_nDuration = d;
    UpdateTime();
  });
  connect(m_pPlayer, &QMediaPlayer::positionChanged, this, [this](qint64 p) {
    // While the user holds the handle, playback must not pull it away; the time text still follows
    // the player.
    if (!m_pSeek->isSliderDown()) m_pSeek->setValue(int(std::min<qint64>(p, INT_MAX)));
    m_nPosition = p;
    UpdateTime();
  });
  // Duration and seekability may arrive in either order, so each handler checks the other's
  // condition too.
  connect(m_pPlayer, &QMediaPlayer::seekableChanged, this,
          [this](bool seekable) { m_pSeek->setEnabled(seekable && m_pPlayer->duration() > 0); });
  connect(m_pPlayer, &QMediaPlayer::hasVideoChanged, this, [this](bool video) {
    // Once a problem is shown, a late change of tracks must not replace its text.
    if (m_strProblem.isEmpty()) {
      m_pMessage->setText(QStringLiteral("Playing %1").arg(m_strName));
      m_pStack->setCurrentWidget(video ? static_cast<QWidget*>(m_pVideo) : m_pMessage);
    }
  });
  connect(m_pPlayer, &QMediaPlayer::mediaStatusChanged, this, &NIMB_CPlayerWnd::OnStatus);
  connect(m_pPlayer, &QMediaPlayer::errorOccurred, this, &NIMB_CPlayerWnd::OnError);
}

void NIMB_CPlayerWnd::Open(const QString& path) {
  m_strName = QFileInfo(path).fileName();
  setWindowTitle(QStringLiteral("Kovra Player - %1").arg(m_strName));
  // This path emits Failed before Open returns, so listeners must be connected before the call.
  if (!QFileInfo(path).isFile()) {
    ShowProblem(QStringLiteral("The file is missing."));
    return;
  }
  m_pPlayer->setSource(QUrl::fromLocalFile(path));
  m_pPlayer->play();
}

void NIMB_CPlayerWnd::OnStatus(QMediaPlayer::MediaStatus status) {
  switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
      m_pPlay->setEnabled(true);
      // Several of these statuses can arrive for one file; only the first is reported.
      if (!m_bReported) {
        m_bReported = true;
        emit Opened();
      }
      break;
    case QMediaPlayer::InvalidMedia:
      ShowProblem(m_pPlayer->errorString());
      break;
    default:
      break;
  }
}

void NIMB_CPlayerWnd::OnError(QMediaPlayer::Error error, const QString& text) {
  if (error != QMediaPlayer::NoError) ShowProblem(text);
}

void NIMB_CPlayerWnd::ShowProblem(const QString& why) {
  // One failure can arrive both as InvalidMedia and as an error; the first reason is kept.
  if (!m_strProblem.isEmpty()) return;
  m_strProblem = QLatin1String(kCannotPlayText);
  if (!why.isEmpty()) m_strProblem += QLatin1Char('\n') + why;
  m_pMessage->setText(m_strProblem);
  m_pStack->setCurrentWidget(m_pMessage);
  m_pPlay->setEnabled(false);
  m_pSeek->setEnabled(false);
  // A failure after Opened is shown in the window but not emitted.
  if (!m_bReported) {
    m_bReported = true;
    emit Failed(why.isEmpty() ? QLatin1String(kCannotPlayText) : why);
  }
}

void NIMB_CPlayerWnd::UpdateTime() {
  m_pTime->setText(Clock(m_nPosition) + QStringLiteral(" / ") + Clock(m_nDuration));
}

}  // namespace kovra::player
