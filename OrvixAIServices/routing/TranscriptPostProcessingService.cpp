/*
 * Runs a transcript's tools in three stages: process() copies what they need out of the store,
 * runToolLoop() makes the model calls on those copies, and process() then writes the outcome to
 * the transcript if it still exists. Rewrites form a chain through PostProcessingOutcome, while
 * title and speaker tools between two rewrites are gathered, asked together on the base text and
 * folded in tool order. Failures of the model calls are caught per tool and worded by
 * userFacingErrorMessage(), so one failed tool does not stop the rest.
 */
#include "routing/TranscriptPostProcessingService.h"

#include "UnicodeText.h"
#include "common/BackgroundWork.h"
#include "languagemodels/LLMError.h"
#include "providers/AIProvider.h"
#include "providers/ProviderAPIErrorMessage.h"
#include "routing/StableSort.h"
#include "settings/Settings.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <variant>

namespace orvix {

// Named rather than anonymous: the coroutine frame of process() holds these types.
namespace postprocessing {

using Kind = TranscriptPostProcessingConfiguration::Kind;

// Stands in wherever a speaker tool's configuration gives no threshold, both in the definition
// handed to the processor and in the effect applied afterwards, so the two agree.
constexpr double defaultSpeakerMappingThreshold = 0.75;

// A copy of one tool, taken on the main thread, so that the pipeline never reads the store.
struct PostProcessingToolSnapshot {
    // process() fills this record by position, so a member moved or inserted here must be moved or
    // inserted in its append() call as well; name and prompt are both QString and would swap
    // without a compile error.
    QUuid id;
    QString name;
    QString prompt;
    qint64 order = 0;
    Kind kind = Kind::customPrompt;
    ToolTypeCase toolType;
    // Already resolved against the settings by process(), so a change of the default model during
    // a run does not reach tools that are still waiting.
    ModelConfig modelConfig;
    std::optional<double> speakerMappingConfidenceThreshold;
    // What the stored tool's answer is (a meeting's notes), and whether it is a dictation mode's own step: the
    // local route frames each by them, and the copy has no mode to tell it.
    ToolTask task = ToolTask::text;
    bool rewritesDictation = false;

