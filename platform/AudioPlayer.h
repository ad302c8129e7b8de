#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace orvix {

// Why a file cannot be played. A value, handed back by `AudioPlayer::open` and `AudioPlayer::failed`: a page
// that cannot play its recording still works, it only says why.
struct AudioPlayerError {
    enum class Kind {
        // Nothing at the path.
        fileNotFound,
        // There is a file, but this user may not read it.
        notReadable,
        // The file holds no sound the player can decode (another kind of file, or a damaged one).
        notAudio,
        // The sound could not be played out: no output, or the media framework failed underway.
        playbackFailed,
        // Another file was opened, or the player went away, before this one was ready.
        cancelled,
    };
    Kind kind = Kind::playbackFailed;
    // The file's name (not its folder), for the message.
    QString fileName = {};
    // What the media framework said, when it said anything.
    QString detail = {};
    bool operator==(const AudioPlayerError&) const = default;

    // The text a user is shown: which file, and what went wrong with it.
    QString errorDescription() const;
};

// Plays one audio file at a time: a recording on a transcript's page. Opening is asynchronous (the media
// framework reads the file's header first); everything else answers at once. Lives on the main thread.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // How often `positionChanged` comes while playing: steady, so that a time label and a waveform's cursor
    // move evenly.
    static constexpr int positionUpdateIntervalMs = 50;

    // Opens the file at `path`, replacing the one before (which stops), ready at its start. Resolves with no
    // error once the file can be played, or with why not; the player is then empty. An open that a later one
    // overtakes resolves as cancelled.
    virtual QCoro::Task<std::optional<AudioPlayerError>> open(QString path) = 0;
    // Whether a file is open and ready to play.
    virtual bool isOpen() const = 0;

    // Plays from the current position (from the start again once the end was reached). Nothing without a file.
    virtual void play() = 0;
    // Stops where it is.
    virtual void pause() = 0;
    // Stops and goes back to the start.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    // Seconds; 0 without a file.
    virtual double duration() const = 0;
    // The position in seconds; the end once the file has played to it.
    virtual double currentTime() const = 0;
    // Moves the position, kept within the file (0 to `duration()`), playing or not. Nothing without a file.
    virtual void setCurrentTime(double seconds) = 0;

    // The speed: `rate()` applies only while the rate control is on (off by default); with it off the file
    // plays at its own speed. A rate that is not above 0 is ignored.
    virtual bool isRateEnabled() const = 0;
    virtual void setRateEnabled(bool enabled) = 0;
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
    // The speed the file plays at.
    double effectiveRate() const { return isRateEnabled() ? double(rate()) : 1.0; }
    // The loudness, 0 (silent) to 1 (the file's own), kept within that range; 1 at first.
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;

signals:
    // The position: every `positionUpdateIntervalMs` while playing, and after each move.
    void positionChanged(double seconds);
    void playingChanged(bool playing);
    // The file played to its end, where the player now stands, not playing.
    void finished();
    // Playing failed after the file was opened; the player has stopped.
    void failed(const AudioPlayerError& error);
};

// What fake players find at a path; shared by every fake player of a test, so that a test sets it up before
// the code under test makes its player.
struct FakeAudioFiles {
    // The files that play, with their durations in seconds.
    QHash<QString, double> durations;
    // What opening these paths gives. A path in neither table is missing.
    QHash<QString, AudioPlayerError> errors;
};

// A player for view-model tests: no sound, and its time moves only when the test calls `advance`.
class FakeAudioPlayer final : public AudioPlayer {
public:
    explicit FakeAudioPlayer(std::shared_ptr<FakeAudioFiles> files = std::make_shared<FakeAudioFiles>())
        : m_files(std::move(files))
    {
    }

    std::shared_ptr<FakeAudioFiles> files() const { return m_files; }
    // Every path asked for, in order.
    QStringList opened;

    QCoro::Task<std::optional<AudioPlayerError>> open(QString path) override
    {
        stopPlaying();
        m_path.clear();
        m_position = 0;
        opened << path;
        const int slash = int(path.lastIndexOf(QLatin1Char('/')));
        const QString name = path.mid(slash + 1);
        if (m_files->errors.contains(path)) {
            AudioPlayerError error = m_files->errors.value(path);
            error.fileName = name;
            co_return error;
        }
        if (!m_files->durations.contains(path))
            co_return AudioPlayerError{.kind = AudioPlayerError::Kind::fileNotFound, .fileName = name};
        m_path = path;
        co_return std::nullopt;
    }
    bool isOpen() const override { return !m_path.isEmpty(); }
    // The open file's path; empty when none is.
    QString path() const { return m_path; }

    void play() override
    {
        if (!isOpen() || m_playing)
            return;
        if (m_atEnd) {
            m_atEnd = false;
            m_position = 0;
        }
        m_playing = true;
        emit playingChanged(true);
    }
    void pause() override { stopPlaying(); }
    void stop() override
    {
        stopPlaying();
        m_atEnd = false;
        m_position = 0;
        if (isOpen())
            emit positionChanged(0);
    }
    bool isPlaying() const override { return m_playing; }

    double duration() const override { return isOpen() ? m_files->durations.value(m_path) : 0; }
    double currentTime() const override { return m_position; }
    void setCurrentTime(double seconds) override
    {
        if (!isOpen() || !std::isfinite(seconds))
            return;
        m_atEnd = false;
        m_position = std::clamp(seconds, 0.0, duration());
        emit positionChanged(m_position);
    }

    float volume() const override { return m_volume; }
    void setVolume(float volume) override { m_volume = std::clamp(volume, 0.0f, 1.0f); }
    bool isRateEnabled() const override { return m_rateEnabled; }
    void setRateEnabled(bool enabled) override { m_rateEnabled = enabled; }
    float rate() const override { return m_rate; }
    void setRate(float rate) override
    {
        if (rate > 0 && std::isfinite(rate))
            m_rate = rate;
    }

    // `seconds` of playing go by, as one tick of the position timer: the position moves on by them times the
    // effective rate. At the end the player stops there and says it finished. Nothing while not playing.
    void advance(double seconds)
    {
        if (!m_playing)
            return;
        m_position = std::min(m_position + seconds * effectiveRate(), duration());
        emit positionChanged(m_position);
        if (m_position >= duration()) {
            m_atEnd = true;
            stopPlaying();
            emit finished();
        }
    }
    // Playing fails underway, as a lost output would make it.
    void fail(AudioPlayerError error)
    {
        stopPlaying();
        emit failed(error);
    }

private:
    void stopPlaying()
    {
        if (!m_playing)
            return;
        m_playing = false;
        emit playingChanged(false);
    }

    std::shared_ptr<FakeAudioFiles> m_files;
    QString m_path;
    double m_position = 0;
    bool m_playing = false;
    bool m_atEnd = false;
    bool m_rateEnabled = false;
    float m_rate = 1;
    float m_volume = 1;
};

} // namespace orvix
