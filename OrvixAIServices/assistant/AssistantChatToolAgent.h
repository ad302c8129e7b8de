#pragma once

#include "Error.h"
#include "assistant/AssistantChatScope.h"
#include "assistant/AssistantChatToolLLMClient.h"
#include "assistant/AssistantChatToolRecords.h"
#include "assistant/AssistantChatWorkspaceDataSource.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace orvix {

class AssistantChatToolAgentError : public Error {
public:
    enum class Kind { unsupportedScope, noFinalResponse, exceededMaxSteps };
    explicit AssistantChatToolAgentError(Kind kind, std::optional<AssistantChatScope> scope = std::nullopt)
        : kind(kind)
        , scope(std::move(scope))
    {
    }
    static AssistantChatToolAgentError unsupportedScope(AssistantChatScope scope)
    {
        return AssistantChatToolAgentError(Kind::unsupportedScope, std::move(scope));
    }
    static AssistantChatToolAgentError noFinalResponse() { return AssistantChatToolAgentError(Kind::noFinalResponse); }
    static AssistantChatToolAgentError exceededMaxSteps()
    {
        return AssistantChatToolAgentError(Kind::exceededMaxSteps);
    }

    Kind kind;
    std::optional<AssistantChatScope> scope;
    QString errorDescription() const override;
};

struct AssistantChatToolAgentResponse {
    QString answer;
    QList<AssistantChatSourceReference> citations;
    std::optional<QString> modelId;
    QString providerId;
    QList<AssistantChatToolHistoryMessage> toolHistory;
};

using AssistantChatToolProgressHandler = std::function<QCoro::Task<void>(AssistantChatToolProgressUpdate)>;

// Answers one question over the meetings or transcripts of a scope: asks the model with the scope's three
// tools, runs the calls it asks for one by one against the data source, reports progress, and returns the
// answer with its citations and the tool messages of the run. Make one per question; the client and the
// data source must outlive it.
class AssistantChatToolAgent {
public:
    AssistantChatToolAgent(
        AssistantChatToolLLMClient& llmClient, AssistantChatWorkspaceDataSource& dataSource, int maxSteps);

    int maxSteps() const { return m_maxSteps; }

    // Throws the model's or a tool's error unchanged, or AssistantChatToolAgentError.
    QCoro::Task<AssistantChatToolAgentResponse> answer(QString question, AssistantChatScope scope,
        QList<DirectChatMessage> priorMessages, ModelConfig modelConfig, std::optional<LLMProcessingContext> context,
        AssistantChatToolProgressHandler progressHandler = {});

private:
    AssistantChatToolLLMClient& m_llmClient;
    AssistantChatWorkspaceDataSource& m_dataSource;
    int m_maxSteps;
};

} // namespace orvix