    // A tool that is never saved, carrying the stored tool's id so that results lead back to it.
    std::shared_ptr<ToolDefinition> makeToolDefinition() const
    {
        std::shared_ptr<ToolDefinition> tool;
        switch (kind) {
        case Kind::generateTitle:
            tool = ToolDefinition::generateTranscriptTitle(modelConfig);
            tool->setOrder(order);
            break;
        case Kind::mapSpeakers:
            tool = ToolDefinition::mapTranscriptSpeakers(
                modelConfig, speakerMappingConfidenceThreshold.value_or(defaultSpeakerMappingThreshold));
            tool->setOrder(order);
            break;
        case Kind::customPrompt:
            tool = ToolDefinition::make({.name = name,
                .prompt = prompt,
                .toolType = toolType,
                .modelConfig = modelConfig,
                .isEnabled = true,
                .order = order,
                .icon = std::nullopt,
                .scope = ToolScope::transcription,
                .isWritingToolEligible = true});
            tool->setTask(task);
            tool->setRewritesDictation(rewritesDictation);
            break;
        }
        tool->setId(id);
        return tool;
    }
};

// An empty title is a valid effect: both places that apply it then leave the transcript's name as
// it was.
struct AssignTitleEffect {
    QString title;
};
// The reply stays unparsed until process() holds the live transcript, since the names in it are
// checked against that transcript when they are applied.
struct MapSpeakersEffect {
    QString reply;
    double confidenceThreshold = defaultSpeakerMappingThreshold;
};

// Holds either a result with its effect or an error message. The effect is data rather than an
// action, so tools can finish in whatever order and still be applied in tool order.
struct IndependentToolExecution {
    QUuid toolId;
    std::optional<LLMProcessingResult> llmResult; // on success
    std::optional<std::variant<AssignTitleEffect, MapSpeakersEffect>> effect; // on success
    std::optional<QString> errorMessage; // on failure
};

// The lastExecuted fields follow every kind of tool, the lastText fields rewrites alone: a rewrite
// followed by a title leaves the title tool in the first and the rewrite in the second. No
// processedText means no rewrite has succeeded.
struct PostProcessingOutcome {
    std::optional<QString> processedText;
    std::optional<QString> lastTextPrompt;
    qint64 llmDurationMsTotal = 0;
    std::optional<QUuid> lastExecutedToolId;
    std::optional<LLMProcessingResult> lastExecutedResult;
    std::optional<QUuid> lastTextToolId;
    QString lastTextInputText;
    std::optional<QString> processingErrorMessage;
    QList<IndependentToolExecution> independentToolExecutions;
};

// One segment as read on the main thread; the lines are joined off it.
struct PostProcessingSegmentLine {
    QString label;
    QString text;
};

QString joinSegmentLines(const QList<PostProcessingSegmentLine>& lines)
{
    qsizetype length = 0;
    // Four covers the brackets, the space and the line break. Two lines of "speaker_0" saying "Hi"
    // reserve 2 * (9 + 2 + 4) = 30 characters and use 29, as the first has no break before it.
    for (const auto& line : lines)
        length += line.label.size() + line.text.size() + 4;
    QString text;
    text.reserve(length);
    for (const auto& line : lines) {
        if (!text.isEmpty())
            text += u'\n';
        text += u'[';
        text += line.label;
        text += QLatin1String("] ");
        text += line.text;
    }
    return text;
}

// Segment lines and the speaker list both take their labels from here; a line can be matched to
// its speaker because the two spell it alike, as "speaker_3" for number 3.
QString speakerLabel(qint64 number)
{
    return QStringLiteral("speaker_") + QString::number(number);
}

// The passed context, with the transcript's segments when it brings none of its own.
std::optional<LLMProcessingContext> toolContextFor(
    const std::optional<LLMProcessingContext>& context, const TranscriptPostProcessingSnapshot& snapshot)
{
    if (!context)
        return LLMProcessingContext{.diarizedSegmentsText = snapshot.diarizedSegmentsText};
    if (context->diarizedSegmentsText && !context->diarizedSegmentsText->isEmpty())
        return context;
    LLMProcessingContext replaced = *context;
    replaced.diarizedSegmentsText = snapshot.diarizedSegmentsText;
    return replaced;
}

QString tooLongMessage(const std::optional<ModelConfig>& modelConfig)
{
    if (modelConfig && modelConfig->providerId == AIProvider(AIProvider::onDeviceLanguageModel).rawValue())
        return QStringLiteral("This transcript is too long for the on-device language model to process in one go. "
                              "Try switching this mode to a larger AI model like Gemini 2.5, GPT-5, or Claude.");
    return QStringLiteral("This transcript is too long for the selected AI model to process in one go. Try "
                          "switching this mode to a larger AI model like Gemini 2.5, GPT-5, or Claude.");
}

std::optional<QString> providerMessage(const std::optional<QString>& raw)
{
    const auto payload = ProviderAPIErrorMessage::parse(std::nullopt, raw);
    if (!payload)
        return std::nullopt;
    // An authentication error gets fixed words in place of the provider's own. Text that parses as
    // no provider error has already returned nothing, which lets the caller try its next reading.
    if (payload->isAuthenticationError())
        return QStringLiteral("Invalid API key.");
    return payload->message;
}

// Takes its data by value because the coroutine outlives the call: a batch starts several before
// awaiting the first, and an early title runs across whole rewrites. The processor is a reference
// and has to last until the task ends. Custom prompts never come here, so whatever is not a title
// is treated as a speaker mapping.
QCoro::Task<IndependentToolExecution> executeIndependentTool(TranscriptPostProcessingLLMProcessing& processor,
    PostProcessingToolSnapshot tool, TranscriptPostProcessingSnapshot transcriptSnapshot, QString baseText,
    std::optional<LLMProcessingContext> context)
{
    IndependentToolExecution execution;
    execution.toolId = tool.id;
    const OutputConstraint constraint = tool.kind == Kind::generateTitle
        ? TranscriptPostProcessingService::titleOutputConstraint()
        : TranscriptPostProcessingService::speakerAssignmentsOutputConstraint();
    try {
        QCoro::Task<LLMProcessingResult> call = processor.processTranscriptTool(baseText, tool.makeToolDefinition(),
            transcriptSnapshot, toolContextFor(context, transcriptSnapshot), constraint);
        LLMProcessingResult result = co_await std::move(call);
        if (tool.kind == Kind::generateTitle) {
            // A reply that is no title record is cleaned and used as the title itself, so plain
            // text still names the transcript. A record whose title is empty stays empty, since
            // value_or() steps in for a missing record, not for an empty one.
            QString title
                = TranscriptPostProcessingService::parseGeneratedTitleResponse(result.processedText)
                      .value_or(TranscriptPostProcessingService::sanitizeGeneratedTitle(result.processedText));
            execution.effect = AssignTitleEffect{std::move(title)};
        } else {
            execution.effect = MapSpeakersEffect{
                result.processedText, tool.speakerMappingConfidenceThreshold.value_or(defaultSpeakerMappingThreshold)};
        }
        // Moved last, since the effects above read the reply's text from it.
        execution.llmResult = std::move(result);
    } catch (...) {
        execution.errorMessage
            = TranscriptPostProcessingService::userFacingErrorMessage(std::current_exception(), tool.modelConfig);
    }
    co_return execution;
}

// The transcript as the store holds it now: nothing when it was deleted while the tools ran.
std::shared_ptr<Transcript> liveTranscript(const std::shared_ptr<Transcript>& transcript, store::ModelContext* context)
{
    if (transcript->isDeleted())
        return nullptr;
    if (!context)
        return transcript->modelContext() ? nullptr : transcript;
    const QUuid id = transcript->id();
    // Looked up afresh by id, so callers write to the returned record and not to the pointer they
    // passed.
    const auto found = context->fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == id, {}, 1});
    return found.isEmpty() ? nullptr : found.first();
}

