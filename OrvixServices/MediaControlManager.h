#pragma once

#include "AudioDeviceVolumes.h"
#include "NowPlayingMedia.h"
#include "settings/SettingsValueTypes.h"

#include <QFuture>
#include <QMap>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvix {

class Settings;

// Quiets other audio while the user records, in the one way the setting `playbackDuckingMode` names, and
// undoes exactly what it did: "pause" pauses the players that are playing and later plays exactly those
// again, "mute" mutes the default output when it was not muted already, "lowerVolume" lowers its channels to
// 15 % and writes back what they had. The recording's side effects call the three start operations in order;
// each checks the setting itself, so at most one acts.
class MediaControlManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(PlaybackDuckingMode playbackDuckingMode READ playbackDuckingMode WRITE setPlaybackDuckingMode NOTIFY
            playbackDuckingModeChanged)
public:
    static constexpr float duckingTarget = 0.15f;

    struct OutputVolumeRestoreState {
        quint32 deviceID = 0;
        // Channel element (1…N) → the volume it had before lowering; only the channels lowered.
        QMap<quint32, float> volumes;
    };

    MediaControlManager(
        Settings& settings, NowPlayingMedia& media, AudioDeviceVolumes& volumes, QObject* parent = nullptr);
    // Waits for a resume still under way.
    ~MediaControlManager() override;

    PlaybackDuckingMode playbackDuckingMode() const;
    void setPlaybackDuckingMode(PlaybackDuckingMode mode);

    // True when it paused something; the players are asked off this thread.
    QCoro::Task<bool> pauseMediaIfNeeded();
    // Plays again, off this thread, the players this manager paused.
    void resumeMediaIfNeeded();
    bool muteMediaIfNeeded();
    void unmuteMediaIfNeeded();
    bool lowerOutputVolumeIfNeeded();
    void restoreOutputVolumeIfNeeded();

    bool didPauseMediaForRecording() const { return !m_pausedPlayers.isEmpty(); }
    bool didMuteMediaForRecording() const { return m_mutedDevice.has_value(); }
    std::optional<OutputVolumeRestoreState> outputVolumeRestoreState() const { return m_outputVolumeRestoreState; }
    // The latest resume, for tests that wait for it.
    QFuture<void> resumeInProgress() const { return m_resume; }

signals:
    void playbackDuckingModeChanged();

private:
    static QCoro::Task<bool> pauseWhenAnswered(
        QPointer<MediaControlManager> manager, QCoro::Task<QList<NowPlayingMedia::Player>> pausing);
    void subscribe() const;

    Settings& m_settings;
    NowPlayingMedia& m_media;
    AudioDeviceVolumes& m_volumes;
    QList<NowPlayingMedia::Player> m_pausedPlayers;
    std::optional<quint32> m_mutedDevice;
    std::optional<OutputVolumeRestoreState> m_outputVolumeRestoreState;
    QFuture<void> m_resume;
    mutable bool m_subscribed = false;
};

} // namespace orvix
