#pragma once

#include "AudioPlayer.h"

#include <QTimer>

#include <memory>

class QAudioOutput;
class QFileInfo;
class QMediaPlayer;

namespace orvix {

// Qt Multimedia's media player on the default output (the sound server's default sink). It needs no more than
// Qt, so it lives here rather than in platform/linux. Its position is read from the player on a timer of its
// own: QMediaPlayer's position signal comes at the backend's pace, irregularly.
class QtAudioPlayer final : public AudioPlayer {
public:
    struct Options {
        // How long a file may take to be read before opening it fails; a media framework that hangs on a file
        // must not leave the page waiting for ever.
        int openTimeoutMs = 10000;
    };

    QtAudioPlayer();
    explicit QtAudioPlayer(Options options);
    ~QtAudioPlayer() override;

    QCoro::Task<std::optional<AudioPlayerError>> open(QString path) override;
    bool isOpen() const override { return m_open; }
    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    double duration() const override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    bool isRateEnabled() const override { return m_rateEnabled; }
    void setRateEnabled(bool enabled) override;
    float rate() const override { return m_rate; }
    void setRate(float rate) override;
    float volume() const override;
    void setVolume(float volume) override;

private:
    // What one open() waits for: the file loaded, or why not.
    struct Opening;

    // Starts reading the file; a plain function, so that the coroutine only awaits.
    std::shared_ptr<Opening> startOpening(const QFileInfo& file);
    void close();
    void finishOpening(std::optional<AudioPlayerError> error);
    void mediaStatusChanged(int status);
    void errorOccurred(int error, const QString& message);
    AudioPlayerError errorFor(int error, const QString& message) const;
    void setPlaying(bool playing);
    void applyRate();

    Options m_options;
    // The output outlives the player that plays into it.
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    QTimer m_ticker;
    std::shared_ptr<Opening> m_opening;
    QString m_fileName;
    bool m_open = false;
    bool m_playing = false;
    bool m_atEnd = false;
    bool m_rateEnabled = false;
    float m_rate = 1;
};

} // namespace orvix
