#pragma once

#include "AsyncStream.h"
#include "routing/TranscriptPostProcessingService.h"
#include "tools/ToolDefinition.h"

#include <QList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// For tests: a post-processing processor that records every call and answers it when the test says so, in any
// order, or at once through an answering function.

namespace orvix::test {

class ScriptedPostProcessingLLM : public TranscriptPostProcessingLLMProcessing {
public:
    struct Call {
        bool isTranscriptTool = false;
        QString text;
        std::shared_ptr<ToolDefinition> toolDefinition;
        std::optional<TranscriptPostProcessingSnapshot> transcriptSnapshot;
        std::optional<LLMProcessingContext> context;
        std::optional<OutputConstraint> outputConstraint;
        AsyncStream<LLMProcessingResult>::Continuation reply;

        // The answer, with the tool's prompt as the prompt sent.
        void answer(const QString& processedText, qint64 durationMs = 1) const
        {
            reply.yield({processedText, durationMs, toolDefinition->prompt(), QStringLiteral("scripted"),
                LLMProcessingResult::ProcessingMethod::direct});
        }
        template <class E>
        void fail(E error) const
        {
            reply.finish(std::make_exception_ptr(std::move(error)));
        }
    };

    // When set, every call is answered (or failed, by throwing) at once with what it returns.
    std::function<LLMProcessingResult(const Call&)> answering;
    // Whether a tool's requests are served short ones first, as the on-device model's are.
    bool shortRequestsFirst = false;
    bool servesShortRequestsFirst(const ToolDefinition&) const override { return shortRequestsFirst; }

    const QList<std::shared_ptr<Call>>& calls() const { return m_calls; }

    QCoro::Task<LLMProcessingResult> processText(QString text, std::shared_ptr<ToolDefinition> toolDefinition,
        std::optional<LLMProcessingContext> context) override
    {
        auto [stream, continuation] = AsyncStream<LLMProcessingResult>::makeStream();
        auto call = std::make_shared<Call>(Call{false, std::move(text), std::move(toolDefinition), std::nullopt,
            std::move(context), std::nullopt, continuation});
        return awaitReply(std::move(call), std::move(stream));
    }

    QCoro::Task<LLMProcessingResult> processTranscriptTool(QString text, std::shared_ptr<ToolDefinition> toolDefinition,
        TranscriptPostProcessingSnapshot transcriptSnapshot, std::optional<LLMProcessingContext> context,
        OutputConstraint outputConstraint) override
    {
        auto [stream, continuation] = AsyncStream<LLMProcessingResult>::makeStream();
        auto call = std::make_shared<Call>(Call{true, std::move(text), std::move(toolDefinition),
            std::move(transcriptSnapshot), std::move(context), std::move(outputConstraint), continuation});
        return awaitReply(std::move(call), std::move(stream));
    }

private:
    QCoro::Task<LLMProcessingResult> awaitReply(std::shared_ptr<Call> call, AsyncStream<LLMProcessingResult> stream)
    {
        m_calls.append(call);
        if (answering)
            co_return answering(*call);
        QCoro::Task<std::optional<LLMProcessingResult>> waiting = stream.next();
        std::optional<LLMProcessingResult> result = co_await std::move(waiting);
        if (!result)
            throw std::runtime_error("the scripted call ended without an answer");
        co_return std::move(*result);
    }

    QList<std::shared_ptr<Call>> m_calls;
};

} // namespace orvix::test