// Independent tools asked before their batch's turn, by tool id.
struct EarlyIndependentTools {
    // Parallel lists: ids[i] belongs to running[i]. A task that a batch has taken over leaves a
    // null id behind, and neither list shrinks, so the positions stay valid.
    QList<QUuid> ids;
    std::vector<QCoro::Task<IndependentToolExecution>> running;
};

// A title asked early is the transcript's name as soon as it comes (on the main thread, to the transcript as it is
// then), not minutes later once the notes and the speaker names are done; it is folded in order as well.
QCoro::Task<IndependentToolExecution> executeEarlyTitle(TranscriptPostProcessingLLMProcessing& processor,
    PostProcessingToolSnapshot tool, TranscriptPostProcessingSnapshot transcriptSnapshot, QString baseText,
    std::optional<LLMProcessingContext> context, std::shared_ptr<Transcript> transcript,
    store::ModelContext* storeContext)
{
    QCoro::Task<IndependentToolExecution> running
        = executeIndependentTool(processor, std::move(tool), std::move(transcriptSnapshot), baseText, context);
    IndependentToolExecution execution = co_await std::move(running);
    if (transcript && !execution.errorMessage && execution.effect) {
        // process() sets the same title again in tool order. When two tools both give a title, the
        // one that finishes last may name the transcript for a while, but the later in order has
        // the final say.
        if (const auto* title = std::get_if<AssignTitleEffect>(&*execution.effect); title && !title->title.isEmpty())
            if (const std::shared_ptr<Transcript> target = liveTranscript(transcript, storeContext))
                target->setName(title->title);
    }
    co_return execution;
}

// Issues every tool of the batch at once (those asked early are already running) and folds the outcomes in tool
// order, whatever order they finish in.
QCoro::Task<void> runIndependentBatch(TranscriptPostProcessingLLMProcessing& processor,
    QList<PostProcessingToolSnapshot> batch, const TranscriptPostProcessingSnapshot& transcriptSnapshot,
    const QString& baseText, const std::optional<LLMProcessingContext>& context, PostProcessingOutcome& outcome,
    EarlyIndependentTools& early)
{
    stableSortIndirect(batch,
        [](const PostProcessingToolSnapshot& a, const PostProcessingToolSnapshot& b) { return a.order < b.order; });
    std::vector<QCoro::Task<IndependentToolExecution>> running;
    running.reserve(size_t(batch.size()));
    for (const PostProcessingToolSnapshot& tool : batch) {
        if (const qsizetype at = early.ids.indexOf(tool.id); at >= 0) {
            // Clears the slot before its task is moved out, so a second tool with the same id
            // starts a call of its own instead of awaiting an emptied task.
            early.ids[at] = QUuid();
            running.push_back(std::move(early.running[size_t(at)]));
            continue;
        }
        running.push_back(executeIndependentTool(processor, tool, transcriptSnapshot, baseText, context));
    }
    // The calls are already under way, so awaiting in order delays the folding and not the
    // requests. If a title of order 1 takes 9000 ms and a mapping of order 2 takes 3000 ms, the
    // title is still folded first, the mapping ends as the last executed tool, and the total grows
    // by 12000 ms although the two overlapped.
    for (auto& task : running) {
        IndependentToolExecution execution = co_await std::move(task);
        if (!execution.errorMessage && execution.llmResult) {
            outcome.lastExecutedToolId = execution.toolId;
            outcome.lastExecutedResult = execution.llmResult;
            outcome.llmDurationMsTotal += execution.llmResult->llmDurationMs;
        }
        outcome.independentToolExecutions.append(std::move(execution));
    }
}

