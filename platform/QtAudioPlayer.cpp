/*
 * Plays one local audio file at a time through Qt's media player and turns its asynchronous status
 * and error reports into a single awaited answer per open. open() hands the file to startOpening()
 * and sleeps on a shared Opening. The loaded status, an error, the timeout, close() or the
 * destructor ends that wait through finishOpening(). From then on m_open gates playback and
 * seeking, and m_playing and m_atEnd track how far it has got. A ticker that runs only during
 * playback reports the position.
 */
#include "QtAudioPlayer.h"

#include "WakeUp.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace orvix {

// Shared by the waiting coroutine and the player, so the answer can still be read after the player
// has let go of it or is gone. An empty error means the file loaded.
struct QtAudioPlayer::Opening {
    WakeUp wake;
    std::optional<AudioPlayerError> error;
};

QtAudioPlayer::QtAudioPlayer() : QtAudioPlayer(Options{}) { }

QtAudioPlayer::QtAudioPlayer(Options options)
    : m_options(options)
    , m_output(std::make_unique<QAudioOutput>())
    , m_player(std::make_unique<QMediaPlayer>())
{
    m_player->setAudioOutput(m_output.get());
    // Enums pass as int because the header only forward-declares QMediaPlayer and so cannot name
    // its nested types.
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this,
        [this](QMediaPlayer::MediaStatus status) { mediaStatusChanged(int(status)); });
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this,
        [this](QMediaPlayer::Error error, const QString& message) { errorOccurred(int(error), message); });
    m_ticker.setInterval(positionUpdateIntervalMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, [this] { emit positionChanged(currentTime()); });
}

QtAudioPlayer::~QtAudioPlayer()
{
    // An open() still waiting resumes, cancelled, once this player is gone.
    if (m_opening)
        finishOpening(AudioPlayerError{.kind = AudioPlayerError::Kind::cancelled, .fileName = m_fileName});
    m_ticker.stop();
    // Cuts the player off before the members go, so that nothing it signals while being torn down
    // reaches a half-destroyed object.
    m_player->disconnect(this);
}

QCoro::Task<std::optional<AudioPlayerError>> QtAudioPlayer::open(QString path)
{
    // Comes before the checks, so a path that is then rejected still leaves the previous file
    // closed and any earlier open() cancelled.
    close();
    const QFileInfo file(path);
    const QString name = file.fileName();
    if (!file.exists())
        co_return AudioPlayerError{.kind = AudioPlayerError::Kind::fileNotFound, .fileName = name};
    if (file.isDir())
        co_return AudioPlayerError{.kind = AudioPlayerError::Kind::notAudio, .fileName = name};
    if (!file.isReadable())
        co_return AudioPlayerError{.kind = AudioPlayerError::Kind::notReadable, .fileName = name};
    const std::shared_ptr<Opening> opening = startOpening(file);
    const QPointer<QtAudioPlayer> self(this);
    const WakeUp loaded = opening->wake;
    co_await loaded;
    std::optional<AudioPlayerError> error = opening->error;
    // Overtaken between the answer and this resumption: the file open now is another one.
    if (!error && (!self || self->m_opening || !self->m_open || self->m_fileName != name))
        error = AudioPlayerError{.kind = AudioPlayerError::Kind::cancelled, .fileName = name};
    co_return error;
}

std::shared_ptr<QtAudioPlayer::Opening> QtAudioPlayer::startOpening(const QFileInfo& file)
{
    auto opening = std::make_shared<Opening>();
    // Set before setSource(), as a status or error reported from within that call would otherwise
    // find no open to answer.
    m_opening = opening;
    m_fileName = file.fileName();
    QTimer::singleShot(m_options.openTimeoutMs, this, [this, opening] {
        // A timer is not stopped when its open ends; one left over from an earlier file finds
        // another Opening here, or none, and does nothing. The captured pointer keeps the old
        // Opening alive, so its address cannot be reused by a new one.
        if (m_opening != opening)
            return;
        finishOpening(AudioPlayerError{.kind = AudioPlayerError::Kind::playbackFailed,
            .fileName = m_fileName,
            .detail = QStringLiteral("Reading it took too long.")});
        m_player->setSource(QUrl());
    });
    m_player->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    return opening;
}

void QtAudioPlayer::finishOpening(std::optional<AudioPlayerError> error)
{
    // Takes the Opening out first, so only the first outcome counts: a later error or timeout for
    // the same file finds nothing to finish.
    const std::shared_ptr<Opening> opening = std::exchange(m_opening, nullptr);
    if (!opening)
        return;
    // Written before the wake-up fires, since the coroutine reads it on resuming.
    opening->error = std::move(error);
    opening->wake.fire();
}

void QtAudioPlayer::close()
{
    if (m_opening)
        finishOpening(AudioPlayerError{.kind = AudioPlayerError::Kind::cancelled, .fileName = m_fileName});
    m_ticker.stop();
    setPlaying(false);
    // Cleared before the player is stopped and emptied, so that whatever it reports meanwhile is
    // ignored by the handlers.
    m_open = false;
    m_atEnd = false;
    if (!m_player->source().isEmpty()) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
}

