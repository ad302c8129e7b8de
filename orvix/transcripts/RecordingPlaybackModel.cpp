/*
 * Drives one audio player for the recording card and mirrors its position and playing state into
 * properties that QML watches. The player is made on demand in open(), which also connects its
 * signals and hands it the chosen speed and volume; play, skip and seek do nothing until it is
 * open. Position and playing state change through two setters that signal only when the value
 * differs, so a command and the player's own report of the same value do not notify twice. A
 * change of recording drops the player, so it has to be opened again.
 */
#include "transcripts/RecordingPlaybackModel.h"

#include "AudioPlayer.h"
#include "logging/AppLogger.h"
#include "transcripts/AudioRecording.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

const Logger& recordingPlaybackLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}

constexpr double recordingPlaybackSpeeds[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

} // namespace

RecordingPlaybackModel::RecordingPlaybackModel(
    std::function<std::unique_ptr<AudioPlayer>()> makeAudioPlayer, QObject* parent)
    : QObject(parent)
    , m_makeAudioPlayer(std::move(makeAudioPlayer))
{
}

RecordingPlaybackModel::~RecordingPlaybackModel() = default;

void RecordingPlaybackModel::setRecording(const std::shared_ptr<AudioRecording>& recording)
{
    if (m_recording == recording)
        return;
    // Runs while the old player still exists, so that it is stopped and the position and playing
    // state go back with their signals. The player is then dropped because it was opened on the
    // old file.
    disappear();
    m_player.reset();
    m_recording = recording;
    emit recordingChanged();
}

void RecordingPlaybackModel::appear()
{
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while the captures of this temporary lambda would be gone once the coroutine
    // suspends.
    [](QPointer<RecordingPlaybackModel> self) -> QCoro::Task<> {
        QCoro::Task<bool> opened = self->open();
        co_await std::move(opened);
    }(this);
}

QCoro::Task<bool> RecordingPlaybackModel::open()
{
    if (!m_recording || !m_recording->fileExists() || !m_makeAudioPlayer)
        co_return false;
    // A player that failed to open is kept, so a later call tries the file again without making
    // the connections twice.
    if (!m_player) {
        m_player = m_makeAudioPlayer();
        // Taken while paused too: a pause is settled where the sound server stopped the sound, a moment after it.
        connect(
            m_player.get(), &AudioPlayer::positionChanged, this, [this](double seconds) { setCurrentTime(seconds); });
        connect(m_player.get(), &AudioPlayer::finished, this, [this] {
            setPlaying(false);
            setCurrentTime(0);
            if (m_player)
                m_player->setCurrentTime(0);
        });
        connect(m_player.get(), &AudioPlayer::failed, this, [this](const AudioPlayerError& error) {
            recordingPlaybackLog().error(QStringLiteral("Playback failed: ") + error.errorDescription());
            setPlaying(false);
        });
    }
    if (m_player->isOpen())
        co_return true;
    QPointer<RecordingPlaybackModel> self(this);
    AudioPlayer* player = m_player.get();
    QCoro::Task<std::optional<AudioPlayerError>> opening = player->open(m_recording->filePath());
    const std::optional<AudioPlayerError> error = co_await std::move(opening);
    // The model may be destroyed during the await; the QPointer is then null and no member may be
    // touched.
    if (!self)
        co_return false;
    if (error) {
        recordingPlaybackLog().error(QStringLiteral("Failed to setup audio player: ") + error->errorDescription());
        co_return false;
    }
    // Speed and volume may have been chosen before there was a player; they wait in the members
    // and reach it here.
    m_player->setRateEnabled(true);
    m_player->setRate(float(m_speed));
    m_player->setVolume(float(m_volume));
    co_return true;
}

void RecordingPlaybackModel::disappear()
{
    if (m_player) {
        m_player->stop();
        m_player->setCurrentTime(0);
    }
    setPlaying(false);
    setCurrentTime(0);
}

void RecordingPlaybackModel::setCurrentTime(double seconds)
{
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    emit positionChanged();
}

void RecordingPlaybackModel::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    emit playingChanged();
}

void RecordingPlaybackModel::togglePlayback()
{
    if (!m_player || !m_player->isOpen())
        return;
    if (m_isPlaying) {
        m_player->pause();
        setPlaying(false);
    } else {
        m_player->play();
        setPlaying(true);
    }
}

