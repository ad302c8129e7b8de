#pragma once

#include "providers/ModelConfig.h"
#include "routing/LLMRoutingRecords.h"

#include <QHash>
#include <QString>

#include <exception>
#include <optional>

// The one text that carries a tool's instructions, the input and its context to a model, and the words in
// which every route reports a failure. Pure functions, safe on any thread.

namespace orvix {

class ToolDefinition;

// Lines joined by "\n": the instructions, the input (diarized segments when present, the transcribed text) and
// the present context fields, trimmed. Nothing is escaped or cut.
QString makePromptEnvelope(
    const QString& toolPrompt, const QString& text, const std::optional<LLMProcessingContext>& context);

// The short code of a failure: the LLMError or LLMRoutingError case, else read from the description
// (too long, token limit, rate limit), else the error's type name.
QString errorKind(std::exception_ptr error);

// The eleven entries that go with a logged route failure.
QHash<QString, QString> failureDiagnostics(const ToolDefinition& tool, const QString& route, bool structuredOutput,
    const ModelConfig& modelConfig, std::exception_ptr error);

} // namespace orvix
