/*
 * Runs the real transcript post-processing against an on-device model and reports each run as a
 * QualityCall holding the answer or failure, the time taken and the token counts. A run picks its
 * tool definitions, points them at the on-device configuration, rebuilds a prompt text for
 * counting, and then sends the transcript through a QualityPostProcessing inside timedQualityCall.
 * For meetings, qualityMeetingInput first turns scripted turns into the text, snapshot, segments
 * and context the steps take, and a QualityStoredMeeting puts them in a temporary store. A
 * QualityRecordingModel can stand in for the model; its sessions append to one locked list of
 * turns. The wrappers here hold references, so the model and the recorder must outlive the
 * sessions and pipelines made over them.
 */
#include "llama/LlamaQualityHarness.h"

#include "Coding.h"
#include "Error.h"
#include "TestSupport.h"
#include "UnicodeText.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "meetings/MeetingNotesToolDefinitionFactory.h"
#include "meetings/MeetingTypeDefinition.h"
#include "modes/TranscriptionMode.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/AIProvider.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "schema/AppSchema6.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QStringList>

#include <functional>

namespace orvix::test {

namespace {

// Built once, on the first call, and handed out by reference, so it stays valid for the rest of
// the program.
const QString& qualityModelId()
{
    static const QString id = QString(AIModelIdentifiers::LLM::onDeviceGeneral);
    return id;
}

// "mm:ss", as a segment's times read.
QString qualityClock(int seconds)
{
    // Both parts are padded to two digits, so 75 seconds reads "01:15". Minutes don't roll over
    // into hours: 3725 seconds reads "62:05".
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A session whose every request and answer the recording model keeps.
class QualityRecordingSession : public OnDeviceLanguageModelSession {
public:
    // Takes ownership of the wrapped session but only borrows the recorder, which must therefore
    // live at least as long as this session.
    QualityRecordingSession(QualityRecordingModel& recorder, std::unique_ptr<OnDeviceLanguageModelSession> session)
        : m_recorder(recorder)
        , m_session(std::move(session))
    {
    }

    QCoro::Task<QString> respond(QString prompt) override
    {
        // Callers set their options on this wrapper, so they are copied to the wrapped session
        // before each request. Without this the wrapped session would answer with its own options.
        m_session->setRequestOptions(requestOptions());
        // Recorded before the prompt is moved away below. A request that then throws leaves a user
        // turn with no assistant turn after it.
        m_recorder.record({QStringLiteral("user"), prompt});
        QCoro::Task<QString> answering = m_session->respond(std::move(prompt));
        QString answer = co_await std::move(answering);
        m_recorder.record({QStringLiteral("assistant"), answer});
        co_return answer;
    }

    AsyncStream<QString> streamResponse(QString prompt) override
    {
        m_session->setRequestOptions(requestOptions());
        m_recorder.record({QStringLiteral("user"), prompt});
        // The stream goes to the caller untouched, so a streamed request adds its prompt to the
        // conversation and no assistant turn.
        return m_session->streamResponse(std::move(prompt));
    }

    QCoro::Task<QJsonObject> respondGenerating(QString prompt, OnDeviceGenerationSchema schema) override
    {
        m_session->setRequestOptions(requestOptions());
        m_recorder.record({QStringLiteral("user"), prompt});
        QCoro::Task<QJsonObject> generating = m_session->respondGenerating(std::move(prompt), std::move(schema));
        QJsonObject value = co_await std::move(generating);
        // A generated object is kept as compact JSON, so structured answers sit in the
        // conversation as text like the others.
        m_recorder.record(
            {QStringLiteral("assistant"), QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact))});
        co_return value;
    }

private:
    QualityRecordingModel& m_recorder;
    std::unique_ptr<OnDeviceLanguageModelSession> m_session;
};

// The routing and the steps share this one configuration, so they all name the same model,
// provider and local access.
ModelConfig qualityOnDeviceConfig()
{
    return ModelConfig(
        qualityModelId(), AIProvider(AIProvider::onDeviceLanguageModel).rawValue(), ModelAccessType::local);
}

// Passes every call on to the routing and keeps the description of the last failure: the post-processing turns a
// failed step into the transcript's error message, and a failed title or speaker step into nothing at all.
class QualityFailureKeeper : public TranscriptPostProcessingLLMProcessing {
public:
    explicit QualityFailureKeeper(TranscriptPostProcessingLLMProcessing& processor) : m_processor(processor) { }

