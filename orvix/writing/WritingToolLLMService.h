#pragma once

#include "Error.h"
#include "logging/AppLogger.h"
#include "routing/LLMRoutingRecords.h"
#include "routing/RewriteCheck.h"
#include "tools/LLMServiceProtocol.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class ToolCall;
class ToolDefinition;
class ToolFactory;
class WritingToolInvocation;
namespace store {
class ModelContext;
} // namespace store

// An on-device model's reply refused as a writing tool's result, which Replace would paste over the user's text:
// the rewrite check's verdict, and the user's reading of it (what the model did, and that the text is unchanged).
class WritingToolReplyError : public Error {
public:
    WritingToolReplyError(RewriteCheck::Verdict verdict, QString reply)
        : verdict(std::move(verdict))
        , reply(std::move(reply))
    {
    }
    RewriteCheck::Verdict verdict;
    // The refused reply, for the log and for measurements; never a result.
    QString reply;
    QString errorDescription() const override;
};

// The language-model back end of the writing tools' runs: the finished prompt and the model become one request
// on the language-model routing, which picks the route from the model's access type. A tool's run carries its
// parts too, which the local route gives the on-device model apart. Its errors pass through. The on-device
// model's reply is judged by the rewrite check with the tests that suit the tool before it can be a result; one
// that fails is a WritingToolReplyError.
class WritingToolLLMService final : public LLMServiceProtocol {
public:
    // The routing's plain text request (`LLMRoutingService::processText` in the application).
    using ProcessText = std::function<QCoro::Task<LLMProcessingResult>(
        QString text, std::shared_ptr<ToolDefinition> tool, std::optional<LLMProcessingContext> context)>;

    explicit WritingToolLLMService(ProcessText processText);

    QCoro::Task<QString> processText(QString prompt, AIModel model) override;
    QCoro::Task<QString> processToolRun(QString prompt, ToolRunParts parts, AIModel model) override;

private:
    QCoro::Task<QString> process(QString prompt, std::optional<ToolRunParts> parts, AIModel model);

    ProcessText m_processText;
};

// Runs a writing tool over `text` as the writing tools' menu does: a text-enhancement tool gets the text as its text
// and its selected text, any other tool the text as its input; the tool is made runnable by `factory`. The result,
// and the run's record in `toolCall`. The tool's errors pass through.
QCoro::Task<QString> runWritingTool(const ToolFactory& factory, std::shared_ptr<ToolDefinition> tool, QString text,
    std::shared_ptr<std::shared_ptr<ToolCall>> toolCall);

// Keeps one record per run of a writing tool or one-off prompt: saved as the run starts, then once more
// completed or failed. A failed save is logged and the run goes on. Saves the record alone, so other pending
// changes of the context stay as they are.
class WritingToolInvocationRecorder {
public:
    explicit WritingToolInvocationRecorder(store::ModelContext& context);

    // Inserts the record when it is in no context yet, then saves it; never throws. Returns whether it saved.
    bool save(const std::shared_ptr<WritingToolInvocation>& invocation);
    // Completed with the output, the tracking call's id and its duration in whole milliseconds (none without
    // one), no error; then saved.
    bool complete(const std::shared_ptr<WritingToolInvocation>& invocation, const QString& output,
        const std::shared_ptr<ToolCall>& toolCall);
    // Failed with the message and no duration; then saved.
    bool fail(const std::shared_ptr<WritingToolInvocation>& invocation, const QString& message);

private:
    store::ModelContext& m_context;
    Logger m_log{QStringLiteral("WritingToolInvocationRecorder")};
};

} // namespace orvix