void RecordingPlaybackModel::skipBackward()
{
    if (!m_player || !m_player->isOpen())
        return;
    // Counts from the player's own position, not the last one reported. At 9 seconds, 9 - 15 = -6
    // becomes 0.
    const double target = std::max(m_player->currentTime() - skipSeconds, 0.0);
    m_player->setCurrentTime(target);
    setCurrentTime(target);
}

void RecordingPlaybackModel::skipForward()
{
    if (!m_player || !m_player->isOpen())
        return;
    // In a recording of 60 seconds, a skip from 50 gives 65 and is held at 60.
    const double target = std::min(m_player->currentTime() + skipSeconds, duration());
    m_player->setCurrentTime(target);
    setCurrentTime(target);
}

void RecordingPlaybackModel::seek(double seconds)
{
    if (!m_player || !m_player->isOpen())
        return;
    // std::clamp needs its lower bound not to exceed the upper, which holds because duration() is
    // never negative.
    const double target = std::clamp(seconds, 0.0, duration());
    m_player->setCurrentTime(target);
    setCurrentTime(target);
}

void RecordingPlaybackModel::selectSpeed(double speed)
{
    // Written as a negated test so that NaN, which fails the comparison, is refused along with
    // zero and negative speeds. A speed need not be one of those offered by speeds().
    if (!(speed > 0))
        return;
    m_speed = speed;
    if (m_player)
        m_player->setRate(float(speed));
    emit speedChanged();
}

void RecordingPlaybackModel::setVolume(double volume)
{
    const double clamped = std::clamp(volume, 0.0, 1.0);
    if (clamped == m_volume)
        return;
    m_volume = clamped;
    if (m_player)
        m_player->setVolume(float(clamped));
    emit volumeChanged();
}

QString RecordingPlaybackModel::fileName() const
{
    return m_recording ? m_recording->filename() : QString();
}

QString RecordingPlaybackModel::dateText() const
{
    return m_recording ? m_recording->formattedDateCreated() : QString();
}

QString RecordingPlaybackModel::durationText() const
{
    return m_recording ? m_recording->formattedDuration() : QString();
}

QString RecordingPlaybackModel::fileSizeText() const
{
    return m_recording ? m_recording->formattedFileSize() : QString();
}

QList<float> RecordingPlaybackModel::waveform() const
{
    return m_recording ? m_recording->waveformSamples() : QList<float>();
}

double RecordingPlaybackModel::duration() const
{
    // A stored length that is negative or not a number gives the slider no range.
    const double stored = m_recording ? m_recording->duration() : 0;
    return std::isfinite(stored) && stored > 0 ? stored : 0;
}

bool RecordingPlaybackModel::canPlay() const
{
    return m_recording && m_recording->fileExists();
}

QString RecordingPlaybackModel::formatTime(double seconds)
{
    // The fraction is cut, not rounded: 75.9 becomes 75 and reads "1:15". The test comes before
    // the cast because converting NaN or infinity to an integer is undefined; these and negative
    // values read "0:00".
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QString RecordingPlaybackModel::elapsedText() const
{
    return formatTime(m_currentTime);
}

QString RecordingPlaybackModel::remainingText() const
{
    // Both texts cut their fractions: at 20.5 of 60 seconds the elapsed text is "0:20" and this
    // one "-0:39", so they can add up to a second less than the length.
    return QLatin1Char('-') + formatTime(duration() - m_currentTime);
}

QString RecordingPlaybackModel::volumeSymbol() const
{
    // The bounds belong to the louder symbol: exactly 0.1 gives "speaker.1" and exactly 0.5 gives
    // "speaker.3". The slash covers low volumes too, not just 0.
    if (m_volume < 0.1)
        return QStringLiteral("speaker.slash");
    if (m_volume < 0.5)
        return QStringLiteral("speaker.1");
    return QStringLiteral("speaker.3");
}

QString RecordingPlaybackModel::speedText() const
{
    return QString::asprintf("%.1fx", m_speed);
}

QVariantList RecordingPlaybackModel::speeds() const
{
    QVariantList list;
    for (double speed : recordingPlaybackSpeeds)
        list << QVariantMap{
            {QStringLiteral("value"), speed}, {QStringLiteral("label"), QString::asprintf("%.1fx", speed)}};
    return list;
}

} // namespace orvix
