/*
 * Drives playback of one recording and supplies its waveform samples, speaker regions and time
 * texts. The audio player is opened lazily on the first play; until then seeks and speed changes
 * are kept in the model and handed over once the player is open. Opening and waveform generation
 * are coroutines, so each checks after its wait that the model and its own piece of work are still
 * current. cleanup drops both and leaves the position and speed for a later play.
 */
#include "transcripts/WaveformPlaybackModel.h"

#include "AudioPlayer.h"
#include "library/RecordSaver.h"
#include "logging/AppLogger.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "ui/Color.h"

#include <QColor>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace orvix {

namespace {
const Logger& waveformPlaybackLog()
{
    static const Logger logger(QStringLiteral("WaveformPlaybackView"));
    return logger;
}

// Gives the width of the leading time field: 0 to 9 need one digit, 10 to 99 two.
int waveformDigitCount(qint64 value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Cuts fractions off, so 12.9 becomes 12. NaN, infinities and anything below 1 give 0, and the
// upper clamp keeps the conversion to an integer within range.
qint64 waveformWholeSeconds(double value)
{
    if (!std::isfinite(value) || value < 1)
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return qint64(value);
}
} // namespace

// The duration starts as the one stored on the recording, or 0 without a recording, and is
// replaced by the player's own once that has opened.
WaveformPlaybackModel::WaveformPlaybackModel(std::shared_ptr<AudioRecording> recording,
    QList<std::shared_ptr<SpeakerSegment>> speakerSegments, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_recording(std::move(recording))
    , m_dependencies(std::move(dependencies))
    , m_regions(regionsFor(speakerSegments))
    , m_duration(m_recording ? m_recording->duration() : 0)
{
    waveformPlaybackLog().info(QStringLiteral("Waveform view appeared for recording %1, samples: %2, duration: %3, "
                                              "speaker segments: %4")
                                   .arg(m_recording ? m_recording->id().toString(QUuid::WithoutBraces) : QString())
                                   .arg(waveformSamples().size())
                                   .arg(m_duration)
                                   .arg(speakerSegments.size()));
}

// A generation still running holds its own token and a QPointer to this model, so it can outlive
// the model and end without touching it.
WaveformPlaybackModel::~WaveformPlaybackModel()
{
    if (m_waveformToken)
        m_waveformToken->cancel();
}

QList<float> WaveformPlaybackModel::waveformSamples() const
{
    return m_recording ? m_recording->waveformSamples() : QList<float>();
}

// The reference, not the time, picks the layout and the width of the first field, so the text
// keeps its length while playback runs. A time of 65 reads "01:05" against a reference of 600, and
// "0:01:05" against 7200. A reference that is not finite or not positive counts as 0.
QString WaveformPlaybackModel::formatTime(double time, double reference)
{
    const qint64 total = std::isfinite(reference) && reference > 0
        ? qint64(std::min(reference, double(std::numeric_limits<int>::max())))
        : 0;
    const qint64 t = waveformWholeSeconds(time);
    if (total > 3599) {
        const int width = waveformDigitCount(total / 3600);
        return QStringLiteral("%1:%2:%3")
            .arg(t / 3600, width, 10, QLatin1Char('0'))
            .arg((t / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(t % 60, 2, 10, QLatin1Char('0'));
    }
    const int width = waveformDigitCount(total / 60);
    return QStringLiteral("%1:%2").arg(t / 60, width, 10, QLatin1Char('0')).arg(t % 60, 2, 10, QLatin1Char('0'));
}

QString WaveformPlaybackModel::speedLabel(float speed)
{
    if (speed == 1.0F)
        return QStringLiteral("1x");
    if (std::floor(speed) != speed)
        return QString::asprintf("%.1fx", double(speed));
    return QString::number(qint64(speed)) + QLatin1Char('x');
}

// Steps through the speeds table and wraps from its last entry to its first. The exact comparison
// relies on the speed having come from that table; any other value falls back to 1.
float WaveformPlaybackModel::nextSpeed(float speed)
{
    constexpr int count = int(std::size(speeds));
    for (int i = 0; i < count; ++i) {
        if (speeds[i] == speed)
            return speeds[(i + 1) % count];
    }
    return 1.0F;
}

QVariantList WaveformPlaybackModel::regionsFor(const QList<std::shared_ptr<SpeakerSegment>>& segments)
{
    QVariantList regions;
    for (const std::shared_ptr<SpeakerSegment>& segment : segments) {
        // Written as a negation so that a NaN bound is dropped too, along with empty and reversed
        // segments.
        if (!(segment->endTime() > segment->startTime()))
            continue;
        const std::shared_ptr<Speaker> speaker = segment->speaker();
        const Color color = segment->speakerColor();
        // The id takes in the speaker, the colour and both times, so a segment that is reassigned,
        // recoloured or moved gets a new id.
        regions.append(QVariantMap{
            {QStringLiteral("id"),
                QStringLiteral("%1-%2-%3-%4-%5")
                    .arg(segment->id().toString(QUuid::WithoutBraces),
                        speaker ? speaker->id().toString(QUuid::WithoutBraces) : QStringLiteral("unknown"),
                        speaker ? speaker->colorHex() : QStringLiteral("unknown"),
                        QString::number(segment->startTime()), QString::number(segment->endTime()))},
            {QStringLiteral("startTime"), segment->startTime()},
            {QStringLiteral("endTime"), segment->endTime()},
            {QStringLiteral("color"), QColor::fromRgbF(float(color.red), float(color.green), float(color.blue))},
        });
    }
    return regions;
}

void WaveformPlaybackModel::setSpeakerSegments(const QList<std::shared_ptr<SpeakerSegment>>& segments)
{
    QVariantList regions = regionsFor(segments);
    // Comparing the finished maps means that a fresh list of segments which would look the same
    // causes no signal.
    if (regions == m_regions)
        return;
    m_regions = std::move(regions);
    emit speakerRegionsChanged();
}

void WaveformPlaybackModel::setCurrentTime(double seconds)
{
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    emit positionChanged();
}

void WaveformPlaybackModel::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    emit playingChanged();
}

// Yields true once a player is open, at once if one already is. It yields false without a
// recording or a player factory, on failure, and while another call is still opening, so a second
// play during the opening does nothing.
QCoro::Task<bool> WaveformPlaybackModel::setupPlayerIfNeeded()
{
    if (m_player && m_player->isOpen())
        co_return true;
    if (!m_recording || !m_dependencies.makeAudioPlayer || m_isOpening)
        co_return false;
    QPointer<WaveformPlaybackModel> self(this);
    m_isOpening = true;
    std::unique_ptr<AudioPlayer> player = m_dependencies.makeAudioPlayer();
    AudioPlayer* opening = player.get();
    // The player is stored before the wait so that cleanup can drop it meanwhile; the raw pointer
    // then tells whether the stored player is still the one opened here.
    m_player = std::move(player);
    QCoro::Task<std::optional<AudioPlayerError>> opened = opening->open(m_recording->filePath());
    const std::optional<AudioPlayerError> error = co_await std::move(opened);
    // The model is checked before any member is read. When the player was replaced or dropped,
    // m_isOpening is left alone, since cleanup has already cleared it and a newer opening may have
    // set it again.
    if (!self || self->m_player.get() != opening)
        co_return false;
    m_isOpening = false;
    if (error) {
        waveformPlaybackLog().error(QStringLiteral("Failed to setup audio player: ") + error->errorDescription());
        m_errorText = error->errorDescription();
        // Dropping the failed player lets the next play start over with a new one. The signal goes
        // out for the new error text, although m_isPlaying has not changed.
        m_player.reset();
        emit playingChanged();
        co_return false;
    }
    m_errorText.clear();
    m_player->setRateEnabled(true);
    m_player->setRate(m_speed);
    m_duration = m_player->duration();
    // A position chosen before the player existed is carried over, cut to the real length: 90 in a
    // file of 60 seconds becomes 60.
    if (m_currentTime > 0)
        m_player->setCurrentTime(std::min(m_currentTime, m_duration));
    // Taken while paused too: a pause is settled where the sound server stopped the sound, a moment after it.
    connect(m_player.get(), &AudioPlayer::positionChanged, this, [this](double seconds) {
        // While the user drags, the player's reports would pull the position away from where the
        // user put it.
        if (!m_isUserScrubbing)
            setCurrentTime(seconds);
    });
    connect(m_player.get(), &AudioPlayer::finished, this, &WaveformPlaybackModel::handleFinished);
    connect(m_player.get(), &AudioPlayer::failed, this, [this](const AudioPlayerError& failure) {
        waveformPlaybackLog().error(QStringLiteral("Playback failed: ") + failure.errorDescription());
        m_errorText = failure.errorDescription();
        setPlaying(false);
        // setPlaying is silent when playback was already stopped, so this signal makes the error
        // text known in that case too.
        emit playingChanged();
    });
    waveformPlaybackLog().info(QStringLiteral("Audio player setup complete, duration: %1").arg(m_duration));
    emit positionChanged();
    co_return true;
}

void WaveformPlaybackModel::togglePlayback()
{
    if (m_isPlaying)
        pause();
    else
        play();
}

// Starts running when called, and callers here do not wait for the result. The first play suspends
// while the file opens, so m_isPlaying turns true only after that.
QCoro::Task<> WaveformPlaybackModel::play()
{
    QPointer<WaveformPlaybackModel> self(this);
    QCoro::Task<bool> setting = setupPlayerIfNeeded();
    const bool ready = co_await std::move(setting);
    // The model may be gone or cleanup may have dropped the player during the wait, so both are
    // checked again.
    if (!self || !ready || !m_player)
        co_return;
    m_player->setRateEnabled(true);
    m_player->setRate(m_speed);
    m_player->play();
    setPlaying(true);
    waveformPlaybackLog().debug(QStringLiteral("Started playback at %1x speed").arg(double(m_speed)));
}

void WaveformPlaybackModel::pause()
{
    if (m_player)
        m_player->pause();
    setPlaying(false);
    waveformPlaybackLog().debug(QStringLiteral("Paused playback"));
}

// Both the model and the player go back to 0, and the player stays open, so the next play starts
// from the beginning without opening the file again.
void WaveformPlaybackModel::handleFinished()
{
    setPlaying(false);
    setCurrentTime(0);
    if (m_player)
        m_player->setCurrentTime(0);
    waveformPlaybackLog().debug(QStringLiteral("Playback finished"));
}

// Without an open player only the model's position moves, and setupPlayerIfNeeded applies it
// later. Values that are not finite are ignored.
void WaveformPlaybackModel::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    setCurrentTime(seconds);
    if (m_player && m_player->isOpen())
        m_player->setCurrentTime(seconds);
    waveformPlaybackLog().debug(QStringLiteral("Seeked to %1").arg(seconds));
}

void WaveformPlaybackModel::skipBackward()
{
    const double target = std::max(m_currentTime - skipSeconds, 0.0);
    setCurrentTime(target);
    if (m_player && m_player->isOpen())
        m_player->setCurrentTime(target);
    waveformPlaybackLog().debug(QStringLiteral("Rewound to %1").arg(target));
}

void WaveformPlaybackModel::skipForward()
{
    // The limit is the recording's stored duration until a player has opened, then the player's.
    const double target = std::min(m_currentTime + skipSeconds, m_duration);
    setCurrentTime(target);
    if (m_player && m_player->isOpen())
        m_player->setCurrentTime(target);
    waveformPlaybackLog().debug(QStringLiteral("Forwarded to %1").arg(target));
}

// The speed is kept in m_speed even when there is no player; setupPlayerIfNeeded and play both set
// it on the player.
void WaveformPlaybackModel::cyclePlaybackSpeed()
{
    m_speed = nextSpeed(m_speed);
    applyPlaybackSpeed();
    emit speedChanged();
    waveformPlaybackLog().debug(QStringLiteral("Changed playback speed to %1x").arg(double(m_speed)));
}

void WaveformPlaybackModel::applyPlaybackSpeed()
{
    if (!m_player)
        return;
    m_player->setRateEnabled(true);
    m_player->setRate(m_speed);
}

void WaveformPlaybackModel::setUserScrubbing(bool scrubbing)
{
    m_isUserScrubbing = scrubbing;
}

// Seeking comes first so that a player opened by play already starts at the wanted position.
void WaveformPlaybackModel::externalSeek(double seconds)
{
    seek(seconds);
    if (!m_isPlaying)
        play();
}

void WaveformPlaybackModel::generateWaveformIfNeeded()
{
    if (!m_recording)
        return;
    const qsizetype samples = m_recording->waveformSamples().size();
    if (samples > 0 || m_isGeneratingWaveform || !m_dependencies.generateWaveform) {
        waveformPlaybackLog().debug(
            QStringLiteral("Skipping waveform generation for recording %1, samples: %2, isGenerating: %3")
                .arg(m_recording->id().toString(QUuid::WithoutBraces))
                .arg(samples)
                .arg(m_isGeneratingWaveform));
        return;
    }
    // The flag and the token must be in place before the coroutine starts, because it runs at once
    // up to its first suspension and clears both when it ends.
    m_isGeneratingWaveform = true;
    emit waveformChanged();
    if (m_waveformToken)
        m_waveformToken->cancel();
    CancellationToken token;
    m_waveformToken = token;
    runWaveformGeneration(QPointer(this), m_recording->fileURL(), token);
}

// Static, with its arguments taken by value, so that the coroutine keeps what it needs in its own
// frame even if the model is destroyed. The first use of self needs no check, as the caller is the
// live model and nothing has been awaited yet.
QCoro::Task<> WaveformPlaybackModel::runWaveformGeneration(
    QPointer<WaveformPlaybackModel> self, QUrl file, CancellationToken token)
{
    QCoro::Task<QList<float>> generating = self->m_dependencies.generateWaveform(file);
    std::optional<QList<float>> samples;
    QString failure;
    bool cancelled = false;
    // Nobody awaits this task, so failures are caught here and turned into a log line.
    try {
        samples = co_await std::move(generating);
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Whoever cancelled the token has already reset the model's state, and a newer generation may
    // own the flag and token by now, so nothing is touched.
    if (!self || token.isCancelled())
        co_return;
    self->m_isGeneratingWaveform = false;
    self->m_waveformToken.reset();
    // Reached only when the generator itself reported cancellation while this token was still in
    // force.
    if (cancelled) {
        waveformPlaybackLog().debug(QStringLiteral("Waveform generation cancelled"));
    } else if (!samples) {
        waveformPlaybackLog().error(QStringLiteral("Failed to generate waveform: ") + failure);
    } else if (!self->m_recording->waveformSamples().isEmpty()) {
        waveformPlaybackLog().debug(QStringLiteral("Waveform already present; skipping duplicate update"));
    } else {
        self->m_recording->setWaveformSamples(*samples);
        // A refused save is reported by the saver; the samples stay on the recording for this run.
        if (self->m_dependencies.saver)
            std::ignore = self->m_dependencies.saver->save(self->m_recording);
        waveformPlaybackLog().info(QStringLiteral("Waveform generated successfully"));
    }
    emit self->waveformChanged();
}

// Can be called repeatedly. A cancelled generation returns without a signal, so the end of
// generating is announced here, and only if one was running.
void WaveformPlaybackModel::cleanup()
{
    if (m_waveformToken) {
        m_waveformToken->cancel();
        m_waveformToken.reset();
    }
    const bool wasGenerating = std::exchange(m_isGeneratingWaveform, false);
    if (m_player)
        m_player->stop();
    m_player.reset();
    // An opening interrupted here finds its player gone and returns early without clearing this
    // flag; left set, it would block every later opening.
    m_isOpening = false;
    setPlaying(false);
    if (wasGenerating)
        emit waveformChanged();
    waveformPlaybackLog().debug(QStringLiteral("Cleaned up audio player"));
}

} // namespace orvix
