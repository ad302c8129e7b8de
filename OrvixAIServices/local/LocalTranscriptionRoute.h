#pragma once

#include "AsyncSemaphore.h"
#include "Cancellation.h"
#include "Error.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "local/OnDeviceTranscriptionService.h"
#include "speechtotext/DirectTranscription.h"
#include "transcription/TranscriptionError.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// The on-device route of the transcription service for a recording whose mode's speech model is "local":
// it checks the file, the computer and the model, recognises the recording (or its meeting stems) with one
// recognition at a time, and turns every failure into what the service records and throws.
class LocalTranscriptionRoute {
public:
    struct MeetingStems {
        QString microphonePath;
        QString systemPath;
    };
    struct Request {
        QString recordingPath;
        QString modelId; // the mode's effective speech model
        bool identifySpeakers = false;
        // Asked only when speakers are identified; the pair when both stem files exist.
        std::function<std::optional<MeetingStems>()> meetingStems;
        // Runs once the checks passed, before the wait for the recogniser (the mode's last use, the
        // transcript's processing status).
        std::function<void()> onAccepted;
        // Only the caller hears of the job: failures stay out of the crash reports.
        bool callerScope = false;
        CancellationToken cancellation = CancellationToken::none();
        // What recognised the recording while it was recorded; used when no speakers are told apart.
        std::shared_ptr<EarlyOnDeviceRecognition> early = nullptr;
        // The user's Vocabulary and languages, as the engine is told them.
        OnDeviceRecognitionOptions recognitionOptions{};
    };
    struct Outcome {
        DirectTranscriptionResult result;
        qint64 transcriptionDurationMs = 0; // from before the wait to the recogniser's end
    };
    // What the service records on the transcript and in the job, then throws as `error`.
    class Failure : public Error {
    public:
        Failure(QString message, TranscriptionError error, bool isModelLoadFailure)
            : message(std::move(message))
            , error(std::move(error))
            , isModelLoadFailure(isModelLoadFailure)
        {
        }
        QString message; // the transcript's failure text and the job's error state
        TranscriptionError error;
        bool isModelLoadFailure;
        QString persistenceLogContext() const
        {
            return isModelLoadFailure ? QStringLiteral("local model load failure")
                                      : QStringLiteral("local transcription failure");
        }
        QString errorDescription() const override { return error.errorDescription(); }
    };
    using ErrorPanel = std::function<void(const QString& title, const QString& message)>;
    using Clock = std::function<QDateTime()>;

    LocalTranscriptionRoute(LocalBatchTranscribing& engine, AsyncSemaphore& limiter, ErrorPanel showError,
        OnDeviceHardware hardware = OnDeviceHardware::current(), Clock clock = &QDateTime::currentDateTimeUtc);

    // Throws Failure; a CancellationError when the route was destroyed meanwhile.
    QCoro::Task<Outcome> transcribe(Request request);

private:
    QCoro::Task<Outcome> recognize(Request request);
    Failure failure(std::exception_ptr error, bool callerScope) const;

    LocalBatchTranscribing& m_engine;
    AsyncSemaphore& m_limiter;
    ErrorPanel m_showError;
    OnDeviceHardware m_hardware;
    Clock m_clock;
    // Expires with the route (and with the service that owns it and its limiter): what its coroutines check
    // after each wait, so that one resuming after the route is gone touches neither it nor the limiter.
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

} // namespace orvix
