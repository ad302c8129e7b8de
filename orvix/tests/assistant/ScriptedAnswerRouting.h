#pragma once

#include "AsyncStream.h"
#include "assistant/AssistantAnswerStream.h"
#include "languagemodels/LLMError.h"
#include "tools/ToolDefinition.h"

#include <QStringList>

namespace orvix::test {

// One scripted answer: its pieces, then an end or a failure; or a failure before the stream; a gate holds the
// stream's end until the test opens it.
struct ChatScript {
    QStringList pieces{};
    std::optional<LLMError> streamError{};
    std::optional<LLMError> startError{};
    std::optional<QString> fallbackAnswer{};
    AsyncStream<int>* gate = nullptr;
};

// Answers the chats from scripts, and keeps every prompt it was given.
class ChatScriptedRouting : public AssistantAnswerRouting {
public:
    QList<ChatScript> scripts;
    QStringList streamedPrompts;
    QStringList toolPrompts;
    QStringList fallbackPrompts;
    // The question in parts that each streamed request's tool carried for the on-device model.
    QList<std::optional<TranscriptQuestionParts>> streamedQuestions;

    QCoro::Task<LLMProcessingStream> processTextStream(QString text, std::shared_ptr<ToolDefinition> tool) override
    {
        streamedPrompts.append(text);
        toolPrompts.append(tool->prompt());
        streamedQuestions.append(tool->transcriptQuestion());
        const ChatScript script = scripts.takeFirst();
        current = script;
        if (script.startError)
            throw *script.startError;
        auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        for (const QString& piece : script.pieces) {
            ChatCompletionStreamDelta delta;
            delta.content = piece;
            continuation.yield(delta);
        }
        if (script.gate) {
            QCoro::Task<std::optional<int>> opening = script.gate->next();
            co_await std::move(opening);
        }
        if (script.streamError)
            continuation.finish(std::make_exception_ptr(*script.streamError));
        else
            continuation.finish();
        co_return LLMProcessingStream{std::move(stream), text, QStringLiteral("streamed-model")};
    }
    QCoro::Task<LLMProcessingResult> processText(QString text, std::shared_ptr<ToolDefinition>) override
    {
        fallbackPrompts.append(text);
        if (!current.fallbackAnswer)
            throw LLMError::configurationError(QStringLiteral("offline"));
        LLMProcessingResult result;
        result.processedText = *current.fallbackAnswer;
        result.modelId = QStringLiteral("whole-model");
        co_return result;
    }

private:
    ChatScript current;
};

} // namespace orvix::test
