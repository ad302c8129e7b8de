#pragma once

#include "AudioPlayer.h"

#include <QByteArray>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QFileInfo;
class QTemporaryDir;

namespace orvix {

// Plays a recording through the sound server: libsndfile decodes it, and a playback stream of libpulse's
// threaded main loop carries it to the default output. What libsndfile cannot read (m4a, webm…) is converted
// once into a WAV of the player's own and played from there.
//
// The clock is the stream's: the position is where the current stream began in the file plus what the server
// says it has played of it. A move, a rate change or a start after the end begins a new stream at the file
// position asked for, so the clock never needs correcting after one. The rate is the stream's sample rate (the
// file's rate times the speed): the server resamples to the output, as it does for any file whose rate is not
// the output's, and the pitch goes with the speed.
class PulseAudioPlayer final : public AudioPlayer {
public:
    // Writes a WAV that libsndfile reads at `output` from the media file at `source`. Resolves with nothing once
    // written, or with why not (a sentence for the user).
    using ConvertMedia = std::function<QCoro::Task<std::optional<QString>>(QString source, QString output)>;

    struct Options {
        // As libpulse takes it; empty: the user's default server.
        QByteArray server = {};
        // None: only what libsndfile reads plays.
        ConvertMedia convert = {};
    };

    PulseAudioPlayer();
    explicit PulseAudioPlayer(Options options);
    ~PulseAudioPlayer() override;

    QCoro::Task<std::optional<AudioPlayerError>> open(QString path) override;
    bool isOpen() const override { return m_open; }
    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    double duration() const override { return m_duration; }
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    bool isRateEnabled() const override { return m_rateEnabled; }
    void setRateEnabled(bool enabled) override;
    float rate() const override { return m_rate; }
    void setRate(float rate) override;
    float volume() const override { return m_volume; }
    void setVolume(float volume) override;

    // How often the server has said that the output ran dry of this player's sound (a machine too busy to write
    // the queue on in time): each a break in the sound of one of the output's blocks or more. A stream's end may
    // count once too, when its last sample has gone before the server has seen the drain asked for.
    quint64 outputUnderflows() const;

private:
    // What the main loop's thread shares with this one, under the loop's lock.
    struct Playback;

    // The player went away, or another file was opened or it was closed, since the open of `generation` began.
    static bool overtaken(const QPointer<PulseAudioPlayer>& player, quint64 generation);
    // Where the converted copy of `file` goes; empty when no folder could be made for it.
    QString conversionPathFor(const QFileInfo& file);
    void close();
    void setPlaying(bool playing);
    // Holds the stream for a pause (`playOn` false) or a change of rate, without waiting for the server.
    void hold(bool playOn);
    // The server said where the held stream stopped, or did not in time: the stream starts again there (when
    // playing), and the position is said.
    void streamHeld(quint64 stream);
    void holdTimedOut();
    void settled();
    // Called on this thread for what the loop's thread saw.
    void streamDrained(quint64 stream);
    void streamFailed(quint64 stream, const QString& message);
    void reachedTheEnd(quint64 stream);

    Options m_options;
    std::unique_ptr<Playback> m_playback;
    QTimer m_ticker;
    // Gives up on a server that does not say where a held stream stopped.
    QTimer m_holdGuard;
    // Counts opens and closes: an open overtaken while it read the file resolves as cancelled.
    quint64 m_openGeneration = 0;
    // The converted copies, named after their source's path, size and time of change; gone with the player.
    std::unique_ptr<QTemporaryDir> m_conversions;
    QString m_fileName;
    double m_duration = 0;
    bool m_open = false;
    bool m_playing = false;
    bool m_atEnd = false;
    bool m_rateEnabled = false;
    float m_rate = 1;
    float m_volume = 1;
};

} // namespace orvix