void QtAudioPlayer::mediaStatusChanged(int status)
{
    switch (QMediaPlayer::MediaStatus(status)) {
    case QMediaPlayer::LoadedMedia:
        if (!m_opening)
            return;
        // An image or a video without sound loads too, with nothing to hear.
        if (!m_player->hasAudio()) {
            finishOpening(AudioPlayerError{.kind = AudioPlayerError::Kind::notAudio, .fileName = m_fileName});
            return;
        }
        m_open = true;
        applyRate();
        finishOpening(std::nullopt);
        return;
    case QMediaPlayer::InvalidMedia:
        // errorFor() runs as the argument, while m_opening is still set, which is what lets it
        // answer notAudio.
        if (m_opening)
            finishOpening(errorFor(int(m_player->error()), m_player->errorString()));
        return;
    case QMediaPlayer::EndOfMedia:
        if (!m_open || !m_playing)
            return;
        // Set before the signals, so that a listener asking currentTime() gets the full duration
        // rather than the backend's last position.
        m_atEnd = true;
        m_ticker.stop();
        setPlaying(false);
        emit positionChanged(duration());
        emit finished();
        return;
    default:
        return;
    }
}

void QtAudioPlayer::errorOccurred(int error, const QString& message)
{
    if (QMediaPlayer::Error(error) == QMediaPlayer::NoError)
        return;
    if (m_opening) {
        finishOpening(errorFor(error, message));
        return;
    }
    // With no file open and none being opened, an error belongs to a source already given up, such
    // as one that timed out.
    if (!m_open)
        return;
    m_ticker.stop();
    setPlaying(false);
    emit failed(errorFor(error, message));
}

// The same framework error reads differently by phase: a ResourceError gives notAudio during
// opening but stays playbackFailed during playback. Callers must therefore ask before
// finishOpening() clears m_opening.
AudioPlayerError QtAudioPlayer::errorFor(int error, const QString& message) const
{
    AudioPlayerError result{.kind = AudioPlayerError::Kind::playbackFailed, .fileName = m_fileName, .detail = message};
    switch (QMediaPlayer::Error(error)) {
    case QMediaPlayer::AccessDeniedError:
        result.kind = AudioPlayerError::Kind::notReadable;
        break;
    case QMediaPlayer::NoError:
    case QMediaPlayer::FormatError:
    case QMediaPlayer::ResourceError:
        // While a file that exists and can be read is being opened, the framework failing on it means it
        // could not make sound out of it (GStreamer reports an unknown kind of file as a resource error).
        if (m_opening)
            result.kind = AudioPlayerError::Kind::notAudio;
        break;
    default:
        break;
    }
    return result;
}

void QtAudioPlayer::play()
{
    if (!m_open || m_playing)
        return;
    // After the end, playing starts over from the beginning; a seek in between clears the flag,
    // and playback then goes on from the chosen place.
    if (m_atEnd) {
        m_atEnd = false;
        m_player->setPosition(0);
    }
    applyRate();
    m_player->play();
    setPlaying(true);
    m_ticker.start();
}

void QtAudioPlayer::pause()
{
    if (!m_playing)
        return;
    m_player->pause();
    m_ticker.stop();
    setPlaying(false);
}

void QtAudioPlayer::stop()
{
    if (!m_open)
        return;
    m_player->stop();
    m_ticker.stop();
    setPlaying(false);
    m_atEnd = false;
    // Sent even when nothing was playing, so a display left at a paused or finished position
    // returns to the start.
    emit positionChanged(0);
}

double QtAudioPlayer::duration() const
{
    return m_open ? double(m_player->duration()) / 1000.0 : 0.0;
}

double QtAudioPlayer::currentTime() const
{
    if (!m_open)
        return 0;
    if (m_atEnd)
        return duration();
    // The backend's milliseconds become seconds, held within the file: 2500 gives 2.5, and 10040
    // in a file of 10000 gives 10.0.
    return std::clamp(double(m_player->position()) / 1000.0, 0.0, duration());
}

void QtAudioPlayer::setCurrentTime(double seconds)
{
    if (!m_open || !std::isfinite(seconds))
        return;
    const double position = std::clamp(seconds, 0.0, duration());
    m_atEnd = false;
    // Rounded to the nearest millisecond: 1.2346 s becomes 1235. In a 10 s file a request for 12
    // has already been cut to 10.0.
    m_player->setPosition(qint64(std::llround(position * 1000.0)));
    // Announced here because the ticker is silent while paused.
    emit positionChanged(position);
}

float QtAudioPlayer::volume() const
{
    return m_output->volume();
}

void QtAudioPlayer::setVolume(float volume)
{
    m_output->setVolume(std::clamp(volume, 0.0f, 1.0f));
}

void QtAudioPlayer::setRateEnabled(bool enabled)
{
    m_rateEnabled = enabled;
    if (m_open)
        applyRate();
}

void QtAudioPlayer::setRate(float rate)
{
    // Written as a negation so that NaN, which fails every comparison, is refused along with zero
    // and negative rates.
    if (!(rate > 0) || !std::isfinite(rate))
        return;
    m_rate = rate;
    // Without an open file the rate is only remembered; loading and play() both apply it.
    if (m_open)
        applyRate();
}

void QtAudioPlayer::setPlaying(bool playing)
{
    // Repeated calls with the same state emit nothing, so close() and the error paths can call
    // this without checking first.
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void QtAudioPlayer::applyRate()
{
    m_player->setPlaybackRate(effectiveRate());
}

} // namespace orvix