    // Empty until a call fails. A later failure overwrites it and a later success leaves it in
    // place, so after several steps it may belong to an earlier one.
    std::optional<QString> failure;

    QCoro::Task<LLMProcessingResult> processText(QString text, std::shared_ptr<ToolDefinition> toolDefinition,
        std::optional<LLMProcessingContext> context) override
    {
        std::exception_ptr error;
        try {
            QCoro::Task<LLMProcessingResult> call
                = m_processor.processText(std::move(text), std::move(toolDefinition), std::move(context));
            // Awaited inside the try so that a failure raised while the task runs reaches the
            // handler, not just one raised while the task is being made.
            co_return co_await std::move(call);
        } catch (...) {
            error = std::current_exception();
        }
        failure = describeError(error);
        // The caller gets the same exception it would have got without the keeper, so its own
        // handling of a failed step is unchanged.
        std::rethrow_exception(error);
    }

    QCoro::Task<LLMProcessingResult> processTranscriptTool(QString text, std::shared_ptr<ToolDefinition> toolDefinition,
        TranscriptPostProcessingSnapshot transcriptSnapshot, std::optional<LLMProcessingContext> context,
        OutputConstraint outputConstraint) override
    {
        std::exception_ptr error;
        try {
            QCoro::Task<LLMProcessingResult> call
                = m_processor.processTranscriptTool(std::move(text), std::move(toolDefinition),
                    std::move(transcriptSnapshot), std::move(context), std::move(outputConstraint));
            co_return co_await std::move(call);
        } catch (...) {
            error = std::current_exception();
        }
        failure = describeError(error);
        std::rethrow_exception(error);
    }

    bool servesShortRequestsFirst(const ToolDefinition& toolDefinition) const override
    {
        return m_processor.servesShortRequestsFirst(toolDefinition);
    }

private:
    TranscriptPostProcessingLLMProcessing& m_processor;
};

// The transcript post-processing over the routing's local route, as the transcription service holds it.
struct QualityPostProcessing {
    explicit QualityPostProcessing(OnDeviceLanguageModel& model) : routing(model) { }

    TranscriptPostProcessingResult run(const std::shared_ptr<Transcript>& transcript, const QString& baseText,
        const QList<std::shared_ptr<ToolDefinition>>& tools, const LLMProcessingContext& context)
    {
        return awaitUnguarded(service.process(transcript, baseText, tools, context));
    }

    // A text step's answer, or why there is none: the routing's failure, else the transcript's error message.
    void takeText(QualityCall& call, const TranscriptPostProcessingResult& result, const Transcript& transcript) const
    {
        // A missing text gives an empty answer and a failure. A text that is present but empty
        // counts as an answer and sets no failure.
        call.answer = result.processedText.value_or(QString());
        if (!result.processedText)
            call.failure = processor.failure.value_or(
                transcript.processingErrorMessage().value_or(QStringLiteral("the post-processing wrote no text")));
    }

    // The order of these three members matters: the processor is built over the routing's router
    // and the service over the processor, and they are destroyed in reverse.
    QualityRouting routing;
    QualityFailureKeeper processor{routing.router};
    TranscriptPostProcessingService service{processor, defaultSettings()};
};

// A meeting's transcript as a finished diarized recording leaves it, in a store file in a temporary folder: the
// recogniser's text, a speaker per label (named by default) and a segment per turn.
struct QualityStoredMeeting {
    explicit QualityStoredMeeting(const QualityMeetingInput& meeting)
        : transcript(Transcript::make(
            {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = meeting.text}, defaultSettings()))
    {
        store::ModelContext& context = container.mainContext();
        context.insert(transcript);
        QList<std::shared_ptr<Speaker>> speakers;
        // Speakers are made in the snapshot's order, so a speaker's position here equals the
        // number in its "speaker_N" id and can be looked up by a segment's speakerId.
        for (qsizetype i = 0; i < meeting.snapshot.speakers.size(); ++i) {
            speakers.append(Speaker::make(i));
            speakers.last()->setTranscript(transcript);
        }
        for (qsizetype i = 0; i < meeting.segments.size(); ++i) {
            const QualityMeetingInput::Segment& turn = meeting.segments[i];
            // The fourth argument is the turn's word count, with runs of spaces not counted as
            // words, and the last is the turn's position in the meeting.
            auto segment = SpeakerSegment::make(
                turn.text, turn.start, turn.end, turn.text.split(u' ', Qt::SkipEmptyParts).size(), 0.9, i);
            // A turn whose speaker isn't in the list keeps its segment but gets no speaker. With
            // two speakers the valid ids are 0 and 1, so -1 and 2 both fall through.
            if (turn.speakerId >= 0 && turn.speakerId < speakers.size())
                segment->setSpeaker(speakers[turn.speakerId]);
            segment->setTranscript(transcript);
        }
        context.save();
    }

