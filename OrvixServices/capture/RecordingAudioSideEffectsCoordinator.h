#pragma once

#include "capture/AudioFeedbackService.h"
#include "capture/MediaControlManager.h"

#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace orvix {

// What a recording does around itself, per recording session: the start sound, then pausing, muting or
// lowering other audio as the user chose; at the end the undo and the stop sound. The recorder opens and
// closes sessions without waiting, so an end can arrive before its start or while the start still waits: the
// start checks after each wait that its session is still the active one. Everything runs on the thread that
// owns the coordinator, one step at a time; a start or an end waits only at its suspension points.
class RecordingAudioSideEffectsCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds maximumFeedbackWait{350};
    using Sleep = std::function<QCoro::Task<void>(std::chrono::nanoseconds)>;

    // `sleep` waits after a feedback sound (a timer unless a test gives its own).
    RecordingAudioSideEffectsCoordinator(
        AudioFeedbackService& feedback, MediaControlManager& media, Sleep sleep = {}, QObject* parent = nullptr);

    // With `deferStartSound` the start sound waits for playDeferredStartSound(); the media effects do not.
    QCoro::Task<void> startSession(QUuid session, bool deferStartSound = false);
    // A silent end undoes the effects without the stop sound.
    QCoro::Task<void> endSession(std::optional<QUuid> session, bool silent = false);
    // The start sound of a session started with it deferred, once, while that session is active.
    void playDeferredStartSound(QUuid session);

    std::optional<QUuid> activeSessionID() const { return m_activeSessionID; }
    const QSet<QUuid>& stoppedSessionIDs() const { return m_stoppedSessionIDs; }
    MediaControlManager& mediaControlManager() const { return m_media; }

private:
    QCoro::Task<void> waitForFeedbackSound(std::optional<double> duration);

    AudioFeedbackService& m_feedback;
    MediaControlManager& m_media;
    Sleep m_sleep;
    std::optional<QUuid> m_activeSessionID;
    QSet<QUuid> m_stoppedSessionIDs;
    std::optional<QUuid> m_deferredStartSound;
};

} // namespace orvix
