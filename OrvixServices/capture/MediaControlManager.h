#pragma once

#include "AudioDeviceVolumes.h"
#include "NowPlayingMedia.h"
#include "settings/SettingsValueTypes.h"

#include <QFuture>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <optional>

namespace orvix {

class Settings;

// Quiets other audio while the user records, in the one way the setting `playbackDuckingMode` names, and
// undoes exactly what it did: "pause" pauses the players that are playing and later plays exactly those
// again, "mute" mutes the default output when it was not muted already, "lowerVolume" lowers its channels to
// 15 % and writes back what they had. The recording's side effects call the three start operations in order;
// each checks the setting itself, so at most one acts. The sound server is asked off the main thread: the
// players on the global pool, the output's mute and volumes on one thread of the manager's own, where the
// undoing runs after the doing, in the order asked.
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
    // True when it muted or lowered the output.
    QCoro::Task<bool> muteMediaIfNeeded();
    QCoro::Task<bool> lowerOutputVolumeIfNeeded();
    // Undo what the two above did, after them; the future is for tests that wait for it.
    QFuture<void> unmuteMediaIfNeeded();
    QFuture<void> restoreOutputVolumeIfNeeded();

    bool didPauseMediaForRecording() const { return !m_pausedPlayers.isEmpty(); }
    bool didMuteMediaForRecording() const;
    std::optional<OutputVolumeRestoreState> outputVolumeRestoreState() const;
    // The latest resume, for tests that wait for it.
    QFuture<void> resumeInProgress() const { return m_resume; }

signals:
    void playbackDuckingModeChanged();

private:
    static QCoro::Task<bool> pauseWhenAnswered(
        QPointer<MediaControlManager> manager, QCoro::Task<QList<NowPlayingMedia::Player>> pausing);
    void subscribe() const;
    // On the output thread.
    bool muteOutput();
    void unmuteOutput();
    bool lowerOutputVolume();
    void restoreOutputVolume();

    Settings& m_settings;
    NowPlayingMedia& m_media;
    AudioDeviceVolumes& m_volumes;
    QList<NowPlayingMedia::Player> m_pausedPlayers;
    std::optional<quint32> m_mutedDevice;
    std::optional<OutputVolumeRestoreState> m_outputVolumeRestoreState;
    QFuture<void> m_resume;
    mutable bool m_subscribed = false;
    // Guards the two states above, which the output thread writes.
    mutable QMutex m_outputMutex;
    QThreadPool m_outputThread;
};

} // namespace orvix