    // The transcript as the store holds it.
    std::shared_ptr<Transcript> stored()
    {
        // Looks the transcript up by its id instead of handing back the member, and gives nullptr
        // when nothing matches.
        const auto found = container.mainContext().fetch(
            store::FetchDescriptor<Transcript>{Transcript::idKey == transcript->id(), {}, 1});
        return found.isEmpty() ? nullptr : found.first();
    }

    // Declared before the container because the store's path is made from it. It is also destroyed
    // after the container, so the folder outlasts the open store.
    TempDir dir;
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("meeting.store")))};
    std::shared_ptr<Transcript> transcript;
};

// The step of the Meeting mode's post-processing for a meeting of the general type, as the transcription service
// resolves it (the mode's title and speaker steps, and the notes in place of its own prompt), set to run on the
// on-device model.
std::shared_ptr<ToolDefinition> qualityMeetingStep(TranscriptPostProcessingConfiguration::Kind kind)
{
    using Kind = TranscriptPostProcessingConfiguration::Kind;
    // The mode's own customPrompt step is left out and the meeting notes are added in its place,
    // so a search for customPrompt can't find the mode's prompt first.
    QList<std::shared_ptr<ToolDefinition>> steps;
    for (const auto& tool :
        TranscriptionMode::systemMode(SystemModeDescriptor::meeting)->postProcessingToolDefinitions(defaultSettings()))
        if (tool->transcriptPostProcessingKind() != Kind::customPrompt)
            steps.append(tool);
    steps.append(MeetingNotesToolDefinitionFactory::makeToolDefinition(
        MeetingTypePalette::generalMeetingType(), std::nullopt, qualityOnDeviceConfig()));
    for (const auto& tool : std::as_const(steps)) {
        if (tool->transcriptPostProcessingKind() == kind) {
            tool->setModelConfig(qualityOnDeviceConfig());
            return tool;
        }
    }
    // The callers here resolve their steps before timedQualityCall starts, so this exception
    // leaves them directly and doesn't become a call's failure.
    throw std::runtime_error("the Meeting mode has no such step");
}

} // namespace

// Runs the request and turns what it throws into the call's failure, so one failing call doesn't
// end a series. The given text serves for counting and reporting; it isn't passed to the request,
// which must use the same material itself. An exception that is neither an Error nor a
// std::exception still gets through.
QualityCall timedQualityCall(
    OnDeviceLanguageModel& model, const QString& given, const std::function<void(QualityCall&)>& request)
{
    QualityCall call;
    call.given = given;
    // Counted before the timer starts, as the answer is counted after it is read, so tokenising
    // adds nothing to the measured seconds.
    call.promptTokens = model.countTokens(given);
    QElapsedTimer timer;
    timer.start();
    try {
        // The request fills in the call as it goes, so whatever it set before throwing is kept
        // beside the failure.
        request(call);
    } catch (const Error& error) {
        // Caught ahead of std::exception so that an Error reports its own description and not the
        // general text of what().
        call.failure = error.errorDescription();
    } catch (const std::exception& error) {
        call.failure = QString::fromUtf8(error.what());
    }
    call.seconds = double(timer.nsecsElapsed()) / 1e9;
    // Counted from the final answer text, not from what the model emitted. For speaker names, for
    // example, that is the re-encoded JSON.
    call.generatedTokens = model.countTokens(call.answer);
    return call;
}

QualityRouting::QualityRouting(OnDeviceLanguageModel& model) : onDevice(model) { }

ModelConfig QualityRouting::onDeviceConfig()
{
    return qualityOnDeviceConfig();
}

QualityRecordingModel::QualityRecordingModel(OnDeviceLanguageModel& model) : m_model(model) { }

