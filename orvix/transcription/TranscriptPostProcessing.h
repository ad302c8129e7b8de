#pragma once

#include "providers/ModelConfig.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace orvix {

class ToolDefinition;
class Transcript;

// What the language model is told about the transcript's surroundings.
struct TranscriptionPostProcessingContext {
    std::optional<QString> selectedText;
    std::optional<QString> focusedInputAreaText;
    std::optional<QString> preceedingText;
    std::optional<QString> followingText;
    std::optional<QString> clipboardText;
    std::optional<QString> applicationName;
    std::optional<QString> diarizedSegmentsText;
    bool operator==(const TranscriptionPostProcessingContext&) const = default;
};

// What one run of a transcript's post-processing tools gave.
struct TranscriptionPostProcessingOutcome {
    std::optional<QString> processedText;
    std::optional<QString> lastTextPrompt;
    qint64 llmDurationMsTotal = 0;
    std::shared_ptr<ToolDefinition> lastExecutedToolDefinition;
    // The model of the last language-model answer, when a tool got one.
    std::optional<QString> lastExecutedModelId;
    std::shared_ptr<ToolDefinition> lastTextToolDefinition;
    QString lastTextInputText;
};

// Runs the post-processing tools over a transcript (the title and speaker names it sets itself). A tool's
// failure is kept on the transcript (`processingErrorMessage`), never thrown.
class TranscriptPostProcessing {
public:
    virtual ~TranscriptPostProcessing() = default;
    virtual QCoro::Task<TranscriptionPostProcessingOutcome> process(std::shared_ptr<Transcript> transcript,
        QString baseText, QList<std::shared_ptr<ToolDefinition>> toolDefinitions,
        TranscriptionPostProcessingContext context)
        = 0;
};

// The outcome of every post-processing tool of one transcript, server and client together, until it is
// committed onto the transcript.
struct TranscriptionPostProcessingState {
    std::optional<QString> processedText;
    std::optional<QString> prompt;
    std::shared_ptr<ToolDefinition> metadataToolDefinition;
    std::optional<ModelConfig> metadataModelConfig;
    std::shared_ptr<ToolDefinition> writingToolDefinition;
    std::optional<ModelConfig> writingModelConfig;
    QString writingInputText;
    // The model id of the last client tool's language-model answer; present when there was one.
    std::optional<QString> lastLLMResultModelId;
    qint64 llmDurationMsTotal = 0;
    std::optional<QString> fallbackModelId;
};

} // namespace orvix
