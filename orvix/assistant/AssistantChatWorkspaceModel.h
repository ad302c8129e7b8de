#pragma once

#include "assistant/AssistantChatScopeChoices.h"
#include "assistant/AssistantChatStoredMessages.h"
#include "assistant/AssistantChatToolAgent.h"
#include "assistant/AssistantChatToolLLMClient.h"
#include "assistant/ConversationSession.h"
#include "chat/AIChatMessageListModel.h"
#include "logging/AppLogger.h"
#include "providers/AIModel.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

namespace orvix {

class RecordSaver;
class Settings;
namespace store {
class ModelContext;
class PersistentModel;
} // namespace store

// One lookup step under an answer.
struct AssistantChatActivityItem {
    QString id;
    QString title;
    std::optional<QString> detail;
    AssistantChatToolProgressStatus status;
    bool operator==(const AssistantChatActivityItem&) const = default;
};

// The header above an answer while and after it is produced.
struct AssistantChatActivityState {
    QString title;
    std::optional<QString> subtitle;
    bool isLoading = false;
    QList<AssistantChatActivityItem> activities;
    bool operator==(const AssistantChatActivityState&) const = default;

    static AssistantChatActivityState thinking();
    static AssistantChatActivityState from(const AssistantChatToolProgressUpdate& update);
    // Past-tense titles, every step completed, no longer loading.
    AssistantChatActivityState completed() const;
    AssistantChatActivityState failed() const;
};

// The longest question the assistant takes.
inline constexpr qsizetype assistantQuestionLimit = 8000;
QString assistantQuestionLimitMessage();

// The title a thread takes from its first question: its first eight words, "..." when there were more.
QString assistantChatTitleFromQuestion(const QString& question);

// Citations as the workspace shows them: one per transcript and per title and day, renumbered, at most `limit`.
QList<AssistantChatCitation> uniqueAssistantChatCitations(const QList<AssistantChatCitation>& citations, int limit);

// The assistant workspace: its threads (stored general-assistant conversations, pinned first, then by last
// activity), the draft of a new thread with its scope, the open thread's messages with their activity headers and
// sources, and the road of one question through the assistant agent into the store. Everything runs on the main
// thread; only the agent's lookups and the model's answers run elsewhere.
class AssistantChatWorkspaceModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList threads READ threadRows NOTIFY threadsChanged)
    Q_PROPERTY(QString selectedThreadId READ selectedThreadIdText NOTIFY selectionChanged)
    Q_PROPERTY(bool showsDraft READ showsDraft NOTIFY selectionChanged)
    Q_PROPERTY(QString questionText READ questionText WRITE setQuestionText NOTIFY questionTextChanged)
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY isAskingChanged)
    Q_PROPERTY(orvix::AIChatMessageListModel* messages READ messageList CONSTANT)
    Q_PROPERTY(QVariantList scopeSections READ scopeSectionList NOTIFY scopesChanged)
    Q_PROPERTY(QVariant currentScopeOption READ currentScopeOptionValue NOTIFY scopesChanged)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY validationMessageChanged)
    Q_PROPERTY(QString pendingDeleteTitle READ pendingDeleteTitle NOTIFY pendingDeleteChanged)
    Q_PROPERTY(bool hasPendingDelete READ hasPendingDelete NOTIFY pendingDeleteChanged)
    // Bumped whenever an answer's activity or sources change, so the answers' bindings read them again.
    Q_PROPERTY(int answerRevision READ answerRevision NOTIFY answersChanged)
