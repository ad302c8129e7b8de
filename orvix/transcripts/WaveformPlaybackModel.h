#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "Cancellation.h"

namespace orvix {

class AudioPlayer;
class AudioRecording;
class RecordSaver;
class SpeakerSegment;

// The one-line player of a transcript's recording: speed cycling, 15-second skips, a seekable waveform with the
// speakers' spans, the elapsed and total times. The player is opened at the first play. A recording without a
// waveform gets one computed away from the main thread and saved on the recording, once.
//
// The end of playback comes from the player's end-of-media, not from the position: a player that rewinds at
// its end would otherwise be left "playing". The position follows the player's own updates.
class WaveformPlaybackModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a transcript's page makes it")
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY positionChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY positionChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY positionChanged)
    Q_PROPERTY(QString playbackSpeedLabel READ playbackSpeedLabel NOTIFY speedChanged)
    Q_PROPERTY(QList<float> waveformSamples READ waveformSamples NOTIFY waveformChanged)
    Q_PROPERTY(bool isGeneratingWaveform READ isGeneratingWaveform NOTIFY waveformChanged)
    Q_PROPERTY(QVariantList speakerRegions READ speakerRegions NOTIFY speakerRegionsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY playingChanged)
public:
    // The speeds in cycling order.
    static constexpr float speeds[] = {0.5F, 0.8F, 1.0F, 1.5F, 2.0F, 2.5F, 3.0F};
    static constexpr double skipSeconds = 15;

    struct Dependencies {
        std::function<std::unique_ptr<AudioPlayer>()> makeAudioPlayer;
        std::function<QCoro::Task<QList<float>>(QUrl file)> generateWaveform;
        // Saves the recording once its samples are set.
        RecordSaver* saver = nullptr;
    };

    WaveformPlaybackModel(std::shared_ptr<AudioRecording> recording,
        QList<std::shared_ptr<SpeakerSegment>> speakerSegments, Dependencies dependencies, QObject* parent = nullptr);
    ~WaveformPlaybackModel() override;

    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    float playbackSpeed() const { return m_speed; }
    QString elapsedText() const { return formatTime(m_currentTime, m_duration); }
    QString totalText() const { return formatTime(m_duration, m_duration); }
    QString playbackSpeedLabel() const { return speedLabel(m_speed); }
    QList<float> waveformSamples() const;
    bool isGeneratingWaveform() const { return m_isGeneratingWaveform; }
    QVariantList speakerRegions() const { return m_regions; }
    // The spans coloured in: the speakers' segments in the speakers' mode, none in the others.
    void setSpeakerSegments(const QList<std::shared_ptr<SpeakerSegment>>& segments);
    QString errorText() const { return m_errorText; }
    AudioPlayer* player() const { return m_player.get(); }

    // Opens the player when needed, then plays at the chosen speed.
    Q_INVOKABLE void togglePlayback();
    QCoro::Task<> play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void skipBackward();
    Q_INVOKABLE void skipForward();
    Q_INVOKABLE void cyclePlaybackSpeed();
    // While the user drags on the waveform the player's updates do not move the position.
    Q_INVOKABLE void setUserScrubbing(bool scrubbing);
    // The owner's jump (a speaker segment's play): seek, then play when paused.
    Q_INVOKABLE void externalSeek(double seconds);
    // Shown: computes a missing waveform.
    void generateWaveformIfNeeded();
    // Gone: stops playing and any waveform work.
    Q_INVOKABLE void cleanup();

    // The label of a time against the total: its minutes (or hours) padded to the total's width; a time that
    // is not finite reads "0:00".
    static QString formatTime(double time, double reference);
    static QString speedLabel(float speed);
    static float nextSpeed(float speed);
    static QVariantList regionsFor(const QList<std::shared_ptr<SpeakerSegment>>& segments);

signals:
    void playingChanged();
    void positionChanged();
    void speedChanged();
    void waveformChanged();
    void speakerRegionsChanged();

private:
    QCoro::Task<bool> setupPlayerIfNeeded();
    static QCoro::Task<> runWaveformGeneration(
        QPointer<WaveformPlaybackModel> self, QUrl file, CancellationToken token);
    void setCurrentTime(double seconds);
    void setPlaying(bool playing);
    void applyPlaybackSpeed();
    void handleFinished();

    std::shared_ptr<AudioRecording> m_recording;
    Dependencies m_dependencies;
    std::unique_ptr<AudioPlayer> m_player;
    QVariantList m_regions;
    bool m_isPlaying = false;
    bool m_isOpening = false;
    double m_currentTime = 0;
    double m_duration = 0;
    float m_speed = 1.0F;
    bool m_isUserScrubbing = false;
    bool m_isGeneratingWaveform = false;
    std::optional<CancellationToken> m_waveformToken;
    QString m_errorText;
};

} // namespace orvix
