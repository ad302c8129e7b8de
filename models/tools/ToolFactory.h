#pragma once

#include "tools/CustomTool.h"
#include "tools/ToolCall.h"
#include "tools/ToolDefinition.h"

#include <memory>

namespace orvix {

namespace tool_factory_detail {
void logCreatingToolCall(const QString& toolId);
void logExecuting(const QString& toolId);
void logSucceeded(const QString& toolId, std::optional<double> duration);
void logFailed(const QString& toolId, const QString& error);
} // namespace tool_factory_detail

// The output of a tracked run and the record of that run.
template <ToolKind K>
struct ToolExecution {
    typename K::Output output;
    std::shared_ptr<ToolCall> toolCall;
};

// Makes runnable tools from tool definitions and runs a tool while recording
// the run. It inserts nothing into a store: the caller keeps the record or not.
class ToolFactory {
public:
    // Tools without a model of their own run with the user's default from `settings`.
    explicit ToolFactory(Settings& settings, std::shared_ptr<LLMServiceProtocol> llmService = nullptr)
        : llmService(std::move(llmService))
        , settings(settings)
    {
    }
    virtual ~ToolFactory() = default;

    const std::shared_ptr<LLMServiceProtocol> llmService;
    Settings& settings;

    // A CustomTool of the definition's kind (Prompt for anything but
    // textEnhancement), sharing the definition. It reports the model the
    // definition runs with, which is what its runs record.
    virtual std::shared_ptr<AnyTool> createTool(const std::shared_ptr<ToolDefinition>& definition) const;
    virtual QList<std::shared_ptr<AnyTool>> createTools(
        const QList<std::shared_ptr<ToolDefinition>>& definitions) const;
    virtual QList<std::shared_ptr<AnyTool>> createEnabledTools(
        const QList<std::shared_ptr<ToolDefinition>>& definitions) const;
    // Ordered by the definitions' order, ties kept as given.
    virtual QList<std::shared_ptr<AnyTool>> createSortedTools(
        const QList<std::shared_ptr<ToolDefinition>>& definitions) const;

    // A pending record of a run of `tool` over `input`, with the tool's model.
    template <ToolKind K>
    static std::shared_ptr<ToolCall> createToolCall(
        const Tool<K>& tool, const typename K::Input& input, AgentType agent)
    {
        tool_factory_detail::logCreatingToolCall(tool.id());
        const ModelConfig config = tool.modelConfig();
        return ToolCall::make<K>(tool, input, std::nullopt, 1, agent,
            AppSchema1::ModelConfig{config.modelId, config.providerId, config.accessTypeRaw});
    }

    // Runs the tool and records the run. On failure the error is passed on
    // unchanged and the failed record is dropped.
    template <ToolKind K>
    static QCoro::Task<ToolExecution<K>> executeAndTrack(
        std::shared_ptr<const Tool<K>> tool, typename K::Input input, AgentType agent)
    {
        const QString toolId = tool->id();
        tool_factory_detail::logExecuting(toolId);
        std::shared_ptr<ToolCall> toolCall = createToolCall<K>(*tool, input, agent);
        toolCall->markStarted();
        try {
            // Awaited from a local: GCC 12 destroys a temporary inside co_await twice.
            QCoro::Task<typename K::Output> running = tool->call(std::move(input));
            typename K::Output output = co_await std::move(running);
            toolCall->markCompleted(output);
            tool_factory_detail::logSucceeded(toolId, toolCall->duration());
            co_return ToolExecution<K>{std::move(output), toolCall};
        } catch (const std::exception& error) {
            toolCall->markFailed(error);
            tool_factory_detail::logFailed(toolId, toolCall->errorMessage().value_or(QString()));
            throw;
        }
    }
};

} // namespace orvix