public:
    struct Dependencies {
        store::ModelContext& context;
        RecordSaver& saver;
        Settings& settings;
        AssistantChatToolLLMClient& llmClient;
        // The language models on offer.
        std::function<QList<AIModel>()> languageModels;
        // The model a request for a model goes to (the on-device one standing in for the backend's where there is
        // no backend); none: the model asked for.
        std::function<ModelConfig(const ModelConfig&)> routedLanguageModel;
        // The agent's lookups for one question, over these meeting types.
        std::function<std::unique_ptr<AssistantChatWorkspaceDataSource>(QList<MeetingTypeDefinition>)> makeDataSource;
        // The transcription modes, by name.
        std::function<QList<AssistantChatModeChoice>()> transcriptionModes;
        std::function<void()> warmSemanticIndex = [] {};
        // Opens a cited transcript (a meeting when the thread searches meetings).
        std::function<void(QUuid transcriptId, bool isMeeting)> openTranscript = [](QUuid, bool) {};
    };

    explicit AssistantChatWorkspaceModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AssistantChatWorkspaceModel() override;

    // The page's operations.
    void handleLaunch(const AssistantChatScope& scope, const std::optional<QString>& initialQuestion);
    void reloadSessions(const std::optional<QUuid>& preferredSessionId);
    std::shared_ptr<ConversationSession> createSession(const AssistantChatScope& scope);
    void startNewChat(const AssistantChatScope& scope);
    void selectDraftScope(const AssistantChatScopeOption& option);
    void selectSession(const std::optional<QUuid>& id);
    void reloadSelectedSessionMessages();
    void setPinned(bool pinned, const std::shared_ptr<ConversationSession>& session);
    void deleteSession(const std::shared_ptr<ConversationSession>& session);
    // Starts answering the composer's text; false when nothing was sent (blank, too long, or an answer running).
    bool submitQuestion();
    // The question flow; finished when the answer or failure is stored and shown.
    QCoro::Task<void> ask(QString question);
    AssistantChatSessionMetadata sessionMetadata(const ConversationSession& session) const;
    std::shared_ptr<ConversationSession> selectedSession() const;
    AssistantChatScope currentScope() const;
    QList<MeetingTypeDefinition> availableMeetingTypes() const;
    static QString displayTitle(const ConversationSession& session);

    const QList<std::shared_ptr<ConversationSession>>& sessions() const { return m_sessions; }
    std::optional<QUuid> selectedSessionId() const { return m_selectedSessionId; }
    std::optional<AssistantChatScope> draftScope() const { return m_draftScope; }
    const QList<AssistantChatMessage>& chatMessages() const { return m_chatMessages; }
    const QHash<QUuid, AssistantChatActivityState>& activityStates() const { return m_activityStates; }
    // The ask started by the last submitQuestion(), for tests to await.
    QCoro::Task<void> takeRunningAsk();

    // For QML.
    QVariantList threadRows() const;
    QString selectedThreadIdText() const;
    bool showsDraft() const { return !selectedSession(); }
    QString questionText() const { return m_questionText; }
    void setQuestionText(const QString& text);
    bool isAsking() const { return m_isAsking; }
    AIChatMessageListModel* messageList() { return &m_messageList; }
    QVariantList scopeSectionList() const;
    QVariant currentScopeOptionValue() const;
    QString validationMessage() const { return m_validationMessage; }
    QString pendingDeleteTitle() const;
    bool hasPendingDelete() const { return m_pendingDelete != nullptr; }
    int answerRevision() const { return m_answerRevision; }

    // { "kind": "mode"|"meetingType"|"all", "id", "name" } or null (all transcripts), and an optional question.
    Q_INVOKABLE void launch(const QVariant& launchScope, const QString& initialQuestion = QString());
    Q_INVOKABLE void appear();
    Q_INVOKABLE void selectThread(const QString& id);
    Q_INVOKABLE void newChat(const QVariant& option);
    Q_INVOKABLE void chooseDraftScope(const QVariant& option);
    Q_INVOKABLE void pinThread(const QString& id, bool pinned);
    Q_INVOKABLE void requestDelete(const QString& id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE bool submit() { return submitQuestion(); }
    // An answer's header and sources: { activityTitle, activitySubtitle, isLoading, activities, citations }.
    Q_INVOKABLE QVariantMap answerDetails(const QString& messageId) const;
    Q_INVOKABLE void openCitation(const QVariant& citation);
    // Made in QML: the scope of a launch request, for callers that build one.
    static AssistantChatScope launchScope(const QVariant& value);

signals:
    void threadsChanged();
    void selectionChanged();
    void questionTextChanged();
    void isAskingChanged();
    void scopesChanged();
    void validationMessageChanged();
    void pendingDeleteChanged();
    void answersChanged();

private:
    bool save(const QList<std::shared_ptr<store::PersistentModel>>& records, const QString& failureLog);
    std::shared_ptr<ConversationMessage> persistMessage(const std::shared_ptr<ConversationSession>& session,
        ConversationMessageRole role, const QString& content, const std::optional<QString>& modelId,
        const std::optional<QString>& providerId, const std::optional<QString>& errorMessage, const QString& failureLog,
        bool* saved = nullptr);
    bool persistToolHistory(
        const QList<AssistantChatToolHistoryMessage>& history, const std::shared_ptr<ConversationSession>& session);
    QCoro::Task<void> askIn(QString question, std::shared_ptr<ConversationSession> session);
    void replaceChatMessage(const QUuid& id, const AssistantChatMessage& message);
    void setSelectedSessionId(const std::optional<QUuid>& id);
    void setAsking(bool asking);
    void setValidationMessage(const QString& message);
    void publishMessages();
    std::shared_ptr<ConversationSession> sessionById(const QString& id) const;
    QList<AssistantChatModeChoice> modes() const;

    Dependencies m_deps;
    Logger m_log{QStringLiteral("TranscriptsView")};
    QList<std::shared_ptr<ConversationSession>> m_sessions;
    std::optional<QUuid> m_selectedSessionId;
    QString m_questionText;
    bool m_isAsking = false;
    QList<AssistantChatMessage> m_chatMessages;
    QHash<QUuid, AssistantChatActivityState> m_activityStates;
    bool m_suppressNextSelectedSessionReload = false;
    std::optional<AssistantChatScope> m_draftScope;
    AssistantChatScope m_launchScope = AssistantChatScope::allTranscripts();
    std::shared_ptr<ConversationSession> m_pendingDelete;
    QString m_validationMessage;
    int m_answerRevision = 0;
    AIChatMessageListModel m_messageList;
    std::optional<QCoro::Task<void>> m_runningAsk;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvix
