#pragma once

#include "assistant/AssistantAnswerStream.h"
#include "assistant/ConversationSession.h"
#include "chat/AIChatMessageListModel.h"
#include "logging/AppLogger.h"
#include "providers/AIModel.h"
#include "tools/ToolVocabulary.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class RecordSaver;
class Settings;
class Transcript;
namespace store {
class ModelContext;
}

// One message of a transcript's chat as the tab shows it; `interrupted` marks an answer cut off after some text.
struct TranscriptChatMessage {
    QUuid id;
    AIChatRole role = AIChatRole::user;
    QString text;
    bool isLoading = false;
    bool interrupted = false;
    bool operator==(const TranscriptChatMessage&) const = default;
};

// The chat about one transcript: its stored conversation (one per transcript record, plain text), a question
// answered from the transcript's text, enhanced text, source metadata and the earlier turns, streamed in.
// An answer belongs to the transcript and load it was asked in: it is stored in that transcript's conversation,
// and once another transcript shows, its display updates are dropped.
class TranscriptChatModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcriptId READ transcriptIdText WRITE setTranscriptIdText NOTIFY transcriptChanged)
    Q_PROPERTY(QString questionText READ questionText WRITE setQuestionText NOTIFY questionTextChanged)
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY isAskingChanged)
    Q_PROPERTY(orvix::AIChatMessageListModel* messages READ messageList CONSTANT)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY validationMessageChanged)
public:
    struct Dependencies {
        store::ModelContext& context;
        RecordSaver& saver;
        Settings& settings;
        AssistantAnswerRouting& routing;
        std::function<QList<AIModel>()> languageModels;
    };

    explicit TranscriptChatModel(Dependencies dependencies, QObject* parent = nullptr);
    ~TranscriptChatModel() override;

    static QString instructions();
    static const QStringList& sourceMetadataLinePrefixes();
    static QString buildPrompt(
        const Transcript& transcript, const QString& question, const QList<TranscriptChatMessage>& history);
    // The question in parts, for the on-device model: the transcript's text, its source metadata as what the chat
    // reads beside it (not its enhanced text), and the earlier turns without an answer that failed (nor its question).
    static TranscriptQuestionParts questionParts(
        const Transcript& transcript, const QString& question, const QList<TranscriptChatMessage>& history);
    static QStringList sourceMetadataLines(const std::optional<QString>& capturedText);
    static QString sourceMetadataSection(const Transcript& transcript);

    void setTranscript(std::shared_ptr<Transcript> transcript);
    std::shared_ptr<Transcript> transcript() const { return m_transcript; }
    void loadConversation();
    // Sends the composer's text; false when nothing was sent.
    bool sendQuestion();
    QCoro::Task<void> takeRunningAnswer();
    const QList<TranscriptChatMessage>& chatMessages() const { return m_chatMessages; }
    std::optional<QUuid> conversationSessionId() const { return m_conversationSessionId; }

    QString transcriptIdText() const;
    void setTranscriptIdText(const QString& id);
    QString questionText() const { return m_questionText; }
    void setQuestionText(const QString& text);
    bool isAsking() const { return m_isAsking; }
    AIChatMessageListModel* messageList() { return &m_messageList; }
    QString validationMessage() const { return m_validationMessage; }
    Q_INVOKABLE bool send() { return sendQuestion(); }

signals:
    void transcriptChanged();
    void questionTextChanged();
    void isAskingChanged();
    void validationMessageChanged();

private:
    QCoro::Task<void> ask(QString question, QList<TranscriptChatMessage> history, QUuid placeholderId);
    std::shared_ptr<ConversationSession> fetchOrCreateSession(const std::shared_ptr<Transcript>& transcript);
    void writeMessage(const std::shared_ptr<ConversationSession>& session, ConversationMessageRole role,
        const QString& content, const std::optional<QString>& modelId, const std::optional<QString>& providerId,
        const std::optional<QString>& errorMessage, const QString& failureLog);
    void upsertMessage(const TranscriptChatMessage& message);
    void publishMessages();
    void setAsking(bool asking);
    ModelConfig resolvedModel() const;

    Dependencies m_deps;
    Logger m_log{QStringLiteral("TranscriptsView")};
    std::shared_ptr<Transcript> m_transcript;
    QString m_questionText;
    bool m_isAsking = false;
    QList<TranscriptChatMessage> m_chatMessages;
    std::optional<QUuid> m_conversationSessionId;
    QString m_validationMessage;
    // Bumped by every load: an answer of an earlier load no longer touches what is shown.
    quint64 m_generation = 0;
    AIChatMessageListModel m_messageList;
    std::optional<QCoro::Task<void>> m_runningAnswer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvix
