#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orvix {

class AudioPlayer;
class AudioRecording;

// The recording details card: one recording's name, date, length and size, its waveform, play and pause,
// 15-second skips, a position slider, a volume slider and a choice of six speeds. It plays through a player of
// its own, opened when the card shows and stopped at its start when it goes away; the end of the file puts
// it back to the start.
class RecordingPlaybackModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the transcript page makes it")
    Q_PROPERTY(QString fileName READ fileName NOTIFY recordingChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY recordingChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY recordingChanged)
    Q_PROPERTY(QString fileSizeText READ fileSizeText NOTIFY recordingChanged)
    Q_PROPERTY(QList<float> waveform READ waveform NOTIFY recordingChanged)
    Q_PROPERTY(double duration READ duration NOTIFY recordingChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY recordingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY positionChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY positionChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY positionChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(QString volumeSymbol READ volumeSymbol NOTIFY volumeChanged)
    Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY speedChanged)
    Q_PROPERTY(QVariantList speeds READ speeds CONSTANT)
public:
    static constexpr double skipSeconds = 15;

    explicit RecordingPlaybackModel(
        std::function<std::unique_ptr<AudioPlayer>()> makeAudioPlayer, QObject* parent = nullptr);
    ~RecordingPlaybackModel() override;

    // The recording shown; the player is opened by appear().
    void setRecording(const std::shared_ptr<AudioRecording>& recording);
    // The card shows: the player opens the file when it is there (nothing plays yet).
    Q_INVOKABLE void appear();
    QCoro::Task<bool> open();
    // The card goes away: playing stops and the position goes back to the start.
    Q_INVOKABLE void disappear();

    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void skipBackward();
    Q_INVOKABLE void skipForward();
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void selectSpeed(double speed);
    void setVolume(double volume);

    QString fileName() const;
    QString dateText() const;
    QString durationText() const;
    QString fileSizeText() const;
    QList<float> waveform() const;
    double duration() const;
    bool canPlay() const;
    double currentTime() const { return m_currentTime; }
    QString elapsedText() const;
    QString remainingText() const;
    bool isPlaying() const { return m_isPlaying; }
    double volume() const { return m_volume; }
    QString volumeSymbol() const;
    double speed() const { return m_speed; }
    QString speedText() const;
    QVariantList speeds() const;
    // "%d:%02d" of whole seconds; minutes grow past 59.
    static QString formatTime(double seconds);
    AudioPlayer* player() const { return m_player.get(); }

signals:
    void recordingChanged();
    void positionChanged();
    void playingChanged();
    void volumeChanged();
    void speedChanged();

private:
    void setCurrentTime(double seconds);
    void setPlaying(bool playing);

    std::function<std::unique_ptr<AudioPlayer>()> m_makeAudioPlayer;
    std::shared_ptr<AudioRecording> m_recording;
    std::unique_ptr<AudioPlayer> m_player;
    double m_currentTime = 0;
    bool m_isPlaying = false;
    double m_volume = 1.0;
    double m_speed = 1.0;
};

} // namespace orvix