// The step beginning, told to the caller as a row says it.
void tellActivity(const TranscriptPostProcessingService::ActivityHandler& onActivity,
    TranscriptPostProcessingService::Step step, bool hasSpeakers, const QList<PostProcessingToolSnapshot>& batch)
{
    if (!onActivity)
        return;
    const bool namesSpeakers = std::any_of(batch.cbegin(), batch.cend(),
        [](const PostProcessingToolSnapshot& tool) { return tool.kind == Kind::mapSpeakers; });
    onActivity(TranscriptPostProcessingService::activityText(step, hasSpeakers, namesSpeakers));
}

QCoro::Task<PostProcessingOutcome> runToolLoop(TranscriptPostProcessingLLMProcessing& processor,
    QList<PostProcessingToolSnapshot> tools, TranscriptPostProcessingSnapshot transcriptSnapshot, QString baseText,
    std::optional<LLMProcessingContext> context, std::shared_ptr<Transcript> transcript,
    store::ModelContext* storeContext, TranscriptPostProcessingService::ActivityHandler onActivity)
{
    using Step = TranscriptPostProcessingService::Step;
    const bool hasSpeakers = transcriptSnapshot.hasDiarizationData;
    PostProcessingOutcome outcome;
    outcome.lastTextInputText = baseText;
    stableSortIndirect(tools,
        [](const PostProcessingToolSnapshot& a, const PostProcessingToolSnapshot& b) { return a.order < b.order; });
    // A title that one worker serves before longer requests starts now: on the device it is written in the
    // pauses of the meeting's notes rather than after them. Each tool is still folded where its order puts it.
    EarlyIndependentTools early;
    for (const PostProcessingToolSnapshot& tool : std::as_const(tools)) {
        if (tool.kind != Kind::generateTitle || early.ids.contains(tool.id)
            || !processor.servesShortRequestsFirst(*tool.makeToolDefinition()))
            continue;
        early.ids.append(tool.id);
        early.running.push_back(
            executeEarlyTitle(processor, tool, transcriptSnapshot, baseText, context, transcript, storeContext));
    }
    // Gathers titles and mappings until a rewrite or the end of the list sends them off. Title 1,
    // mapping 2, prompt 3, title 4 run as a batch of two, the rewrite, then a batch of one;
    // without diarization data the mapping is dropped and the first batch holds the title alone.
    QList<PostProcessingToolSnapshot> pending;
    for (const PostProcessingToolSnapshot& tool : tools) {
        switch (tool.kind) {
        case Kind::generateTitle:
            pending.append(tool);
            continue;
        case Kind::mapSpeakers:
            if (transcriptSnapshot.hasDiarizationData)
                pending.append(tool);
            continue;
        case Kind::customPrompt:
            break;
        }
        // Checked before the pending tools are sent off, so a blank prompt neither calls the model
        // nor splits a batch in two.
        if (unicode::trimmed(tool.prompt).isEmpty())
            continue;
        if (!pending.isEmpty()) {
            tellActivity(onActivity, Step::independentTools, hasSpeakers, pending);
            // The batch borrows this frame's snapshot, context, outcome and early tasks by
            // reference, so it is awaited before the loop uses them again. std::exchange leaves
            // pending empty for the next tools gathered.
            QCoro::Task<void> batch = runIndependentBatch(
                processor, std::exchange(pending, {}), transcriptSnapshot, baseText, context, outcome, early);
            co_await std::move(batch);
        }
        tellActivity(onActivity, Step::rewrite, hasSpeakers, {});
        // Chains the rewrites: the first gets the base text, a later one the last good output. If
        // the first succeeds and the second fails, the third works on the first one's output.
        const QString input = outcome.processedText.value_or(baseText);
        try {
            QCoro::Task<LLMProcessingResult> call
                = processor.processText(input, tool.makeToolDefinition(), toolContextFor(context, transcriptSnapshot));
            LLMProcessingResult result = co_await std::move(call);
            // An empty answer (a reasoning model out of tokens gives one) would take the user's words away.
            if (unicode::trimmed(result.processedText).isEmpty())
                throw LLMError(LLMError::Kind::invalidResponse);
            // Nothing is recorded until the answer has passed the check above, so a failed rewrite
            // leaves the previous output, prompt and tool in place and its time uncounted. The
            // whole result is moved last because the lines before it copy from it.
            outcome.lastExecutedToolId = tool.id;
            outcome.lastTextToolId = tool.id;
            outcome.llmDurationMsTotal += result.llmDurationMs;
            outcome.processedText = result.processedText;
            outcome.lastTextPrompt = result.prompt;
            outcome.lastTextInputText = input;
            outcome.lastExecutedResult = std::move(result);
        } catch (...) {
            // A later tool works on the last good output; a later success leaves the message standing.
            outcome.processingErrorMessage
                = TranscriptPostProcessingService::userFacingErrorMessage(std::current_exception(), tool.modelConfig);
        }
    }
    // Titles and mappings ordered after the last rewrite are still waiting here. They too get the
    // base text, not the rewritten one.
    if (!pending.isEmpty()) {
        tellActivity(onActivity, Step::independentTools, hasSpeakers, pending);
        QCoro::Task<void> batch = runIndependentBatch(
            processor, std::exchange(pending, {}), transcriptSnapshot, baseText, context, outcome, early);
        co_await std::move(batch);
    }
    co_return outcome;
}

} // namespace postprocessing

