/*
 * Turns the outcome of live on-device dictation into a finished transcript. A whole-file
 * recognition can stand in for the streamed text, an authoritative streamed result can be
 * post-processed into a new or reused transcript, and a delivered transcript can later be replaced
 * in the background by a diarized one. Both whole-file paths go through one turn-taking step that
 * holds the service's recognition permit. Since the service may be destroyed during any wait, each
 * method holds its lifetime token across a co_await and checks it before touching members again.
 */
#include "transcription/TranscriptionService.h"

#include "local/TranscriptionRequestHelpers.h"

#include "modes/TranscriptionMode.h"
#include "providers/LocalModelPaths.h"
#include "settings/Settings.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QFileInfo>

namespace orvix {

namespace {

// Keeps a measured duration positive even when the clock gives no difference or runs backwards: 0
// and -40 both become 1, while 1500 stays 1500.
qint64 atLeastOne(qint64 milliseconds)
{
    return milliseconds < 1 ? 1 : milliseconds;
}

} // namespace

// Checks the file, the hardware and the model before asking for a turn, so a request that cannot
// run does not wait behind another recognition. Each refusal is thrown to the awaiting caller. The
// pair holds the recognition result and its duration in milliseconds, which is at least 1.
QCoro::Task<std::pair<DirectTranscriptionResult, qint64>>
TranscriptionService::localBatchFinalizationResultForStreaming(Recording recording, Mode mode)
{
    const QString path = recording->filePath();
    if (!QFileInfo(path).isFile())
        throw TranscriptionError::fileNotFound(path);
    if (!m_collaborators.hardware.supportsModels)
        throw TranscriptionError::invalidConfiguration(PlatformHardware::onDeviceSpeechRequirementDescription());
    const ModelConfig speechModel = mode->effectiveSTTModelConfig(m_collaborators.settings);
    // A missing or unknown access type counts as server-mediated, so it is refused by the check
    // below instead of being run on the device.
    const ModelAccessType access
        = ModelAccessType::fromRawValue(speechModel.accessTypeRaw).value_or(ModelAccessType::serverMediated);
    const std::optional<LocalTranscriptionModelId> model = LocalTranscriptionModelId::fromRawValue(speechModel.modelId);
    if (access != ModelAccessType::local || !model)
        throw TranscriptionError::invalidConfiguration(
            QStringLiteral("Unsupported local model: ") + speechModel.modelId);
    // Speaker identification needs both the mode's wish and capable hardware. Without the hardware
    // the recording is still transcribed, just without speakers, and the log says why.
    bool diarize = mode->identifySpeakers() && m_collaborators.hardware.supportsDiarization;
    if (mode->identifySpeakers() && !diarize)
        m_logger.info(QStringLiteral("Skipping local streaming file-batch diarization: ")
            + PlatformHardware::onDeviceDiarizationRequirementDescription());

    // Started before the turn is taken, so the reported duration includes the wait for another
    // recognition: 2 seconds of waiting and 5 of recognition give 7000.
    const QDateTime started = m_collaborators.clock();
    // Stems are looked up just for diarized runs, because a recognition given stems asks for
    // speakers whatever the flag says.
    const std::optional<LocalTranscriptionRoute::MeetingStems> stems
        = diarize ? meetingStemURLs(*recording) : std::nullopt;
    const Lifetime lifetime = m_lifetime;
    // Told the user's languages and Vocabulary as any recording of the mode is: without them detection chose among
    // every language, so speech heard unsurely outside the user's was never said to be.
    QCoro::Task<DirectTranscriptionResult> recognizing
        = recognizeInTurn(path, stems, *model, diarize, onDeviceRecognitionOptions(*mode));
    DirectTranscriptionResult result = co_await std::move(recognizing);
    stopIfGone(lifetime);
    // The flag is added to whatever metadata the engine returned, so existing entries stay; a
    // result without metadata starts from an empty object.
    QJsonObject metadata = result.metadata.value_or(QJsonObject());
    metadata.insert(fileBatchFlag, true);
    result.metadata = metadata;
    co_return std::pair{std::move(result), atLeastOne(started.msecsTo(m_collaborators.clock()))};
}

// The path, stems and options are taken by value because the coroutine outlives the caller's
// expression while it waits for its turn and for the engine.
QCoro::Task<DirectTranscriptionResult> TranscriptionService::recognizeInTurn(QString path,
    std::optional<LocalTranscriptionRoute::MeetingStems> stems, LocalTranscriptionModelId model, bool diarize,
    OnDeviceRecognitionOptions options)
{
    // One on-device recognition at a time; a cancelled wait holds no permit. A service destroyed meanwhile
    // takes its limiter with it: nothing is given back to it.
    const Lifetime lifetime = m_lifetime;
    QCoro::Task<void> waiting = m_limiter.acquire();
    co_await std::move(waiting);
    stopIfGone(lifetime);
    std::exception_ptr failure;
    std::optional<DirectTranscriptionResult> result;
    try {
        // Stems take precedence over the mixed file: when present, the microphone and system
        // tracks are recognized and path is unused. Just one branch runs, so the options are moved
        // once.
        QCoro::Task<DirectTranscriptionResult> recognizing = stems
            ? m_collaborators.localEngine.transcribeMeetingRecording(
                stems->microphonePath, stems->systemPath, model, true, std::move(options))
            : m_collaborators.localEngine.transcribe(path, model, diarize, std::move(options));
        result = co_await std::move(recognizing);
    } catch (...) {
        // The exception is kept instead of leaving here, so success and failure both reach the
        // lifetime check and the single release below. Letting it escape would leave the permit
        // taken and block later recognitions.
        failure = std::current_exception();
    }
    // This must come before the release, since m_limiter is a member and is gone together with the
    // service.
    stopIfGone(lifetime);
    m_limiter.release();
    if (failure)
        std::rethrow_exception(failure);
    // With no stored failure the engine's result was assigned, so the optional holds a value here.
    co_return std::move(*result);
}

// The streamed text is taken as final and no recognition is run again. The method picks the
// transcript to write to, attaches the context and model, rejects empty text, and hands the rest
// to the shared finalization. Every state change is reported in the caller's scope.
QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::finalizeAuthoritativeStreamingTranscript(
    Recording recording, Mode mode, DirectTranscriptionResult result, std::optional<TranscriptionContext> context,
    qint64 transcriptionDurationMs, ProgressHandler progressHandler)
{
    context = contextResolvingApplicationName(std::move(context));
    m_logger.info(QStringLiteral("Finalizing authoritative streaming transcript for: ") + recording->filename()
        + QStringLiteral(" with mode: ") + mode->name());
    std::shared_ptr<Transcript> transcript;
    const std::shared_ptr<Transcript> active = recording->activeTranscription();
    // A completed active transcript is kept as it is and a retranscription is made beside it. In
    // every other case, including no active transcript or an unfinished one, transcriptFor
    // supplies the record.
    if (active && active->status() == TranscriptionStatus::completed) {
        transcript = recording->retranscribe(mode, QString(), m_collaborators.settings);
    } else {
        // Context and progress handler are left empty in this request because both are applied
        // explicitly below, on either branch.
        transcript = transcriptFor(RouteRequest{.recording = recording,
            .mode = mode,
            .isRetranscription = false,
            .existingTranscription = nullptr,
            .context = std::nullopt,
            .progressHandler = {},
            .scope = TranscriptionStateScope::caller,
            .localModelOverride = std::nullopt});
    }
    applyContext(context, *transcript);
    applyMeetingContext(*mode, context, *transcript);
    // Streamed on the device, the result is the mode's model's, in its language or the mode's.
    const ModelConfig speechModel = mode->effectiveSTTModelConfig(m_collaborators.settings);
    // The model is named just when the mode's id is a known local model and its access is local. A
    // language detected in the result wins; otherwise the mode's configured language is normalized
    // and used.
    if (const std::optional<LocalTranscriptionModelId> model
        = LocalTranscriptionModelId::fromRawValue(speechModel.modelId);
        model && speechModel.accessType() == ModelAccessType::local)
        nameOnDeviceRecognition(*transcript, *model,
            result.language ? result.language
                            : TranscriptionRequestHelpers::normalizedLanguageCode(
                                mode->effectiveLanguage(m_collaborators.settings)));
    // Read from the transcript, not from the branch taken above: a parent id is what marks a
    // retranscription, and the state announcements below depend on it.
    const bool isRetranscription = transcript->parentTranscriptionId().has_value();
    // The caller's job: nothing of it enters the service's job table.
    announceJobState(
        firstState(*transcript, isRetranscription), *transcript, progressHandler, TranscriptionStateScope::caller);

    // Whitespace counts as empty, so a result of a few spaces or a line break fails too. The check
    // comes after the transcript exists and its first state was announced, so the failure has a
    // record to be stored on and a job to be ended.
    if (result.text.trimmed().isEmpty()) {
        const TranscriptionError error = TranscriptionError::invalidConfiguration(
            QStringLiteral("Authoritative local streaming transcript was empty"));
        const QString message = error.errorDescription();
        m_logger.error(QStringLiteral("Authoritative local streaming finalization failed: ") + message, nullptr, {});
        // The order matters: the transcript is marked failed before it is saved, saved before the
        // job's end is reported, and the throw comes last because nothing after it would run.
        transcript->markAsFailed(message);
        // Saved like the other routes' failures, so the failed transcript is not lost.
        persistTranscriptStateIfNeeded(*transcript, QStringLiteral("local streaming finalization failure"));
        finishJob(*transcript, TranscriberState::error(message), progressHandler, TranscriptionStateScope::caller);
        throw error;
    }
    // Reached with usable text alone, so an empty stream does not count as a use of the mode.
    mode->setLastUsed(m_collaborators.clock());
    transcript->updateStatus(TranscriptionStatus::processing);
    transcript->setTranscriptionDurationMs(atLeastOne(transcriptionDurationMs));
    // Resolved after the context has been applied, since the lookup reads both the transcript and
    // the context.
    const ToolList tools = resolvedToolDefinitions(*mode, *transcript, context);
    const Lifetime lifetime = m_lifetime;
    QCoro::Task<void> finalizing
        = finalizeTranscription(std::move(result), transcript, mode, context, tools, QStringLiteral("Local streaming"),
            statusFor(*transcript, isRetranscription), progressHandler, TranscriptionStateScope::caller);
    co_await std::move(finalizing);
    // finishJob belongs to the service, so a service destroyed during finalization must stop here
    // first.
    stopIfGone(lifetime);
    finishJob(*transcript, TranscriberState::ready(), progressHandler, TranscriptionStateScope::caller);
    co_return transcript;
}

// Runs after the user already has the streamed text, so trouble up to the replacement is logged
// and swallowed instead of thrown. Until recognition has succeeded and the text is found unedited,
// the transcript is not touched.
QCoro::Task<void> TranscriptionService::performSilentLocalBatchDiarizedReplacement(
    std::shared_ptr<Transcript> transcript, Recording recording, Mode mode, LocalTranscriptionModelId modelId,
    std::optional<TranscriptionContext> context)
{
    const QString path = recording->filePath();
    if (!QFileInfo(path).isFile()) {
        m_logger.warning(
            QStringLiteral("Skipping silent local batch diarization replacement because audio file is missing: ")
            + path);
        co_return;
    }
    // What the dictation delivered: a transcript that no longer reads so was edited and is left alone.
    const QString deliveredText = transcript->text();
    const std::optional<QString> deliveredProcessedText = transcript->processedText();
    const QDateTime started = m_collaborators.clock();
    // This path always asks for speakers, so the stems are looked up without a condition; without
    // them the mixed file is diarized instead.
    const std::optional<LocalTranscriptionRoute::MeetingStems> stems = meetingStemURLs(*recording);
    std::optional<DirectTranscriptionResult> result;
    // A service gone meanwhile ends the replacement quietly: the streamed transcript stays.
    const Lifetime lifetime = m_lifetime;
    try {
        QCoro::Task<DirectTranscriptionResult> recognizing
            = recognizeInTurn(path, stems, modelId, true, onDeviceRecognitionOptions(*mode));
        result = co_await std::move(recognizing);
    } catch (const Error& error) {
        // recognizeInTurn also ends by exception when the service is gone, and that lands here.
        // The check must come before the log line, because m_logger would no longer exist.
        if (lifetime.expired())
            co_return;
        m_logger.warning(QStringLiteral("Silent local batch diarization replacement failed for ")
            + recording->filename() + QStringLiteral(": ") + error.errorDescription());
        co_return;
    } catch (const std::exception& error) {
        if (lifetime.expired())
            co_return;
        m_logger.warning(QStringLiteral("Silent local batch diarization replacement failed for ")
            + recording->filename() + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (lifetime.expired())
        co_return;
    // Both the raw and the processed text are compared, so changing either during recognition
    // keeps the user's version. For example, a corrected name in the processed text alone is
    // enough to drop the batch result.
    if (transcript->text() != deliveredText || transcript->processedText() != deliveredProcessedText) {
        m_logger.info(QStringLiteral("Keeping the edited transcript of ") + recording->filename()
            + QStringLiteral(" in place of the silent batch result"));
        co_return;
    }

    transcript->setTranscriptionDurationMs(atLeastOne(started.msecsTo(m_collaborators.clock())));
    // Everything derived from the streamed text is cleared before finalization, so old words,
    // speakers, prompts or model ids cannot remain beside the new text. Clearing earlier would
    // lose the delivered transcript whenever recognition failed.
    transcript->setText(QString());
    transcript->setProcessedText(std::nullopt);
    transcript->setPrompt(std::nullopt);
    transcript->setErrorMessage(std::nullopt);
    transcript->setProcessingErrorMessage(std::nullopt);
    transcript->setCompletedAt(std::nullopt);
    transcript->setWords(std::nullopt);
    transcript->setUnsureOutsideLanguage(std::nullopt);
    transcript->setSpeakers({});
    transcript->setSpeakerSegments({});
    transcript->setDiarizedTranscriptValue(std::nullopt);
    transcript->setLlmDurationMs(0);
    transcript->setLlmModelId(std::nullopt);
    transcript->setLlmProviderId(std::nullopt);
    nameOnDeviceRecognition(*transcript, modelId, result->language);
    const ToolList tools = resolvedToolDefinitions(*mode, *transcript, context);
    // No status and no progress handler are passed, so no caller hears of the replacement through
    // a handler. Unlike the streaming finalization above, it runs in the service's scope.
    QCoro::Task<void> finalizing = finalizeTranscription(std::move(*result), transcript, mode, context, tools,
        QStringLiteral("Local background diarization"), std::nullopt, {}, TranscriptionStateScope::service);
    co_await std::move(finalizing);
    if (lifetime.expired())
        co_return;
    m_logger.info(QStringLiteral("Replaced streamed local diarized transcript with silent batch result for: ")
        + recording->filename());
}

} // namespace orvix