// Returns a copy made under the lock, so the caller can go through it while sessions go on
// recording.
QList<QualityTurn> QualityRecordingModel::conversation() const
{
    const QMutexLocker locker(&m_lock);
    return m_turns;
}

// Sessions already open keep recording after this, but their system turn is gone, since
// instructions are recorded just once, when a session is made.
void QualityRecordingModel::clear()
{
    const QMutexLocker locker(&m_lock);
    m_turns.clear();
}

// All sessions of this model write here, so the lock keeps the list whole. Turns of sessions
// running at the same time are interleaved in the order they arrive.
void QualityRecordingModel::record(QualityTurn turn)
{
    const QMutexLocker locker(&m_lock);
    m_turns.append(std::move(turn));
}

// This and the token questions below go straight to the wrapped model, so code that fits prompts
// to the context makes the same choices with or without recording.
OnDeviceLanguageModelAvailability QualityRecordingModel::availability(OnDeviceLanguageModelUseCase useCase) const
{
    return m_model.availability(useCase);
}

std::unique_ptr<OnDeviceLanguageModelSession> QualityRecordingModel::makeSession(
    OnDeviceLanguageModelUseCase useCase, QList<OnDeviceModelTool> tools, std::optional<QString> instructions)
{
    // Must come before the instructions are moved into the wrapped session. A session without
    // instructions adds no system turn, so a system turn can't be relied on to mark where each
    // session begins.
    if (instructions)
        record({QStringLiteral("system"), *instructions});
    return std::make_unique<QualityRecordingSession>(
        *this, m_model.makeSession(useCase, std::move(tools), std::move(instructions)));
}

int QualityRecordingModel::contextTokens() const
{
    return m_model.contextTokens();
}

int QualityRecordingModel::countTokens(const QString& text) const
{
    return m_model.countTokens(text);
}

std::function<int(const QString&)> QualityRecordingModel::sharedTokenCounter() const
{
    return m_model.sharedTokenCounter();
}

// Lays the same turns out in several forms that must agree: plain text, snapshot lines labelled by
// speaker id, segments for the store, and timed blocks for the context. They are filled in one
// pass, so their order and numbering match.
QualityMeetingInput qualityMeetingInput(const QualityMeeting& meeting)
{
    QualityMeetingInput input;
    QStringList texts, snapshotLines, timedSegments;
    // Timed at 150 words a minute, a meeting's pace.
    int start = 0;
    for (const MeetingTurn& turn : meeting.turns) {
        const int words = int(turn.text.split(u' ', Qt::SkipEmptyParts).size());
        // Whole-number arithmetic: 40 words take 40 * 60 / 150 = 16 seconds. Two words would come
        // to 0, so the lower bound of 1 keeps every segment from having no length.
        const int end = start + std::max(1, words * 60 / 150);
        // Takes the number from the last word of the speaker's label: "Speaker 2" gives 2, and so
        // id 1 and "speaker_1". A label that doesn't end in a number gives 0 and so id -1, which
        // the stored meeting leaves without a speaker.
        const int number = turn.speaker.section(u' ', -1).toInt();
        texts.append(turn.text);
        snapshotLines.append(QStringLiteral("[speaker_%1] ").arg(number - 1) + turn.text);
        input.segments.append({number - 1, turn.text, start, end});
        // A first turn of 40 words by "Speaker 1" is headed "[00:00 - 00:16] Speaker 1:", with its
        // text on the next line.
        timedSegments.append(QStringLiteral("[") + qualityClock(start) + QStringLiteral(" - ") + qualityClock(end)
            + QStringLiteral("] ") + turn.speaker + QStringLiteral(":\n") + turn.text);
        // Turns follow each other without gaps or overlaps, each starting in the second the last
        // one ended.
        start = end;
    }
    input.text = texts.join(u' ');
    input.snapshot.hasDiarizationData = true;
    input.snapshot.diarizedSegmentsText = snapshotLines.join(u'\n');
    // Ids here come from the position in the speakers list, while those in the lines above come
    // from the label's number. The two agree only when the list runs in number order, "Speaker 1"
    // first.
    for (int i = 0; i < meeting.speakers.size(); ++i)
        input.snapshot.speakers.append({QStringLiteral("speaker_%1").arg(i), meeting.speakers[i].label});
    input.context.diarizedSegmentsText = timedSegments.join(QStringLiteral("\n\n"));
    return input;
}