using namespace postprocessing;

// Both references are kept, so the processor and the settings must outlive the service and a
// process() call still running.
TranscriptPostProcessingService::TranscriptPostProcessingService(
    TranscriptPostProcessingLLMProcessing& llmProcessor, Settings& settings)
    : m_llmProcessor(llmProcessor)
    , m_settings(settings)
{
}

QString TranscriptPostProcessingService::activityText(Step step, bool hasSpeakers, bool namesSpeakers)
{
    switch (step) {
    case Step::rewrite:
        return hasSpeakers ? QStringLiteral("Writing notes\u2026") : QStringLiteral("Rewriting\u2026");
    case Step::independentTools:
        return namesSpeakers ? QStringLiteral("Naming speakers\u2026") : QStringLiteral("Writing the title\u2026");
    }
    return {};
}

QString TranscriptPostProcessingService::userFacingErrorMessage(
    std::exception_ptr error, const std::optional<ModelConfig>& modelConfig)
{
    // std::rethrow_exception must not be given a null pointer, so that case ends here with an
    // empty text.
    if (!error)
        return {};
    try {
        // Rethrown to recover the error's type. Whatever no handler answers, such as an API error
        // that does not parse or another routing error, falls through to the reading of its
        // description below.
        std::rethrow_exception(error);
    } catch (const LLMRoutingError& routingError) {
        // Said as it stands: it names what to do, and it is no provider's refusal of a key.
        if (routingError.isNoLanguageModelSetUp() || routingError.isOnDeviceModelNotDownloaded())
            return routingError.payload;
    } catch (const LLMError& llmError) {
        switch (llmError.kind) {
        case LLMError::Kind::apiError:
            if (auto message = providerMessage(llmError.message))
                return *message;
            break;
        case LLMError::Kind::invalidModel:
            return llmError.errorDescription();
        case LLMError::Kind::contextTooLong:
        case LLMError::Kind::tokenLimitExceeded:
            return tooLongMessage(modelConfig);
        default:
            break;
        }
    } catch (...) {
    }
    const QString description = describeError(error);
    if (auto message = providerMessage(description))
        return *message;
    const QString lowered = description.toLower();
    // The phrases must be lower case, as the description is lowered first. "Exceeds the Context
    // Window of 8192" matches the first and becomes the too-long message; a description matching
    // none is returned unchanged.
    for (const char* needle : {"context window", "context size", "token limit", "maximum length", "too many tokens"})
        if (lowered.contains(QLatin1String(needle)))
            return tooLongMessage(modelConfig);
    return description;
}

