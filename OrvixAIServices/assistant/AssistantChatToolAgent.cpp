/*
 * Alternates between the language model and the tools until the model replies with plain text or
 * the steps run out. The conversation sent at each step starts with the system prompt, the earlier
 * messages and the question, and grows by each tool-call turn and its results; a second list
 * records just those added turns for the caller. Sources are gathered from each tool result along
 * the way, while the progress items describe the latest batch of calls. Progress reports are
 * awaited, so a slow handler holds up the run.
 */
#include "assistant/AssistantChatToolAgent.h"

#include "UnicodeText.h"
#include "assistant/AssistantChatCitations.h"
#include "assistant/AssistantChatProgressTexts.h"
#include "assistant/AssistantChatTools.h"

namespace orvix {

QString AssistantChatToolAgentError::errorDescription() const
{
    switch (kind) {
    case Kind::unsupportedScope:
        return QStringLiteral("Unsupported assistant chat scope: ") + (scope ? scope->scopeLabel() : QString())
            + QStringLiteral(".");
    case Kind::noFinalResponse:
        return QStringLiteral("The assistant did not return a final answer.");
    case Kind::exceededMaxSteps:
        return QStringLiteral("The assistant exceeded the maximum tool-calling steps.");
    }
    // Satisfies the compiler for a kind outside the enumerators; the three cases above all return.
    return {};
}

// Zero or a negative step count becomes 1, so the loop in answer asks the model at least once.
AssistantChatToolAgent::AssistantChatToolAgent(
    AssistantChatToolLLMClient& llmClient, AssistantChatWorkspaceDataSource& dataSource, int maxSteps)
    : m_llmClient(llmClient)
    , m_dataSource(dataSource)
    , m_maxSteps(std::max(maxSteps, 1))
{
}

namespace {

QCoro::Task<void> report(const AssistantChatToolProgressHandler& handler, AssistantChatToolProgressUpdate update)
{
    // Calling an empty std::function would throw, and the handler is optional.
    if (!handler)
        co_return;
    // An error thrown by the handler passes through here and ends the answer.
    QCoro::Task<void> reporting = handler(std::move(update));
    co_await std::move(reporting);
}

} // namespace

// The arguments are taken by value because the coroutine suspends: its frame then owns them,
// whatever the caller does with its own copies meanwhile.
QCoro::Task<AssistantChatToolAgentResponse> AssistantChatToolAgent::answer(QString question, AssistantChatScope scope,
    QList<DirectChatMessage> priorMessages, ModelConfig modelConfig, std::optional<LLMProcessingContext> context,
    AssistantChatToolProgressHandler progressHandler)
{
    namespace texts = AssistantChatProgressTexts;
    const AssistantChatToolRegistry tools = AssistantChatTools::registeredTools(scope, m_dataSource);
    const bool earlierToolResults = std::any_of(priorMessages.cbegin(), priorMessages.cend(),
        [](const DirectChatMessage& message) { return message.role == ChatRole::tool; });
    // Without earlier tool results the model has to call a tool before it can answer. With them it
    // may answer at once, as a follow-up question can rest on results already in the conversation.
    const ChatToolChoice firstChoice = earlierToolResults ? ChatToolChoice::auto_() : ChatToolChoice::required();

    QList<DirectChatMessage> messages;
    messages.append({ChatRole::system, texts::systemPrompt(scope)});
    messages.append(priorMessages);
    messages.append({ChatRole::user, question});
    QList<AssistantChatToolHistoryMessage> toolHistory;
    AssistantChatSourceCollector sources;
    QList<AssistantChatToolProgressItem> progressItems;

    QCoro::Task<void> starting = report(progressHandler, texts::startUpdate());
    co_await std::move(starting);

    for (int step = 0; step < m_maxSteps; ++step) {
        const bool lastStep = step + 1 == m_maxSteps;
        ChatCompletionOptions options;
        options.model = modelConfig.modelId;
        options.temperature = 0.2;
        options.maxTokens = 1200;
        options.tools = tools.definitions();
        options.toolChoice = step == 0 ? firstChoice : ChatToolChoice::auto_();
        // Asks for one call at a time, yet the code below still runs a reply that holds several,
        // in their order.
        options.parallelToolCalls = false;

        QCoro::Task<ChatCompletionResult> asking
            = m_llmClient.chatCompletion(messages, modelConfig, context, std::move(options));
        const ChatCompletionResult reply = co_await std::move(asking);

        // Text that arrives together with calls is kept as that turn's content and does not count
        // as the answer.
        if (reply.toolCalls && !reply.toolCalls->isEmpty()) {
            const QList<DirectToolCall> calls = *reply.toolCalls;
            // The turn with the calls goes in before their results, so each tool message refers to
            // a call id the conversation already contains.
            messages.append({ChatRole::assistant, reply.content, std::nullopt, std::nullopt, calls});
            toolHistory.append({ChatRole::assistant, reply.content, std::nullopt, std::nullopt, calls});
            progressItems = texts::initialProgressItems(calls);
            QCoro::Task<void> reporting = report(progressHandler, texts::inProgressUpdate(progressItems));
            co_await std::move(reporting);

            for (qsizetype k = 0; k < calls.size(); ++k) {
                const DirectToolCall& call = calls[k];
                // co_await is not allowed inside a catch handler, so the exception is stored and
                // the failure reported after the block.
                std::exception_ptr failure;
                ToolExecutionResult result;
                try {
                    QCoro::Task<ToolExecutionResult> running = AssistantChatTools::executeToolCall(call, tools, scope);
                    result = co_await std::move(running);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure) {
                    for (AssistantChatToolProgressItem& item : progressItems) {
                        if (item.id == call.id)
                            item.status = AssistantChatToolProgressStatus::failed;
                    }
                    QCoro::Task<void> failing = report(progressHandler, texts::failureUpdate(progressItems));
                    co_await std::move(failing);
                    // The first failing call ends the whole answer: later calls of the batch do
                    // not run and the history gathered so far is not returned. If the failure
                    // report itself throws, that error leaves instead of this one.
                    std::rethrow_exception(failure);
                }
                sources.collect(result.citations);
                messages.append({ChatRole::tool, result.contentJSON, call.name, call.id});
                toolHistory.append({ChatRole::tool, result.contentJSON, call.name, call.id, std::nullopt});

                const bool more = k + 1 < calls.size();
                // Of three calls, after the first (k = 0) the items stand at completed, running,
                // pending. Finished items are told by position, the next one by its call id.
                for (qsizetype i = 0; i < progressItems.size(); ++i) {
                    if (i <= k)
                        progressItems[i].status = AssistantChatToolProgressStatus::completed;
                    else if (more && progressItems[i].id == calls[k + 1].id)
                        progressItems[i].status = AssistantChatToolProgressStatus::running;
                    else
                        progressItems[i].status = AssistantChatToolProgressStatus::pending;
                }
                QCoro::Task<void> advancing = report(progressHandler,
                    more ? texts::inProgressUpdate(progressItems) : texts::puttingTogetherUpdate(progressItems));
                co_await std::move(advancing);
            }
            // No request is left in which the model could read these results.
            if (lastStep)
                throw AssistantChatToolAgentError::noFinalResponse();
            continue;
        }

        const QString text = unicode::trimmed(reply.content);
        if (text.isEmpty()) {
            if (lastStep)
                throw AssistantChatToolAgentError::exceededMaxSteps();
            // An empty reply uses up a step but adds nothing to the conversation; the next request
            // repeats it, with the tool choice left to the model.
            continue;
        }
        // An answer given without any tool call sends no update after the starting one.
        if (!progressItems.isEmpty()) {
            QCoro::Task<void> completing = report(progressHandler, texts::completedProgressUpdate(progressItems));
            co_await std::move(completing);
        }
        co_return AssistantChatToolAgentResponse{
            text, sources.finishedCitations(), reply.model, modelConfig.providerId, toolHistory};
    }
    throw AssistantChatToolAgentError::exceededMaxSteps(); // not reached: every last step returns or throws
}

} // namespace orvix