QString qualityModePrompt(SystemModeDescriptor mode)
{
    const auto tools = TranscriptionMode::systemMode(mode)->toolDefinitions();
    // Gives the trimmed prompt of the mode's first tool, or an empty string when the mode has no
    // tools.
    return tools.isEmpty() ? QString() : unicode::trimmed(tools.first()->prompt());
}

// Runs all the mode's post-processing steps over one dictation. The transcript is made here
// without being put in a store, because the answer is read from the result and not from a saved
// record.
QualityCall qualityCleanup(OnDeviceLanguageModel& model, SystemModeDescriptor mode, const QString& dictation)
{
    // Held for the call: its tools are the mode's own steps only while it lives.
    const std::shared_ptr<TranscriptionMode> systemMode = TranscriptionMode::systemMode(mode);
    const auto tools = systemMode->postProcessingToolDefinitions(defaultSettings());
    // Returns before any timing, so the call carries just this failure. It also guards the use of
    // the first tool below.
    if (tools.isEmpty()) {
        QualityCall none;
        none.failure = QStringLiteral("the mode has no language-model step");
        return none;
    }
    // Each step is pointed at the on-device model, not just the first, since the whole list goes
    // to the pipeline.
    for (const auto& tool : tools)
        tool->setModelConfig(qualityOnDeviceConfig());
    // Counted for the envelope the local route hands on.
    const QString envelope = makePromptEnvelope(unicode::trimmed(tools.first()->prompt()), dictation, std::nullopt);
    const std::shared_ptr<Transcript> transcript = Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = dictation}, defaultSettings());
    return timedQualityCall(model, envelope, [&](QualityCall& call) {
        // Built inside the request, so its setup counts towards the seconds and an error during
        // setup becomes the call's failure.
        QualityPostProcessing pipeline(model);
        // A dictation's context with nothing captured beside it.
        pipeline.takeText(call, pipeline.run(transcript, dictation, tools, LLMProcessingContext{}), *transcript);
    });
}

// Finds a writing tool by its exact, case-sensitive name and returns nullptr for any other, which
// the caller must check for. The table holds functions, so just the tool asked for is made, then
// set to the on-device model and the writing scope.
std::shared_ptr<ToolDefinition> qualityWritingToolDefinition(const QString& name)
{
    static const QList<std::pair<QString, std::function<std::shared_ptr<ToolDefinition>()>>> tools{
        {QStringLiteral("emailFormatting"), &ToolDefinition::emailFormatting},
        {QStringLiteral("fixGrammar"), &ToolDefinition::fixGrammar},
        {QStringLiteral("shorten"), &ToolDefinition::shorten},
        {QStringLiteral("makeProfessional"), &ToolDefinition::makeProfessional},
        {QStringLiteral("makeFriendlier"), &ToolDefinition::makeFriendlier},
        {QStringLiteral("summarization"), &ToolDefinition::summarization},
        {QStringLiteral("expand"), &ToolDefinition::expand}, {QStringLiteral("notes"), &ToolDefinition::notes}};
    for (const auto& [toolName, make] : tools) {
        if (toolName == name) {
            std::shared_ptr<ToolDefinition> tool = make();
            tool->setModelConfig(qualityOnDeviceConfig());
            tool->setScope(ToolScope::writing);
            return tool;
        }
    }
    return nullptr;
}

QualityCall qualityTitle(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting)
{
    const std::shared_ptr<ToolDefinition> tool
        = qualityMeetingStep(TranscriptPostProcessingConfiguration::Kind::generateTitle);
    const QString toolPrompt = tool->prompt();
    // Put together from the service's own instruction and prompt builders for the token count. The
    // run below starts from the tool and the meeting, not from this text.
    const QString given = OnDeviceLanguageModelService::titleInstructions(toolPrompt) + u'\n'
        + OnDeviceLanguageModelService::makeTranscriptPrompt(
            meeting.text, meeting.snapshot.diarizedSegmentsText, meeting.context, false);
    QualityStoredMeeting stored(meeting);
    // Cleared and saved before the run, so a name found afterwards was written by the title step.
    stored.transcript->setName(std::nullopt);
    stored.container.mainContext().save();
    return timedQualityCall(model, given, [&](QualityCall& call) {
        QualityPostProcessing pipeline(model);
        pipeline.run(stored.transcript, meeting.text, {tool}, meeting.context);
        // The run's result isn't used here, so the keeper is the one source of the failure. A step
        // that fails leaves the name unset and the answer empty.
        call.failure = pipeline.processor.failure;
        // The name the step gave the transcript, as stored.
        if (const std::shared_ptr<Transcript> transcript = stored.stored())
            call.answer = transcript->name().value_or(QString());
    });
}

