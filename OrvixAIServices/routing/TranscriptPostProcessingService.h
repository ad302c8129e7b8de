#pragma once

#include "languagemodels/ChatContract.h"
#include "providers/ModelConfig.h"
#include "routing/LLMRoutingRecords.h"
#include "routing/TranscriptPostProcessingPayloads.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class Settings;
class ToolDefinition;
class Transcript;

// What the transcript tools see of a transcript: copied on the main thread, so the tools never read the store.
struct TranscriptPostProcessingSnapshot {
    struct Speaker {
        QString speakerId; // "speaker_" and the speaker's number
        QString currentName;
        bool operator==(const Speaker&) const = default;
    };

    bool hasDiarizationData = false;
    // One "[speaker_n] text" line per segment in order ("speaker_unknown" without a speaker); absent without
    // segments.
    std::optional<QString> diarizedSegmentsText{};
    QList<Speaker> speakers; // by speaker number

    bool operator==(const TranscriptPostProcessingSnapshot&) const = default;
};

// The language-model calls of the post-processing: a text tool's rewrite, and a transcript tool's answer
// shaped by an output constraint. The routing service implements it. Tasks finish on the thread that awaits
// them, as Qt's network replies do.
class TranscriptPostProcessingLLMProcessing {
public:
    virtual ~TranscriptPostProcessingLLMProcessing() = default;
    virtual QCoro::Task<LLMProcessingResult> processText(
        QString text, std::shared_ptr<ToolDefinition> toolDefinition, std::optional<LLMProcessingContext> context)
        = 0;
    virtual QCoro::Task<LLMProcessingResult> processTranscriptTool(QString text,
        std::shared_ptr<ToolDefinition> toolDefinition, TranscriptPostProcessingSnapshot transcriptSnapshot,
        std::optional<LLMProcessingContext> context, OutputConstraint outputConstraint)
        = 0;
    // Whether the tool's requests go to one worker that serves short requests first (the on-device model): its
    // title is then asked at once, beside the text tools ordered before it, instead of after them, since there it
    // is served in their pauses. Its result is folded where its order puts it, as for every other route.
    virtual bool servesShortRequestsFirst(const ToolDefinition& toolDefinition) const
    {
        Q_UNUSED(toolDefinition);
        return false;
    }
};

struct TranscriptPostProcessingResult {
    std::optional<QString> processedText{}; // the last successful text tool's output
    std::optional<QString> lastTextPrompt{};
    qint64 llmDurationMsTotal = 0;
    std::shared_ptr<ToolDefinition> lastExecutedToolDefinition{};
    std::optional<LLMProcessingResult> lastExecutedResult{};
    std::shared_ptr<ToolDefinition> lastTextToolDefinition{};
    QString lastTextInputText; // the base text when no text tool succeeded
};

// Runs a transcription mode's tools over a finished transcript: custom prompts in a chain, each on the
// previous one's output; title and speaker tools in concurrent batches on the base text, folded in tool
// order (a title the processor serves first is asked at the start, beside the chain, and names the transcript
// as soon as it comes). It never fails: a text tool's
// failure becomes the transcript's processing error message, an independent tool's failure changes nothing. Records are
// read and written on the main thread only; the model calls run while the main thread is free. The static members read
// and apply the structured replies of the title and speaker tools; the transcription service uses them directly too.
class TranscriptPostProcessingService {
public:
    // `settings` give the default model of a tool without its own.
    TranscriptPostProcessingService(TranscriptPostProcessingLLMProcessing& llmProcessor, Settings& settings);

    TranscriptPostProcessingLLMProcessing& llmProcessor() const { return m_llmProcessor; }

    // Told on the main thread as each step begins, with what a row says of it ("Naming speakers…").
    using ActivityHandler = std::function<void(const QString& activity)>;

    // Call on the main thread. Writes the transcript's processing error message, name and speaker names
    // (nothing when the transcript was deleted while the tools ran); the caller applies the result.
    QCoro::Task<TranscriptPostProcessingResult> process(std::shared_ptr<Transcript> transcript, QString baseText,
        QList<std::shared_ptr<ToolDefinition>> toolDefinitions, std::optional<LLMProcessingContext> context,
        ActivityHandler onActivity = {});

    // The words for a step: a rewrite ("Writing notes…" for a transcript with speakers, a meeting), the speakers'
    // names (a batch that names speakers says so, whatever else it holds), or the title alone.
    enum class Step { rewrite, independentTools };
    static QString activityText(Step step, bool hasSpeakers, bool namesSpeakers);

    // What the user reads when a tool fails: a provider's own message, "Invalid API key.", or that the
    // transcript is too long for the model.
    static QString userFacingErrorMessage(std::exception_ptr error, const std::optional<ModelConfig>& modelConfig);

    static OutputConstraint titleOutputConstraint();
    static OutputConstraint speakerAssignmentsOutputConstraint();

    // The title of a title record, cleaned (it may be empty); nothing when the reply is no such record.
    static std::optional<QString> parseGeneratedTitleResponse(const QString& reply);
    // Trimmed, without straight double quotes, its first non-empty line, at most 120 characters.
    static QString sanitizeGeneratedTitle(const QString& title);
    // The assignments of an assignments record or of a bare array; nothing when the reply is neither.
    static std::optional<QList<SpeakerAssignment>> parseSpeakerAssignments(const QString& reply);
    // Names the transcript's speakers that still carry their default label ("Speaker n+1") or none, from the
    // assignments that pass the confidence threshold and whose name the transcript's text or segments say (one of
    // its words, as a word). Belongs on the main thread: it writes store records.
    static void applySpeakerAssignmentsResponse(
        const QString& reply, Transcript& transcript, double confidenceThreshold);

private:
    TranscriptPostProcessingLLMProcessing& m_llmProcessor;
    Settings& m_settings;
};

} // namespace orvix
