/*
 * Silences other playback for a recording by pausing players, muting the output or lowering its
 * volume, and reverses that afterwards. Each start operation reads the mode on the calling thread,
 * hands the slow work to a background thread and keeps a record of what it really changed. The
 * matching undo takes that record and empties it, so without a record it changes nothing. The
 * muted device and the lowered volumes are shared between threads under a mutex; the list of
 * paused players is handled outside the background work and has no lock.
 */
#include "capture/MediaControlManager.h"

#include "common/BackgroundWork.h"
#include "logging/AppLogger.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QPointer>
#include <QtConcurrentRun>

namespace orvix {

namespace {

const Logger& mediaLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}

using Direction = AudioDeviceVolumes::Direction;

} // namespace

MediaControlManager::MediaControlManager(
    Settings& settings, NowPlayingMedia& media, AudioDeviceVolumes& volumes, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_media(media)
    , m_volumes(volumes)
{
    // One thread: a restore runs after the change it undoes.
    m_outputThread.setMaxThreadCount(1);
    mediaLog().info(QStringLiteral("📻 Media players of the session are ready to be paused"));
}

MediaControlManager::~MediaControlManager()
{
    // Both kinds of background work must end before the members go: the resume uses the media
    // object, and the output tasks use this manager, its mutex and its volumes.
    m_resume.waitForFinished();
    // Each call to the sound server ends by its time-out.
    m_outputThread.waitForDone();
}

bool MediaControlManager::didMuteMediaForRecording() const
{
    QMutexLocker lock(&m_outputMutex);
    return m_mutedDevice.has_value();
}

std::optional<MediaControlManager::OutputVolumeRestoreState> MediaControlManager::outputVolumeRestoreState() const
{
    QMutexLocker lock(&m_outputMutex);
    return m_outputVolumeRestoreState;
}

// Starts observing the setting at the first read or write of the mode. It is const because the
// getter calls it, hence the mutable flag and the const_cast needed to emit the signal.
void MediaControlManager::subscribe() const
{
    // The exchange returns the former flag, so only the first call gets past this line and the
    // observer is registered once.
    if (std::exchange(m_subscribed, true))
        return;
    auto* self = const_cast<MediaControlManager*>(this);
    m_settings.observe(SettingsKeys::playbackDuckingMode, self,
        [self](const PlaybackDuckingMode&, const std::optional<PlaybackDuckingMode>&) {
            emit self->playbackDuckingModeChanged();
        });
}

PlaybackDuckingMode MediaControlManager::playbackDuckingMode() const
{
    subscribe();
    return m_settings.value(SettingsKeys::playbackDuckingMode);
}

void MediaControlManager::setPlaybackDuckingMode(PlaybackDuckingMode mode)
{
    // Observing starts before the write, so that this very change can be announced.
    subscribe();
    m_settings.setValue(SettingsKeys::playbackDuckingMode, mode);
}

QCoro::Task<bool> MediaControlManager::pauseMediaIfNeeded()
{
    if (playbackDuckingMode() != PlaybackDuckingMode::pause) {
        mediaLog().debug(QStringLiteral("📻 Media control disabled"));
        // The null manager makes pauseWhenAnswered return false before it touches the empty task.
        return pauseWhenAnswered(nullptr, QCoro::Task<QList<NowPlayingMedia::Player>>());
    }
    mediaLog().info(QStringLiteral("📻 Checking if system media should be paused..."));
    m_pausedPlayers.clear();
    // Each player that does not answer within its time-out counts as not playing; those playing are paused.
    NowPlayingMedia* media = &m_media;
    // The work captures the media object and not this manager, which may be destroyed while
    // players are still being asked. Only players whose pause succeeded enter the list, so one
    // that refused is not resumed later.
    return pauseWhenAnswered(this, runInBackground<QList<NowPlayingMedia::Player>>([media] {
        QList<NowPlayingMedia::Player> paused;
        for (const NowPlayingMedia::Player& player : media->playingPlayers()) {
            if (media->pause(player))
                paused << player;
        }
        return paused;
    }));
}

// Static, with a guarded pointer, so that it can run to its end after the manager is gone. A
// failure while asking the players leaves the list empty and gives false.
QCoro::Task<bool> MediaControlManager::pauseWhenAnswered(
    QPointer<MediaControlManager> manager, QCoro::Task<QList<NowPlayingMedia::Player>> pausing)
{
    if (!manager)
        co_return false;
    QList<NowPlayingMedia::Player> paused;
    try {
        paused = co_await std::move(pausing);
    } catch (const std::exception&) {
        // Nothing known to be playing: nothing paused.
    }
    const bool playing = !paused.isEmpty();
    mediaLog().info(
        QStringLiteral("📻 Media playing: %1").arg(playing ? QStringLiteral("true") : QStringLiteral("false")));
    // If the manager went away during the wait, the caller still learns whether something was
    // paused, but no list is kept.
    if (!manager)
        co_return playing;
    manager->m_pausedPlayers = paused;
    if (playing)
        mediaLog().info(QStringLiteral("📻 Paused %1 playing media player(s)").arg(paused.size()));
    else
        mediaLog().info(QStringLiteral("📻 No playing media detected - not sending pause command"));
    co_return playing;
}

void MediaControlManager::resumeMediaIfNeeded()
{
    if (m_pausedPlayers.isEmpty()) {
        mediaLog().debug(QStringLiteral("📻 Did not pause media, no need to resume"));
        return;
    }
    mediaLog().info(QStringLiteral("📻 Attempting to resume media that was paused for recording..."));
    // Taken and emptied in one step before the work starts: a second call finds nothing to resume,
    // and didPauseMediaForRecording() turns false at once.
    const QList<NowPlayingMedia::Player> players = std::exchange(m_pausedPlayers, {});
    NowPlayingMedia* media = &m_media;
    // Blocks until an earlier resume has ended, so two never overlap and m_resume stands for the
    // only one that the destructor has to wait for.
    m_resume.waitForFinished();
    m_resume = QtConcurrent::run([media, players] {
        int resumed = 0;
        for (const NowPlayingMedia::Player& player : players)
            resumed += media->resume(player) ? 1 : 0;
        mediaLog().info(QStringLiteral("✅ Resumed %1 of %2 paused media player(s)").arg(resumed).arg(players.size()));
    });
}

QCoro::Task<bool> MediaControlManager::muteMediaIfNeeded()
{
    if (playbackDuckingMode() != PlaybackDuckingMode::mute) {
        mediaLog().debug(QStringLiteral("🔇 Media mute disabled"));
        // The plain false is queued on the output thread as well, so it is answered after the work
        // queued there before it.
        return runInBackground<bool>([] { return false; }, &m_outputThread);
    }
    // The mode was checked when the call was made; changing the setting afterwards does not stop
    // the queued mute.
    return runInBackground<bool>([this] { return muteOutput(); }, &m_outputThread);
}

bool MediaControlManager::muteOutput()
{
    mediaLog().info(QStringLiteral("🔇 Muting system audio for recording..."));
    {
        QMutexLocker lock(&m_outputMutex);
        m_mutedDevice.reset();
    }
    const std::optional<quint32> output = m_volumes.defaultDevice(Direction::output);
    // Empty both when there is no default output and when its mute state cannot be read; either
    // way nothing is changed.
    const std::optional<bool> muted = output ? m_volumes.isMuted(Direction::output, *output) : std::nullopt;
    if (!muted) {
        mediaLog().error(QStringLiteral("⚠️ Failed to mute system audio"));
        return false;
    }
    // An output the user muted stays theirs: nothing to do now, nothing to undo later.
    if (*muted) {
        mediaLog().info(QStringLiteral("🔇 System audio already muted"));
        return false;
    }
    if (!m_volumes.setMuted(Direction::output, *output, true)) {
        mediaLog().error(QStringLiteral("⚠️ Failed to mute system audio"));
        return false;
    }
    {
        QMutexLocker lock(&m_outputMutex);
        // Recorded only after the mute succeeded, and as a device number, so the undo reaches this
        // output even if another one has become the default.
        m_mutedDevice = *output;
    }
    mediaLog().info(QStringLiteral("✅ Successfully muted system audio"));
    return true;
}

QFuture<void> MediaControlManager::unmuteMediaIfNeeded()
{
    // The mode is not checked here, since the user may have changed it during the recording; the
    // recorded device alone decides whether there is something to undo.
    return QtConcurrent::run(&m_outputThread, [this] { unmuteOutput(); });
}

void MediaControlManager::unmuteOutput()
{
    std::optional<quint32> muted;
    {
        QMutexLocker lock(&m_outputMutex);
        // The record is taken and cleared under the lock, while the call to the sound server
        // follows after its release, so didMuteMediaForRecording() does not have to wait for the
        // server.
        muted = std::exchange(m_mutedDevice, std::nullopt);
    }
    if (!muted) {
        mediaLog().debug(QStringLiteral("🔇 Did not mute audio, no need to unmute"));
        return;
    }
    mediaLog().info(QStringLiteral("🔇 Attempting to unmute system audio that was muted for recording..."));
    if (m_volumes.setMuted(Direction::output, *muted, false))
        mediaLog().info(QStringLiteral("✅ Successfully sent unmute command"));
    else
        mediaLog().error(QStringLiteral("⚠️ Failed to send unmute command"));
}

QCoro::Task<bool> MediaControlManager::lowerOutputVolumeIfNeeded()
{
    if (playbackDuckingMode() != PlaybackDuckingMode::lowerVolume) {
        mediaLog().debug(QStringLiteral("🔉 Media volume ducking disabled"));
        return runInBackground<bool>([] { return false; }, &m_outputThread);
    }
    return runInBackground<bool>([this] { return lowerOutputVolume(); }, &m_outputThread);
}

bool MediaControlManager::lowerOutputVolume()
{
    {
        QMutexLocker lock(&m_outputMutex);
        m_outputVolumeRestoreState.reset();
    }
    const std::optional<quint32> output = m_volumes.defaultDevice(Direction::output);
    if (!output) {
        mediaLog().error(QStringLiteral("⚠️ Unable to read default system output device for volume ducking"));
        return false;
    }
    std::optional<QList<float>> volumes = m_volumes.channelVolumes(Direction::output, *output);
    if (!volumes || volumes->isEmpty()) {
        mediaLog().error(QStringLiteral("⚠️ No settable output volume controls found for device %1").arg(*output));
        return false;
    }
    OutputVolumeRestoreState state{.deviceID = *output, .volumes = {}};
    for (int channel = 0; channel < volumes->size(); ++channel) {
        // With channels at 0.60 and 0.10 the new volumes are 0.15 and 0.10, and only element 1
        // with 0.60 is remembered. A channel exactly at the target is left alone.
        if ((*volumes)[channel] <= duckingTarget)
            continue;
        state.volumes.insert(quint32(channel + 1), (*volumes)[channel]);
        (*volumes)[channel] = duckingTarget;
    }
    // When no channel was above the target the map is empty and the write is not attempted.
    if (state.volumes.isEmpty() || !m_volumes.setChannelVolumes(Direction::output, *output, *volumes)) {
        mediaLog().info(QStringLiteral("🔉 Output volume already at or below ducking target of %1%").arg(15));
        return false;
    }
    {
        QMutexLocker lock(&m_outputMutex);
        // Published after the write, so a state seen from another thread belongs to volumes that
        // were really lowered.
        m_outputVolumeRestoreState = state;
    }
    mediaLog().info(QStringLiteral("🔉 Lowered output volume to %1% for recording").arg(15));
    return true;
}

QFuture<void> MediaControlManager::restoreOutputVolumeIfNeeded()
{
    // Like the unmute, this goes by the record and not by the mode, and the single thread runs it
    // after a lowering queued earlier.
    return QtConcurrent::run(&m_outputThread, [this] { restoreOutputVolume(); });
}

void MediaControlManager::restoreOutputVolume()
{
    std::optional<OutputVolumeRestoreState> lowered;
    {
        QMutexLocker lock(&m_outputMutex);
        lowered = std::exchange(m_outputVolumeRestoreState, std::nullopt);
    }
    if (!lowered) {
        mediaLog().debug(QStringLiteral("🔉 Did not lower output volume, no need to restore"));
        return;
    }
    const OutputVolumeRestoreState state = *lowered;
    // The device lowered gets its volumes back, default or not; channels not lowered keep what they have now.
    if (std::optional<QList<float>> volumes = m_volumes.channelVolumes(Direction::output, state.deviceID)) {
        // Works on volumes read just now. If element 1 was saved at 0.60 and the user has since
        // set the second channel to 0.30, the result is 0.60 and 0.30.
        for (auto it = state.volumes.begin(); it != state.volumes.end(); ++it) {
            const qsizetype channel = qsizetype(it.key()) - 1;
            // Elements the device no longer has are skipped, and a negative saved volume is
            // written as 0.
            if (channel >= 0 && channel < volumes->size())
                (*volumes)[channel] = std::max(0.0f, it.value());
        }
        m_volumes.setChannelVolumes(Direction::output, state.deviceID, *volumes);
    }
    mediaLog().info(QStringLiteral("🔊 Restored output volume for device %1").arg(state.deviceID));
}

} // namespace orvix
