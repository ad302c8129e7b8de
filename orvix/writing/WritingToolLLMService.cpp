#include "writing/WritingToolLLMService.h"

#include "Error.h"
#include "providers/OnDeviceWritingTools.h"
#include "store/ModelContext.h"
#include "tools/CustomTool.h"
#include "tools/ToolCall.h"
#include "tools/ToolDefinition.h"
#include "tools/ToolFactory.h"
#include "writing/WritingToolInvocation.h"

#include <cmath>

namespace orvix {

namespace {

// What the model did, in the writing tools' words: the text is the user's selection, not something said.
QString writingToolReading(const RewriteCheck::Verdict& verdict)
{
    using Reason = RewriteCheck::Reason;
    switch (verdict.reason) {
    case Reason::accepted:
    case Reason::empty:
        return QStringLiteral("gave no text");
    case Reason::contentDropped:
        return QStringLiteral("left out words of the text (it kept %1 % of them)").arg(qRound(verdict.figure * 100));
    case Reason::answersSource:
        return QStringLiteral("answered the text instead of rewriting it");
    case Reason::inventsContent:
        return QStringLiteral("added words the text does not have");
    case Reason::chatbotReply:
        return QStringLiteral("replied as a chatbot (\"%1\") instead of rewriting the text").arg(verdict.evidence);
    case Reason::echoesInstructions:
        return QStringLiteral("wrote its instructions back instead of the text");
    case Reason::echoesContext:
        return QStringLiteral("copied the text around the selection instead of rewriting the text");
    case Reason::addsMarkup:
        return QStringLiteral("replied with markup the text does not have (%1)").arg(verdict.evidence);
    case Reason::repeatsItself:
        return QStringLiteral("repeated itself (\"%1\" %2 times)").arg(verdict.evidence).arg(int(verdict.figure));
    }
    return QStringLiteral("gave no text");
}

// The text around the selection that the model read as reference, which a reply must not copy.
QString referenceText(const ToolRunParts& run)
{
    QStringList reference;
    for (const std::optional<QString>& part :
        {run.selectedText, run.preceedingText, run.followingText, run.clipboardText})
        if (part && !part->trimmed().isEmpty() && part->trimmed() != run.text.trimmed())
            reference << *part;
    return reference.join(QStringLiteral("\n\n"));
}

} // namespace

QString WritingToolReplyError::errorDescription() const
{
    return QStringLiteral("The language model %1. Your text is unchanged; try again or choose another model.")
        .arg(writingToolReading(verdict));
}

WritingToolLLMService::WritingToolLLMService(ProcessText processText) : m_processText(std::move(processText)) { }

QCoro::Task<QString> WritingToolLLMService::processText(QString prompt, AIModel model)
{
    return process(std::move(prompt), std::nullopt, std::move(model));
}

QCoro::Task<QString> WritingToolLLMService::processToolRun(QString prompt, ToolRunParts parts, AIModel model)
{
    return process(std::move(prompt), std::move(parts), std::move(model));
}

QCoro::Task<QString> WritingToolLLMService::process(QString prompt, std::optional<ToolRunParts> parts, AIModel model)
{
    // The whole prompt travels as the tool's prompt over an empty text; the tool is never stored.
    const std::shared_ptr<ToolDefinition> tool = ToolDefinition::make({.name = QStringLiteral("Writing Tool Execution"),
        .prompt = std::move(prompt),
        .toolType = ToolTypeCase::prompt,
        .modelConfig = ModelConfig(model),
        .isEnabled = true,
        .order = 0,
        .icon = std::nullopt,
        .scope = ToolScope::writing,
        .isWritingToolEligible = true});
    if (parts)
        tool->setRunParts(std::move(*parts));
    const std::optional<ToolRunParts> run = tool->runParts();
    QCoro::Task<LLMProcessingResult> asking = m_processText(QString(), tool, std::nullopt);
    const LLMProcessingResult result = co_await std::move(asking);
    // The on-device model's reply is checked before anything can paste it: a small model may talk to the user,
    // or write back what it was told, instead of giving the text.
    if (run && result.processingMethod == LLMProcessingResult::ProcessingMethod::local) {
        RewriteCheck::Verdict verdict
            = RewriteCheck::judge({.source = run->text,
                                      .rewrite = result.processedText,
                                      .instructions = run->instruction + QStringLiteral("\n\n")
                                          + ondevicewriting::systemTurn(run->instruction),
                                      .context = referenceText(*run)},
                ondevicewriting::replyChecks(run->instruction));
        if (!verdict.accepted())
            throw WritingToolReplyError(std::move(verdict), result.processedText);
    }
    co_return result.processedText;
}

QCoro::Task<QString> runWritingTool(const ToolFactory& factory, std::shared_ptr<ToolDefinition> tool, QString text,
    std::shared_ptr<std::shared_ptr<ToolCall>> toolCall)
{
    const std::shared_ptr<AnyTool> runnable = factory.createTool(tool);
    if (tool->toolType() == ToolTypeCase::textEnhancement) {
        const auto enhancing = std::dynamic_pointer_cast<CustomTool<ToolType::TextEnhancement>>(runnable);
        if (!enhancing)
            throw ToolError::invalidInputType();
        EnhancedTextInput input{.text = text,
            .prompt = tool->prompt(),
            .preceedingText = std::nullopt,
            .followingText = std::nullopt,
            .clipboardText = std::nullopt,
            .selectedText = text};
        QCoro::Task<ToolExecution<ToolType::TextEnhancement>> running
            = ToolFactory::executeAndTrack<ToolType::TextEnhancement>(enhancing, std::move(input), AgentType::user);
        ToolExecution<ToolType::TextEnhancement> execution = co_await std::move(running);
        *toolCall = execution.toolCall;
        co_return execution.output.text;
    }
    const auto prompting = std::dynamic_pointer_cast<CustomTool<ToolType::Prompt>>(runnable);
    if (!prompting)
        throw ToolError::invalidInputType();
    QCoro::Task<ToolExecution<ToolType::Prompt>> running
        = ToolFactory::executeAndTrack<ToolType::Prompt>(prompting, text, AgentType::user);
    ToolExecution<ToolType::Prompt> execution = co_await std::move(running);
    *toolCall = execution.toolCall;
    co_return execution.output;
}

WritingToolInvocationRecorder::WritingToolInvocationRecorder(store::ModelContext& context) : m_context(context) { }

bool WritingToolInvocationRecorder::save(const std::shared_ptr<WritingToolInvocation>& invocation)
{
    try {
        if (!invocation->modelContext())
            m_context.insert(invocation);
        m_context.save({invocation});
        return true;
    } catch (const Error& error) {
        m_log.error(QStringLiteral("Failed to save writing tool invocation: %1").arg(error.errorDescription()));
        return false;
    }
}

bool WritingToolInvocationRecorder::complete(const std::shared_ptr<WritingToolInvocation>& invocation,
    const QString& output, const std::shared_ptr<ToolCall>& toolCall)
{
    invocation->setOutputText(output);
    invocation->setState(ToolCallState::completed);
    std::optional<qint64> durationMs;
    if (toolCall) {
        invocation->setToolCallId(toolCall->id());
        if (const std::optional<double> seconds = toolCall->duration())
            durationMs = qint64(std::trunc(*seconds * 1000.0));
    }
    invocation->setDurationMs(durationMs);
    invocation->setErrorMessage(std::nullopt);
    return save(invocation);
}

bool WritingToolInvocationRecorder::fail(
    const std::shared_ptr<WritingToolInvocation>& invocation, const QString& message)
{
    invocation->setState(ToolCallState::failed);
    invocation->setErrorMessage(message);
    invocation->setDurationMs(std::nullopt);
    return save(invocation);
}

} // namespace orvix
