/*
 * Plays the start and stop sounds of a recording session and changes other audio in between.
 * startSession() is a chain of awaited steps: the wait for the sound, then pausing, muting and
 * lowering the volume. endSession() clears m_activeSessionID before its first wait, which is how a
 * start that is still suspended learns that it has to stop. The QPointer taken before a wait
 * covers the other case, where the coordinator itself is destroyed meanwhile. Both go through
 * waitForFeedbackSound(), which caps how long a sound can hold up the next step.
 */
#include "capture/RecordingAudioSideEffectsCoordinator.h"

#include "logging/AppLogger.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace orvix {

namespace {

const Logger& sideEffectsLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}

QCoro::Task<void> sleepOnTimer(std::chrono::nanoseconds duration)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration);
    QCoro::Task<void> sleeping = QCoro::sleepFor(milliseconds);
    co_await std::move(sleeping);
}

QCoro::Task<void> noSleep()
{
    co_return;
}

} // namespace

RecordingAudioSideEffectsCoordinator::RecordingAudioSideEffectsCoordinator(
    AudioFeedbackService& feedback, MediaControlManager& media, Sleep sleep, QObject* parent)
    : QObject(parent)
    , m_feedback(feedback)
    , m_media(media)
    , m_sleep(sleep ? std::move(sleep) : Sleep(sleepOnTimer))
{
}

// Turns a sound's length in seconds into a bounded sleep: 1.2 s becomes 0.35 s, while an absent,
// zero or negative length gives a task that is already finished.
QCoro::Task<void> RecordingAudioSideEffectsCoordinator::waitForFeedbackSound(std::optional<double> duration)
{
    if (!duration || *duration <= 0)
        return noSleep();
    const double seconds = std::min(*duration, std::chrono::duration<double>(maximumFeedbackWait).count());
    const auto nanoseconds = std::chrono::nanoseconds(qint64(seconds * 1e9));
    // A positive length below one nanosecond truncates to zero and needs no sleep.
    if (nanoseconds.count() <= 0)
        return noSleep();
    return m_sleep(nanoseconds);
}

QCoro::Task<void> RecordingAudioSideEffectsCoordinator::startSession(QUuid session, bool deferStartSound)
{
    // Its end came first: the session is over before it began.
    if (m_stoppedSessionIDs.remove(session))
        co_return;
    m_activeSessionID = session;
    // The application may go while a step waits (a session's end is not awaited by whoever closes it): what
    // resumes then touches nothing of ours.
    const QPointer<RecordingAudioSideEffectsCoordinator> alive(this);
    std::optional<double> duration;
    // Deferring leaves the duration empty, so the wait below ends at once and the media steps
    // follow directly.
    if (deferStartSound)
        m_deferredStartSound = session;
    else
        duration = m_feedback.playStartSound();
    QCoro::Task<void> waiting = waitForFeedbackSound(duration);
    co_await std::move(waiting);
    if (!alive || m_activeSessionID != session)
        co_return;

    QCoro::Task<bool> pausing = m_media.pauseMediaIfNeeded();
    const bool paused = co_await std::move(pausing);
    if (!alive)
        co_return;
    if (m_activeSessionID != session) {
        // The end came while the players were asked: what was paused plays again at once.
        if (paused)
            m_media.resumeMediaIfNeeded();
        co_return;
    }
    if (paused)
        sideEffectsLog().info(QStringLiteral("📻 Media paused for recording session"));
    // Asked off this thread; an end meanwhile queues the undoing after the change, so nothing stays changed.
    QCoro::Task<bool> muting = m_media.muteMediaIfNeeded();
    const bool muted = co_await std::move(muting);
    if (!alive)
        co_return;
    if (muted)
        sideEffectsLog().info(QStringLiteral("🔇 Media muted for recording session"));
    if (m_activeSessionID != session)
        co_return;
    // No member is used after this wait, so the alive check of the earlier steps is not needed
    // here.
    QCoro::Task<bool> lowering = m_media.lowerOutputVolumeIfNeeded();
    if (co_await std::move(lowering))
        sideEffectsLog().info(QStringLiteral("🔉 Media volume lowered for recording session"));
}

void RecordingAudioSideEffectsCoordinator::playDeferredStartSound(QUuid session)
{
    if (m_deferredStartSound != session || m_activeSessionID != session)
        return;
    // Cleared before playing, so a second call for the same session returns above.
    m_deferredStartSound.reset();
    m_feedback.playStartSound();
}

QCoro::Task<void> RecordingAudioSideEffectsCoordinator::endSession(std::optional<QUuid> session, bool silent)
{
    // A named session that is not active may not have started yet: its ID is kept until
    // startSession() takes it out and returns. Without an ID, whichever session is active ends.
    if (session && m_activeSessionID != session) {
        m_stoppedSessionIDs.insert(*session);
        co_return;
    }
    m_activeSessionID.reset();
    m_deferredStartSound.reset();
    // Mute and volume are undone before the stop sound plays; paused players resume after the wait
    // for it.
    m_media.unmuteMediaIfNeeded();
    m_media.restoreOutputVolumeIfNeeded();
    if (!silent) {
        const QPointer<RecordingAudioSideEffectsCoordinator> alive(this);
        const std::optional<double> duration = m_feedback.playStopSound();
        QCoro::Task<void> waiting = waitForFeedbackSound(duration);
        co_await std::move(waiting);
        if (!alive)
            co_return;
    }
    m_media.resumeMediaIfNeeded();
}

} // namespace orvix
