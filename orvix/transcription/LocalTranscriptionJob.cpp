/*
 * Runs a complete on-device transcription: it prepares the transcript, hands recognition to the
 * local route, and passes the outcome to the shared finalization. The route receives callbacks for
 * the steps whose timing it decides. A route failure is recorded on the transcript and reported
 * before its underlying error is rethrown. The recognition options gathered here also serve the
 * streaming finalization paths.
 */
#include "transcription/TranscriptionService.h"

#include "local/TranscriptionRequestHelpers.h"

#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "transcription/VocabularyService.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QLocale>

namespace orvix {

// Joins the mode's effective language with the spoken-languages setting, the system's interface
// languages and the enabled vocabulary. All are read at the time of the call, so a changed setting
// applies from the next recognition on.
OnDeviceRecognitionOptions TranscriptionService::onDeviceRecognitionOptions(const TranscriptionMode& mode) const
{
    return TranscriptionRequestHelpers::onDeviceRecognitionOptions(mode.effectiveLanguage(m_collaborators.settings),
        m_collaborators.settings.value(SettingsKeys::spokenLanguages), QLocale::system().uiLanguages(),
        m_collaborators.vocabulary.enabledKeywords());
}

QCoro::Task<std::shared_ptr<Transcript>> TranscriptionService::transcribeLocally(RouteRequest request)
{
    // The transcript gets its context and first state before recognition starts, so a failure in
    // the route already has a record and an announced job to end.
    std::shared_ptr<Transcript> transcript = transcriptFor(request);
    applyContext(request.context, *transcript);
    applyMeetingContext(*request.mode, request.context, *transcript);
    announceJobState(
        firstState(*transcript, request.isRetranscription), *transcript, request.progressHandler, request.scope);

    LocalTranscriptionRoute::Request recognition;
    recognition.recordingPath = request.recording->filePath();
    // An override for this one request wins over the mode's configured model; the mode itself is
    // not changed.
    recognition.modelId = request.localModelOverride
        ? request.localModelOverride->rawValue()
        : request.mode->effectiveSTTModelConfig(m_collaborators.settings).modelId;
    recognition.identifySpeakers = request.mode->identifySpeakers();
    const std::shared_ptr<AudioRecording> recording = request.recording;
    // The lambda shares ownership of the recording, but reaches the service through this, so it
    // must be called while the service exists.
    recognition.meetingStems = [this, recording] { return meetingStemURLs(*recording); };
    const std::shared_ptr<TranscriptionMode> mode = request.mode;
    const Clock clock = m_collaborators.clock;
    // Holds shared pointers and a copy of the clock instead of the service. The mode's last use
    // and the processing status change when the route runs this, so the method itself does not
    // mark a request as accepted.
    recognition.onAccepted = [mode, transcript, clock] {
        mode->setLastUsed(clock());
        transcript->updateStatus(TranscriptionStatus::processing);
    };
    recognition.callerScope = request.scope == TranscriptionStateScope::caller;
    recognition.early = std::move(request.early);
    recognition.recognitionOptions = onDeviceRecognitionOptions(*request.mode);
    // An id no model answers to fails in the route, and the record keeps the mode's.
    const std::optional<LocalTranscriptionModelId> running
        = LocalTranscriptionModelId::fromRawValue(recognition.modelId);
    // Names the model with the requested language first, so a failed transcript also shows what
    // was tried. After success it is named again with the language from the result.
    if (running)
        nameOnDeviceRecognition(*transcript, *running, recognition.recognitionOptions.language);

    std::optional<LocalTranscriptionRoute::Outcome> outcome;
    std::optional<LocalTranscriptionRoute::Failure> failure;
    const Lifetime lifetime = m_lifetime;
    try {
        QCoro::Task<LocalTranscriptionRoute::Outcome> recognizing = m_localRoute.transcribe(std::move(recognition));
        outcome = co_await std::move(recognizing);
    } catch (const LocalTranscriptionRoute::Failure& routeFailure) {
        // The failure is copied out so that the lifetime check comes before any handling that uses
        // members. Other exception types are not caught and go straight to the caller.
        failure = routeFailure;
    }
    stopIfGone(lifetime);
    if (failure) {
        // Marked, saved, reported, then thrown. The caller gets the error inside the failure, not
        // the route's own wrapper with its logging details.
        transcript->markAsFailed(failure->message);
        persistTranscriptStateIfNeeded(*transcript, failure->persistenceLogContext());
        finishJob(*transcript, TranscriberState::error(failure->message), request.progressHandler, request.scope);
        throw failure->error;
    }

    // No failure was stored, so the outcome holds a value. Its duration was measured by the route,
    // not here.
    transcript->setTranscriptionDurationMs(outcome->transcriptionDurationMs);
    if (running)
        nameOnDeviceRecognition(*transcript, *running, outcome->result.language);
    // The tools are looked up before the result is moved into finalization, once the transcript
    // carries its context and final model name.
    const ToolList tools = resolvedToolDefinitions(*request.mode, *transcript, request.context);
    QCoro::Task<void> finalizing = finalizeTranscription(std::move(outcome->result), transcript, request.mode,
        request.context, tools, QStringLiteral("Local"), statusFor(*transcript, request.isRetranscription),
        request.progressHandler, request.scope);
    co_await std::move(finalizing);
    stopIfGone(lifetime);
    finishJob(*transcript, TranscriberState::ready(), request.progressHandler, request.scope);
    co_return transcript;
}

} // namespace orvix