QCoro::Task<TranscriptPostProcessingResult> TranscriptPostProcessingService::process(
    std::shared_ptr<Transcript> transcript, QString baseText, QList<std::shared_ptr<ToolDefinition>> toolDefinitions,
    std::optional<LLMProcessingContext> context, ActivityHandler onActivity)
{
    // Preparation, on the main thread: everything the tools need is copied out of the store.
    store::ModelContext* const storeContext = transcript->modelContext();
    // Clears the previous run's message before the first wait, so it does not stand while the
    // tools work.
    transcript->setProcessingErrorMessage(std::nullopt);
    TranscriptPostProcessingSnapshot snapshot;
    snapshot.hasDiarizationData = transcript->hasDiarizationData();
    const auto segments = transcript->sortedSpeakerSegments();
    if (!segments.isEmpty()) {
        QList<PostProcessingSegmentLine> lines;
        lines.reserve(segments.size());
        for (const auto& segment : segments) {
            const auto speaker = segment->speaker();
            lines.append(
                {speaker ? speakerLabel(speaker->speakerId()) : QStringLiteral("speaker_unknown"), segment->text()});
        }
        QCoro::Task<QString> joining
            = runInBackground<QString>([lines = std::move(lines)] { return joinSegmentLines(lines); });
        snapshot.diarizedSegmentsText = co_await std::move(joining);
    }
    auto speakers = transcript->speakers();
    stableSortIndirect(speakers, [](const auto& a, const auto& b) { return a->speakerId() < b->speakerId(); });
    for (const auto& speaker : speakers)
        snapshot.speakers.append({speakerLabel(speaker->speakerId()), speaker->displayName()});

    QList<PostProcessingToolSnapshot> tools;
    tools.reserve(toolDefinitions.size());
    for (const auto& definition : toolDefinitions) {
        const TranscriptPostProcessingConfiguration configuration = definition->transcriptPostProcessingConfiguration();
        tools.append({definition->id(), definition->name(), definition->prompt(), definition->order(),
            configuration.kind, definition->toolType(), definition->effectiveModelConfig(m_settings),
            configuration.speakerMappingConfidenceThreshold, definition->task(), definition->rewritesDictation()});
    }

    // From here on the tools work on copies. The transcript and its store context go along just so
    // that an early title can be set, and the context is a raw pointer that must outlive the run.
    QCoro::Task<PostProcessingOutcome> loop = runToolLoop(
        m_llmProcessor, std::move(tools), snapshot, baseText, context, transcript, storeContext, std::move(onActivity));
    PostProcessingOutcome outcome = co_await std::move(loop);

    // Application, back on the main thread, to the transcript as it is now: the user may have deleted it
    // during the minutes the tools can take.
    if (const std::shared_ptr<Transcript> target = liveTranscript(transcript, storeContext)) {
        target->setProcessingErrorMessage(outcome.processingErrorMessage);
        // Applied in tool order: titles "Plan" and then "Budget" leave the transcript named
        // "Budget".
        for (const IndependentToolExecution& execution : std::as_const(outcome.independentToolExecutions)) {
            if (execution.errorMessage || !execution.effect)
                continue;
            if (const auto* title = std::get_if<AssignTitleEffect>(&*execution.effect)) {
                if (!title->title.isEmpty())
                    target->setName(title->title);
            } else if (const auto* mapping = std::get_if<MapSpeakersEffect>(&*execution.effect)) {
                applySpeakerAssignmentsResponse(mapping->reply, *target, mapping->confidenceThreshold);
            }
        }
    }

    // The first definition of an id wins should the caller pass one twice.
    QHash<QUuid, std::shared_ptr<ToolDefinition>> byId;
    // QHash::insert() replaces an existing value, so the check is what keeps the first.
    for (const auto& definition : toolDefinitions)
        if (!byId.contains(definition->id()))
            byId.insert(definition->id(), definition);
    TranscriptPostProcessingResult result;
    result.processedText = std::move(outcome.processedText);
    result.lastTextPrompt = std::move(outcome.lastTextPrompt);
    result.llmDurationMsTotal = outcome.llmDurationMsTotal;
    // Hands back the caller's own definitions and not the unsaved copies the processor was given.
    // The result is filled in even when the transcript is gone; a null definition here means that
    // no tool succeeded.
    result.lastExecutedToolDefinition = outcome.lastExecutedToolId ? byId.value(*outcome.lastExecutedToolId) : nullptr;
    result.lastExecutedResult = std::move(outcome.lastExecutedResult);
    result.lastTextToolDefinition = outcome.lastTextToolId ? byId.value(*outcome.lastTextToolId) : nullptr;
    result.lastTextInputText = std::move(outcome.lastTextInputText);
    co_return result;
}

} // namespace orvix
