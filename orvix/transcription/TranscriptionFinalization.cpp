/*
 * Finishes a transcription: the recognized words and speakers go onto the transcript, the client
 * tools run over the text, and their outcome is committed together with the completion time. The
 * order matters, because the context for the language model is built from the speaker segments
 * stored just before. Tool results gather in a TranscriptionPostProcessingState, which is written
 * to the transcript only after the tools are done. Every resumption after an await first checks
 * that the service still exists. A writing tool's run is also saved as an invocation record.
 */
#include "transcription/TranscriptionService.h"

#include "capture/RecordingStemFiles.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/DiarizationResult.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "writing/WritingToolInvocation.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QMap>

#include <limits>

namespace orvix {

namespace {

// Absent, empty and white-space-only text all count as blank.
bool isBlankText(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// Gives "[0:01 - 0:04] Anna:", a line break and then the text. The pieces are concatenated rather
// than filled in with arg(), so a "%1" in the spoken text stays as it is.
QString diarizedSegmentLine(const QString& start, const QString& end, const QString& speakerName, const QString& text)
{
    return QStringLiteral("[") + start + QStringLiteral(" - ") + end + QStringLiteral("] ") + speakerName
        + QStringLiteral(":\n") + text;
}

} // namespace

std::optional<qint64> transcriptSpeakerNumber(const QString& label)
{
    // The whole label when it is a number ("3", "+2"), else its last "_"-separated piece ("SPEAKER_01").
    if (const std::optional<qint64> whole = speakerNumber(label))
        return whole;
    // Empty pieces are skipped, so "SPEAKER_01_" still yields "01", while a label of underscores
    // alone leaves no piece and has no number.
    const QStringList pieces = label.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return speakerNumber(pieces.last());
}

// Runs for every result, with or without tools: with an empty tool list the state keeps its
// defaults and the transcript is still completed with the plain text.
QCoro::Task<void> TranscriptionService::finalizeTranscription(DirectTranscriptionResult result,
    std::shared_ptr<Transcript> transcript, std::shared_ptr<TranscriptionMode> mode,
    std::optional<TranscriptionContext> context, ToolList toolDefinitions, QString logPrefix,
    std::optional<TranscriberStatus> status, ProgressHandler progressHandler, TranscriptionStateScope scope)
{
    m_logger.info(logPrefix + QStringLiteral(" transcription completed: %1 characters").arg(result.text.size()));
    // A language heard outside the user's without confidence stays with the transcript, for the dictation to say so.
    const QString unsureLanguage
        = result.metadata.value_or(QJsonObject()).value(onDeviceUnsureOutsideLanguageKey).toString();
    // Missing metadata, a missing key and a value that is not a string all read as an empty
    // string, which leaves the transcript untouched.
    if (!unsureLanguage.isEmpty())
        transcript->setUnsureOutsideLanguage(unsureLanguage);
    if (result.words) {
        QList<TranscriptionWord> words;
        words.reserve(result.words->size());
        for (const DirectTranscriptionWord& word : *result.words)
            words.append({word.text, word.startTime, word.endTime, word.confidence, word.speakerId});
        transcript->setWords(words);
        m_logger.info(QStringLiteral("Stored %1 words with timing and confidence data").arg(words.size()));
    }
    // Segments the provider sent anyway are dropped when the mode does not identify speakers.
    const bool diarizationEnabled = mode->identifySpeakers();
    if (diarizationEnabled && result.speakerSegments)
        applyProviderSpeakerSegments(*result.speakerSegments, *transcript, logPrefix.toLower());

    // The tools fill this through a reference, so it has to stay in this coroutine's frame until
    // the await below has finished.
    TranscriptionPostProcessingState state;
    // The input defaults to the plain transcription and is replaced when a tool delivers text.
    state.writingInputText = result.text;
    const Lifetime lifetime = m_lifetime;
    QCoro::Task<void> processing = applyClientPostProcessing(state, transcript, result.text, std::move(toolDefinitions),
        diarizationEnabled, context, std::move(status), std::move(progressHandler), scope);
    co_await std::move(processing);
    // The service may have been destroyed during the await, so this comes before any further use
    // of its members.
    stopIfGone(lifetime);
    applyPostProcessingState(state, result.text, *transcript, context);
}

// Collects the tools' outcome in the state; the transcript's final fields are left to
// applyPostProcessingState. Without a status the tools still run, but no progress is announced.
QCoro::Task<void> TranscriptionService::applyClientPostProcessing(TranscriptionPostProcessingState& state,
    std::shared_ptr<Transcript> transcript, QString baseText, ToolList clientTools, bool diarizationEnabled,
    std::optional<TranscriptionContext> context, std::optional<TranscriberStatus> status,
    ProgressHandler progressHandler, TranscriptionStateScope scope)
{
    if (clientTools.isEmpty())
        co_return;
    if (status)
        announceJobState(TranscriberState::postProcessing(*status), *transcript, progressHandler, scope);
    m_logger.info(QStringLiteral("Processing transcribed text with %1 tool definition(s)").arg(clientTools.size()));
    const LLMProcessingContext processingContext = makeLLMProcessingContext(*transcript, diarizationEnabled, context);
    const Lifetime lifetime = m_lifetime;
    // Each step is told as the job's state, so that the transcript's row says what the model is doing.
    TranscriptPostProcessingService::ActivityHandler onActivity;
    // The handler holds copies of all it needs, because it can be called while this coroutine is
    // suspended. Its own lifetime copy tells it whether the service is still there before it uses
    // "this".
    if (status)
        onActivity = [this, lifetime = Lifetime(m_lifetime), transcript, status = *status, progressHandler, scope](
                         const QString& activity) {
            if (lifetime.expired())
                return;
            setProcessingActivity(transcript->id(), activity);
            announceJobState(TranscriberState{TranscriberState::PostProcessing{status, activity}}, *transcript,
                progressHandler, scope);
        };
    QCoro::Task<TranscriptPostProcessingResult> processing = m_collaborators.postProcessing.process(
        transcript, std::move(baseText), clientTools, processingContext, std::move(onActivity));
    const TranscriptPostProcessingResult outcome = co_await std::move(processing);
    stopIfGone(lifetime);

    // Prompt, tool, model and input belong to the text and are taken over only together with it,
    // so a run without text leaves the earlier values alone.
    if (outcome.processedText) {
        state.processedText = outcome.processedText;
        state.prompt = outcome.lastTextPrompt;
        state.writingToolDefinition = outcome.lastTextToolDefinition;
        state.writingModelConfig = outcome.lastTextToolDefinition
            ? std::optional<ModelConfig>(outcome.lastTextToolDefinition->effectiveModelConfig(m_collaborators.settings))
            : std::nullopt;
        state.writingInputText = outcome.lastTextInputText;
    }
    // Kept apart from the writing tool, so that a run that gave only a title or speaker names can
    // still say which tool and model it used.
    if (outcome.lastExecutedToolDefinition) {
        state.metadataToolDefinition = outcome.lastExecutedToolDefinition;
        state.metadataModelConfig = outcome.lastExecutedToolDefinition->effectiveModelConfig(m_collaborators.settings);
    }
    if (outcome.lastExecutedResult)
        state.lastLLMResult = outcome.lastExecutedResult;
    // Added rather than assigned, so time already counted in the state is kept.
    state.llmDurationMsTotal += outcome.llmDurationMsTotal;
}

// Selected and focused text are read from the transcript, clipboard and application name from the
// passed context. Without a context, the last two stay unset.
LLMProcessingContext TranscriptionService::makeLLMProcessingContext(
    const Transcript& transcript, bool diarizationEnabled, const std::optional<TranscriptionContext>& context) const
{
    LLMProcessingContext processing;
    processing.selectedText = transcript.contextSelectedText();
    processing.focusedInputAreaText = transcript.contextFocusedInputText();
    if (context) {
        processing.clipboardText = context->clipboardText;
        processing.applicationName = context->applicationName;
    }
    if (!diarizationEnabled)
        return processing;
    QStringList lines;
    const QList<std::shared_ptr<SpeakerSegment>> segments = transcript.sortedSpeakerSegments();
    // The transcript's own segments win; its diarized transcript is used only when there are none.
    if (!segments.isEmpty()) {
        for (const std::shared_ptr<SpeakerSegment>& segment : segments)
            lines.append(diarizedSegmentLine(
                segment->startFormatted(), segment->endFormatted(), segment->speakerName(), segment->text()));
    } else if (const std::optional<DiarizedTranscript> diarized = transcript.diarizedTranscript()) {
        for (const SpeakerSegmentData& segment : diarized->segments)
            lines.append(
                diarizedSegmentLine(segment.startFormatted, segment.endFormatted, segment.speakerName, segment.text));
    }
    // Left unset rather than empty when no segment exists. Otherwise a blank line separates the
    // segments.
    if (!lines.isEmpty())
        processing.diarizedSegmentsText = lines.join(QStringLiteral("\n\n"));
    return processing;
}

// Commits the collected state. Values that are empty or zero are mostly skipped, so that they do
// not overwrite provider, model or duration fields.
void TranscriptionService::applyPostProcessingState(const TranscriptionPostProcessingState& state,
    const QString& baseText, Transcript& transcript, const std::optional<TranscriptionContext>& context)
{
    transcript.complete(baseText);
    // Text and prompt are written even when absent, unlike the model fields below.
    transcript.setProcessedText(state.processedText);
    transcript.setPrompt(state.prompt);

    // The tool that wrote the text decides the attribution; the last executed tool stands in when
    // no text was written.
    const std::shared_ptr<ToolDefinition> tool
        = state.writingToolDefinition ? state.writingToolDefinition : state.metadataToolDefinition;
    // A configuration saved during the run is preferred to resolving the tool's again, since the
    // settings can have changed since then.
    std::optional<ModelConfig> configuration = state.writingModelConfig ? state.writingModelConfig
        : state.metadataModelConfig                                     ? state.metadataModelConfig
        : tool ? std::optional<ModelConfig>(tool->effectiveModelConfig(m_collaborators.settings))
               : std::nullopt;
    const bool useLastResultModel = !state.writingToolDefinition && state.lastLLMResult.has_value();
    const bool hasFallback = state.fallbackModelId && !state.fallbackModelId->isEmpty();
    if (tool || useLastResultModel || hasFallback) {
        if (configuration && !configuration->providerId.isEmpty())
            transcript.setLlmProviderId(configuration->providerId);
        // The last answer's model counts only when no writing tool ran. After it comes a non-empty
        // fallback id, and the configured model is used when neither applies.
        QString modelId;
        if (useLastResultModel)
            modelId = state.lastLLMResult->modelId;
        else if (hasFallback)
            modelId = *state.fallbackModelId;
        else if (configuration)
            modelId = configuration->modelId;
        if (!modelId.isEmpty())
            transcript.setLlmModelId(modelId);
    }
    if (state.llmDurationMsTotal > 0)
        transcript.setLlmDurationMs(state.llmDurationMsTotal);
    // One clock reading serves both dates, so a meeting's notes and its completion carry the same
    // time.
    const QDateTime now = m_collaborators.clock();
    // Tools that returned only white space do not count as having generated notes.
    if (transcript.isMeeting() && !isBlankText(state.processedText))
        transcript.setMeetingNotesGeneratedAt(now);
    transcript.setCompletedAt(now);
    transcript.setIsActive(true);
    recordWritingToolInvocationIfNeeded(transcript, state, context);
}

void TranscriptionService::recordWritingToolInvocationIfNeeded(const Transcript& transcript,
    const TranscriptionPostProcessingState& state, const std::optional<TranscriptionContext>& context)
{
    // A re-transcription version records nothing: the first version already did.
    if (transcript.parentTranscriptionId() || !state.writingToolDefinition || !state.processedText
        || state.processedText->isEmpty())
        return;
    const ToolDefinition& tool = *state.writingToolDefinition;
    // The prompt of the run is preferred to the tool's own. A prompt that is present but blank is
    // not replaced by the tool's: it trims to nothing and no record is made.
    const QString promptText = state.prompt.value_or(tool.prompt()).trimmed();
    if (promptText.isEmpty())
        return;
    const ModelConfig configuration
        = state.writingModelConfig.value_or(tool.effectiveModelConfig(m_collaborators.settings));
    QString bundleIdentifier = QStringLiteral("unknown");
    std::optional<QString> applicationName;
    if (context) {
        if (context->bundleIdentifier)
            bundleIdentifier = *context->bundleIdentifier;
        applicationName = context->applicationName;
    }
    // A total of 0 ms is stored as no duration, and an application that is not known gets the
    // bundle id "unknown".
    std::shared_ptr<WritingToolInvocation> invocation = WritingToolInvocation::make({
        .toolDefinitionId = tool.id(),
        .transcriptId = transcript.id(),
        .toolType = tool.toolType(),
        .inputText = state.writingInputText,
        .outputText = state.processedText,
        .promptText = promptText,
        .modelConfig = configuration,
        .sourceAppBundleId = bundleIdentifier,
        .sourceAppName = applicationName,
        .state = ToolCallState::completed,
        .durationMs = state.llmDurationMsTotal > 0 ? std::optional<qint64>(state.llmDurationMsTotal) : std::nullopt,
        .schemaVersion = 1,
    });
    invocation->updateEditMetrics();
    // A failed save is only logged: the transcript has already been completed and must not fail
    // because of its record.
    try {
        // Inserted only when it does not belong to a context yet.
        if (!invocation->modelContext())
            m_collaborators.context.insert(invocation);
        m_collaborators.context.save();
    } catch (const Error& error) {
        m_logger.error(QStringLiteral("Failed to save transcription tool invocation: ") + error.errorDescription(),
            std::current_exception());
    }
}

// Works in two passes: the first finds a number above all numbered labels, the second creates
// speakers and segments. For the labels "0", "2" and "microphone" the first pass ends at 3, so the
// microphone becomes speaker 3.
void TranscriptionService::applyProviderSpeakerSegments(
    const QList<DirectSpeakerSegment>& segments, Transcript& transcript, const QString& routeLabel) const
{
    m_logger.info(
        QStringLiteral("Processing %1 speaker segments from %2 transcription").arg(segments.size()).arg(routeLabel));
    // Labels that reduce to one number share a speaker; the first segment of a number names it. A label without
    // a number ("microphone", the user of a meeting or a labelled dictation) is a speaker of its own, numbered
    // after every numbered label: given number 0 it took the words of the first numbered speaker as its own.
    qint64 nextFreeNumber = 0;
    for (const DirectSpeakerSegment& source : segments) {
        const std::optional<qint64> number = transcriptSpeakerNumber(source.speakerId);
        // The largest qint64 is left out because adding 1 to it would overflow. Negative numbers
        // never raise the value, which starts at 0.
        if (number && *number >= nextFreeNumber && *number < std::numeric_limits<qint64>::max())
            nextFreeNumber = *number + 1;
    }
    QMap<QString, std::shared_ptr<Speaker>> speakers;
    QHash<QString, qint64> unnumbered;
    QList<std::shared_ptr<SpeakerSegment>> created;
    for (int i = 0; i < segments.size(); ++i) {
        const DirectSpeakerSegment& source = segments[i];
        qint64 number = 0;
        QString key;
        // The key decides who shares a speaker: "2" and "SPEAKER_2" both become "2". The "label:"
        // prefix keeps unnumbered labels from meeting a numeric key.
        if (const std::optional<qint64> parsed = transcriptSpeakerNumber(source.speakerId)) {
            number = *parsed;
            key = QString::number(number);
        } else {
            // A label takes its number the first time it appears and keeps it for its later
            // segments.
            if (!unnumbered.contains(source.speakerId))
                unnumbered.insert(source.speakerId, nextFreeNumber++);
            number = unnumbered.value(source.speakerId);
            key = QStringLiteral("label:") + source.speakerId;
        }
        std::shared_ptr<Speaker> speaker = speakers.value(key);
        if (!speaker) {
            speaker = Speaker::make(number, source.speakerName.value_or(QStringLiteral("Speaker %1").arg(number)));
            speaker->setIsPrimary(false);
            speaker->setIsActive(true);
            speakers.insert(key, speaker);
        }
        // The provider's word list is counted when there is one. Otherwise the text is split at
        // spaces, and double spaces do not add empty words.
        const qint64 wordCount
            = source.words ? source.words->size() : source.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        // A segment without a confidence counts as 1.0, and the index keeps the provider's order.
        std::shared_ptr<SpeakerSegment> segment = SpeakerSegment::make(
            source.text, source.startTime, source.endTime, wordCount, source.confidence.value_or(1.0), i);
        segment->setSpeaker(speaker);
        created.append(segment);
    }
    // One person speaks into the microphone: its speaker's name ("Me") is no other speaker's, whatever a route
    // labelled the other source's voices, so that the page never shows two of them.
    if (const std::shared_ptr<Speaker> microphone = speakers.value(QStringLiteral("label:microphone"))) {
        const QString mine = microphone->displayName().trimmed();
        // as_const keeps the loop from detaching the map, which would copy it.
        for (const std::shared_ptr<Speaker>& speaker : std::as_const(speakers)) {
            // Trimmed and compared without case, so " me " clashes with "Me". An empty microphone
            // name clashes with nobody.
            if (speaker != microphone && !mine.isEmpty()
                && speaker->displayName().trimmed().compare(mine, Qt::CaseInsensitive) == 0) {
                m_logger.warning(QStringLiteral("Speaker %1 carried the microphone's name; it is numbered instead")
                                     .arg(speaker->speakerId()));
                speaker->setDisplayName(QStringLiteral("Speaker %1").arg(speaker->speakerId() + 1));
            }
        }
    }
    // The map hands out its values by string key, so "10" comes before "2" and the "label:"
    // speakers come last.
    transcript.setSpeakers(speakers.values());
    transcript.setSpeakerSegments(created);
    // Runs last, when the segments are linked to their speakers and both lists are on the
    // transcript.
    for (const std::shared_ptr<Speaker>& speaker : transcript.speakers())
        speaker->updateStatistics();
    m_logger.info(QStringLiteral("Created %1 speakers and %2 segments").arg(speakers.size()).arg(created.size()));
}

// Gives the pair only when both files exist; a recording with just one of them counts as having no
// stems.
std::optional<LocalTranscriptionRoute::MeetingStems> TranscriptionService::meetingStemURLs(
    const AudioRecording& recording) const
{
    const QString path = recording.filePath();
    const QString microphone = RecordingStemFiles::existingPath(path, RecordingStemKind::microphone)
                                   .value_or(RecordingStemFiles::path(path, RecordingStemKind::microphone));
    const QString system = RecordingStemFiles::existingPath(path, RecordingStemKind::system)
                               .value_or(RecordingStemFiles::path(path, RecordingStemKind::system));
    // The computed paths used when existingPath finds nothing are unconfirmed, so both files are
    // checked here.
    if (!QFileInfo::exists(microphone) || !QFileInfo::exists(system))
        return std::nullopt;
    return LocalTranscriptionRoute::MeetingStems{microphone, system};
}

} // namespace orvix