QualityCall qualitySpeakerNames(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting)
{
    const std::shared_ptr<ToolDefinition> tool
        = qualityMeetingStep(TranscriptPostProcessingConfiguration::Kind::mapSpeakers);
    const QString toolPrompt = tool->prompt();
    const QString instructions = OnDeviceLanguageModelService::speakerInstructions(toolPrompt);
    // The prompt the service builds (an excerpt when the whole does not fit); just the instructions when none fits.
    QString given = instructions;
    try {
        // If building the request throws, nothing has been appended yet, so the given text is
        // still exactly the instructions and the call goes ahead.
        given += u'\n'
            + OnDeviceLanguageModelService(model)
                  .speakerRequest(instructions, meeting.text, meeting.snapshot, meeting.context)
                  .prompt;
    } catch (const Error&) {
    }
    QualityStoredMeeting stored(meeting);
    return timedQualityCall(model, given, [&](QualityCall& call) {
        QualityPostProcessing pipeline(model);
        const TranscriptPostProcessingResult result
            = pipeline.run(stored.transcript, meeting.text, {tool}, meeting.context);
        call.failure = pipeline.processor.failure;
        // Three outcomes: a result that parses fills the assignments, one that doesn't parse
        // replaces the failure with its raw text, and a missing result leaves the keeper's failure
        // as it was.
        if (result.lastExecutedResult) {
            if (const auto assignments
                = TranscriptPostProcessingService::parseSpeakerAssignments(result.lastExecutedResult->processedText))
                call.assignments = *assignments;
            else
                call.failure = QStringLiteral("no assignments in ") + result.lastExecutedResult->processedText;
        }
        // Encoded from the parsed assignments, not copied from the model's text, so answers are
        // comparable in form. A failed step still gets a payload, one without assignments.
        call.answer = QString::fromUtf8(encodeJson(SpeakerAssignmentsPayload{call.assignments}));
    });
}

QualityCall qualitySummary(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting)
{
    // Asking for customPrompt yields the general meeting's notes, since qualityMeetingStep swaps
    // them in for the mode's own prompt.
    const std::shared_ptr<ToolDefinition> tool
        = qualityMeetingStep(TranscriptPostProcessingConfiguration::Kind::customPrompt);
    const QString envelope = makePromptEnvelope(unicode::trimmed(tool->prompt()), meeting.text, meeting.context);
    QualityStoredMeeting stored(meeting);
    return timedQualityCall(model, envelope, [&](QualityCall& call) {
        QualityPostProcessing pipeline(model);
        pipeline.takeText(
            call, pipeline.run(stored.transcript, meeting.text, {tool}, meeting.context), *stored.transcript);
    });
}

// Runs the title, speaker and notes steps in a single pass over one stored transcript, so the time
// covers all three. The given text is the bare transcript, so the prompt count leaves out the
// steps' instructions.
QualityCall qualityMeetingEnd(OnDeviceLanguageModel& model, const QualityMeetingInput& meeting)
{
    using Kind = TranscriptPostProcessingConfiguration::Kind;
    const QList<std::shared_ptr<ToolDefinition>> tools{qualityMeetingStep(Kind::generateTitle),
        qualityMeetingStep(Kind::mapSpeakers), qualityMeetingStep(Kind::customPrompt)};
    QualityStoredMeeting stored(meeting);
    stored.transcript->setName(std::nullopt);
    stored.container.mainContext().save();
    return timedQualityCall(model, meeting.text, [&](QualityCall& call) {
        QualityPostProcessing pipeline(model);
        // The answer is the processed text. The keeper's failure is consulted only when that text
        // is missing, so a title or speaker step that failed doesn't show in the call if text was
        // still written.
        pipeline.takeText(
            call, pipeline.run(stored.transcript, meeting.text, tools, meeting.context), *stored.transcript);
    });
}

} // namespace orvix::test
