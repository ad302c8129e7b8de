#pragma once

#include "Error.h"
#include "assistant/ConversationSession.h"
#include "routing/LLMRoutingRecords.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class LLMRoutingService;
class Logger;
class RecordSaver;
class ToolDefinition;
namespace store {
class ModelContext;
}

// What the chats about one text ask of the language-model routing: a tool's prompt run over a text, streamed
// or in one answer, with the model that answered.
class AssistantAnswerRouting {
public:
    virtual ~AssistantAnswerRouting() = default;
    virtual QCoro::Task<LLMProcessingStream> processTextStream(QString text, std::shared_ptr<ToolDefinition> tool) = 0;
    virtual QCoro::Task<LLMProcessingResult> processText(QString text, std::shared_ptr<ToolDefinition> tool) = 0;
};

// The application's routing service, called as it is, so the answering model's id comes back.
class RoutedAssistantAnswers : public AssistantAnswerRouting {
public:
    explicit RoutedAssistantAnswers(LLMRoutingService& routing) : m_routing(routing) { }
    QCoro::Task<LLMProcessingStream> processTextStream(QString text, std::shared_ptr<ToolDefinition> tool) override;
    QCoro::Task<LLMProcessingResult> processText(QString text, std::shared_ptr<ToolDefinition> tool) override;

private:
    LLMRoutingService& m_routing;
};

// How one answer ended.
struct StreamedAssistantAnswer {
    enum class Outcome {
        answered, // streamed, or the one-piece fallback of a provider that cannot stream
        empty, // the stream ended without text: "No response was returned."
        interrupted, // the stream failed after some text: that text stays, with the error
        failed, // nothing came: the failure text
    };
    Outcome outcome = Outcome::answered;
    QString text;
    std::optional<QString> modelId;
    std::optional<QString> errorMessage;
};

// Stores one message of a chat at its session's next sequence, with the session's times moved to it, through the
// save function; a refusal is logged as `failureLog` with the reason for its "%1".
void appendConversationMessage(store::ModelContext& context, RecordSaver& saver, const Logger& log,
    const std::shared_ptr<ConversationSession>& session, ConversationMessageRole role, const QString& content,
    const std::optional<QString>& modelId, const std::optional<QString>& providerId,
    const std::optional<QString>& errorMessage, const QString& failureLog);

inline constexpr QStringView noAssistantResponseText = u"No response was returned.";
// The note shown under an answer that was cut off after some text.
QString answerInterruptedNote();
QString assistantErrorDescription(std::exception_ptr error);

// The AI Chat across the library asked of a model that cannot call tools (the on-device one, chosen or standing in
// for the backend's): refused before its agent runs. The text says what kind of model the chat needs and where to
// choose one.
class AssistantChatNeedsToolsError : public Error {
public:
    QString errorDescription() const override;
};

// Runs one answer: the stream's pieces as they come (`onText` gets the whole answer so far for each piece with
// text), the non-streamed request once when the provider cannot stream, and the failure text (`failurePrefix`
// and the error's description) otherwise. `onText` also gets the final text of an empty or failed answer. It
// never throws.
QCoro::Task<StreamedAssistantAnswer> streamAssistantAnswer(AssistantAnswerRouting& routing, QString prompt,
    std::shared_ptr<ToolDefinition> tool, QString failurePrefix, std::function<void(const QString&)> onText);

} // namespace orvix
