/*
 * Runs one on-device transcription and folds whatever goes wrong into a single error type.
 * transcribe() drives recognize(), which checks the request, picks a recognition mode, waits on
 * the shared limiter and calls the engine; what recognize() throws goes through failure(), which
 * logs it and builds the Failure to throw. Both coroutines hold a weak reference to m_lifetime in
 * their own frames, because after a wait the route's members may no longer exist.
 */
#include "LocalTranscriptionRoute.h"

#include "logging/AppLogger.h"
#include "providers/LocalModelPaths.h"

#include <QFileInfo>
#include <QTimer>

namespace orvix {

LocalTranscriptionRoute::LocalTranscriptionRoute(LocalBatchTranscribing& engine, AsyncSemaphore& limiter,
    ErrorPanel showError, OnDeviceHardware hardware, Clock clock)
    : m_engine(engine)
    , m_limiter(limiter)
    , m_showError(std::move(showError))
    , m_hardware(hardware)
    , m_clock(std::move(clock))
{
}

QCoro::Task<LocalTranscriptionRoute::Outcome> LocalTranscriptionRoute::transcribe(Request request)
{
    // Read before the request is moved into recognize(), since failure() needs it afterwards.
    const bool callerScope = request.callerScope;
    const std::weak_ptr<const int> lifetime = m_lifetime;
    std::exception_ptr error;
    try {
        QCoro::Task<Outcome> recognizing = recognize(std::move(request));
        Outcome outcome = co_await std::move(recognizing);
        co_return outcome;
    } catch (...) {
        error = std::current_exception();
    }
    // Tested before failure() is called, because that is a member function and reads m_showError.
    // While the route lives, everything recognize() throws leaves as a Failure.
    if (lifetime.expired())
        throw CancellationError();
    throw failure(error, callerScope);
}

QCoro::Task<LocalTranscriptionRoute::Outcome> LocalTranscriptionRoute::recognize(Request request)
{
    // An error from these checks leaves onAccepted uncalled and the limiter untouched.
    if (!QFileInfo(request.recordingPath).isFile())
        throw TranscriptionError::fileNotFound(request.recordingPath);
    if (!m_hardware.supportsModels)
        throw TranscriptionError::invalidConfiguration(PlatformHardware::onDeviceSpeechRequirementDescription());
    const std::optional<LocalTranscriptionModelId> model = LocalTranscriptionModelId::fromRawValue(request.modelId);
    if (!model)
        throw TranscriptionError::invalidConfiguration(QStringLiteral("Unsupported local model: ") + request.modelId);
    if (request.onAccepted)
        request.onAccepted();

    // With identifySpeakers set on hardware that cannot diarize, this is false: the stems are
    // never asked for and an early recognition stays usable.
    const bool diarize = request.identifySpeakers && m_hardware.supportsDiarization;
    const QDateTime started = m_clock();
    std::optional<MeetingStems> stems;
    if (diarize && request.meetingStems)
        stems = request.meetingStems();

    std::shared_ptr<EarlyOnDeviceRecognition> early = std::move(request.early);
    if (early && (diarize || stems)) {
        AppLogger(QStringLiteral("TranscriptionService"))
            .info(QStringLiteral("Early on-device recognition cancelled: the recording's speakers are told apart"));
        early.reset();
    }

    // Copied into the frame before suspending, as m_lifetime itself cannot be read once the route
    // is gone.
    const std::weak_ptr<const int> lifetime = m_lifetime;
    QCoro::Task<void> waiting = m_limiter.acquire(request.cancellation);
    co_await std::move(waiting);
    if (lifetime.expired())
        throw CancellationError();
    std::exception_ptr recognitionError;
    std::optional<DirectTranscriptionResult> result;
    try {
        // The reference stays valid across the wait because request is a by-value parameter and
        // lives in the coroutine frame.
        const OnDeviceRecognitionOptions& options = request.recognitionOptions;
        // Stems win over an early recognition, which wins over a plain run. Stems exist only when
        // diarize is true, hence the literal true; early was reset above if diarize was set, so
        // transcribeHeard() needs no such flag.
        QCoro::Task<DirectTranscriptionResult> recognizing = stems
            ? m_engine.transcribeMeetingRecording(stems->microphonePath, stems->systemPath, *model, true, options)
            : early ? m_engine.transcribeHeard(request.recordingPath, *model, std::move(early), options)
                    : m_engine.transcribe(request.recordingPath, *model, diarize, options);
        result = co_await std::move(recognizing);
    } catch (...) {
        recognitionError = std::current_exception();
    }
    // The permit goes back as soon as the recogniser is done, so that the next recording's recognition
    // overlaps this one's post-processing. A route gone meanwhile took the limiter with it.
    if (lifetime.expired())
        throw CancellationError();
    // Precedes the rethrow, so a failed recognition returns its permit too.
    m_limiter.release();
    if (recognitionError)
        std::rethrow_exception(recognitionError);
    // The clock started before the wait: 3 s queued and 5 s recognising give 8000 ms.
    co_return Outcome{std::move(*result), started.msecsTo(m_clock())};
}

// Rethrows the stored exception to sort it by type. Handlers are tried from top to bottom, so the
// specific types must stay above Error and std::exception. A TranscriptionError is passed on as it
// is, a load error becomes an invalid configuration, and the rest become API errors carrying their
// message.
LocalTranscriptionRoute::Failure LocalTranscriptionRoute::failure(std::exception_ptr error, bool callerScope) const
{
    const AppLogger log(QStringLiteral("TranscriptionService"));
    QHash<QString, QString> context;
    if (callerScope)
        context.insert(QString::fromLatin1(AppLogger::suppressSentryContextKey), QStringLiteral("true"));
    try {
        std::rethrow_exception(error);
    } catch (const LocalModelLoadError& loadError) {
        const QString message = loadError.errorDescription();
        log.error(QStringLiteral("Local model load failed: ") + message, error);
        // The panel opens after the failure is recorded, from the event loop.
        ErrorPanel showError = m_showError;
        // The lambda owns copies of the callback and the message, so it can run after the route is
        // gone.
        QTimer::singleShot(0, [showError, message] {
            if (showError)
                showError(QStringLiteral("Local Model Unavailable"), message);
        });
        return Failure(message, TranscriptionError::invalidConfiguration(message), true);
    } catch (const TranscriptionError& transcriptionError) {
        const QString message = transcriptionError.errorDescription();
        log.error(QStringLiteral("Local transcription failed: ") + message, error, context);
        return Failure(message, transcriptionError, false);
    } catch (const Error& other) {
        const QString message = other.errorDescription();
        log.error(QStringLiteral("Local transcription failed: ") + message, error, context);
        return Failure(message, TranscriptionError::apiError(message), false);
    } catch (const std::exception& other) {
        const QString message = QString::fromUtf8(other.what());
        log.error(QStringLiteral("Local transcription failed: ") + message, error, context);
        return Failure(message, TranscriptionError::apiError(message), false);
    } catch (...) {
        const QString message = QStringLiteral("Unknown error");
        log.error(QStringLiteral("Local transcription failed: ") + message, error, context);
        return Failure(message, TranscriptionError::apiError(message), false);
    }
}

} // namespace orvix
