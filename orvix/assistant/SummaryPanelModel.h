#pragma once

#include "assistant/AssistantAnswerStream.h"
#include "assistant/ConversationSession.h"
#include "chat/AIChatMessageListModel.h"
#include "chat/StreamingMarkdownRenderer.h"
#include "logging/AppLogger.h"
#include "tools/ToolVocabulary.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class RecordSaver;
class Settings;
class SummarizationResult;
class SummaryRegeneration;
class Transcript;
namespace store {
class ModelContext;
}

// One message of a summary's chat; `interrupted` marks an answer cut off after some text.
struct SummarizerChatMessage {
    enum class Role { user, assistant };
    QUuid id;
    Role role = Role::user;
    QString text;
    bool isLoading = false;
    bool interrupted = false;
    bool operator==(const SummarizerChatMessage&) const = default;
};

// The content of a summary's floating panel: the source's title with its duration and word count, the summary as
// it streams in, the text size and summary length, and follow-up questions about the source. The questions and
// answers are the summarized transcript's own conversation, the one its chat tab shows too.
class SummaryPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY summaryChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY summaryChanged)
    Q_PROPERTY(QString summaryStableMarkdown READ summaryStableMarkdown NOTIFY summaryChanged)
    Q_PROPERTY(QString summaryTail READ summaryTail NOTIFY summaryChanged)
    Q_PROPERTY(bool summaryNeedsParagraphSpacing READ summaryNeedsParagraphSpacing NOTIFY summaryChanged)
    Q_PROPERTY(orvix::AIChatMessageListModel* messages READ messageList CONSTANT)
    Q_PROPERTY(QString questionText READ questionText WRITE setQuestionText NOTIFY questionTextChanged)
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY isAskingChanged)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    // "regular" or "increased".
    Q_PROPERTY(QString fontSizeSelection READ fontSizeSelection WRITE setFontSizeSelection NOTIFY fontSizeChanged)
    Q_PROPERTY(double messageFontSize READ messageFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(double composerFontSize READ composerFontSize NOTIFY fontSizeChanged)
    // "short", "medium", "long" or "xxl": the stored summary length.
    Q_PROPERTY(QString summaryLength READ summaryLength WRITE setSummaryLength NOTIFY summaryLengthChanged)
    // Summarizing again needs the summarizer's re-run over a stored transcript; without one the control is hidden.
    Q_PROPERTY(bool canResummarize READ canResummarize CONSTANT)
    // A re-run of this summary's transcript is in progress; the control is disabled meanwhile.
    Q_PROPERTY(bool isResummarizing READ isResummarizing NOTIFY isResummarizingChanged)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY validationMessageChanged)
public:
    struct Dependencies {
        store::ModelContext& context;
        RecordSaver& saver;
        Settings& settings;
        AssistantAnswerRouting& routing;
        std::function<void()> onClose = [] {};
        // The re-run of a stored transcript's summary; none hides "Summarize".
        SummaryRegeneration* regeneration = nullptr;
    };

    SummaryPanelModel(Dependencies dependencies, SummarizationResult* result, QObject* parent = nullptr);
    ~SummaryPanelModel() override;

    static QString instructions();
    // "m:ss" below an hour, "h:mm:ss" from it; nothing for a duration that is not finite or too large.
    static std::optional<QString> formattedDuration(double seconds);
    static QString subtitleText(double duration, qint64 wordCount);
    QString buildQuestionPrompt(const QString& question, const QList<SummarizerChatMessage>& history) const;
    // The question in parts, for the on-device model: the transcript's text, the summary and source metadata as what
    // the chat reads beside it, and the earlier turns without an answer that failed (nor its question).
    TranscriptQuestionParts questionParts(const QString& question, const QList<SummarizerChatMessage>& history) const;
    QString sourceMetadataSection() const;

    // On appearance: the stored conversation of the summarized transcript, then the summary.
    Q_INVOKABLE void appear();
    void loadPersistedConversation();
    bool sendQuestion();
    QCoro::Task<void> takeRunningAnswer();
    const QList<SummarizerChatMessage>& chatMessages() const { return m_chatMessages; }
    std::optional<QUuid> conversationSessionId() const { return m_conversationSessionId; }

    QString title() const;
    QString subtitleText() const;
    QString summaryStableMarkdown() const { return m_summaryRenderer.stableMarkdown; }
    QString summaryTail() const { return m_summaryRenderer.unstableTail; }
    bool summaryNeedsParagraphSpacing() const { return m_summaryRenderer.needsParagraphSpacing; }
    AIChatMessageListModel* messageList() { return &m_messageList; }
    QString questionText() const { return m_questionText; }
    void setQuestionText(const QString& text);
    bool isAsking() const { return m_isAsking; }
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show);
    QString fontSizeSelection() const
    {
        return m_increasedFont ? QStringLiteral("increased") : QStringLiteral("regular");
    }
    void setFontSizeSelection(const QString& selection);
    double messageFontSize() const { return m_increasedFont ? 18 : 16; }
    double composerFontSize() const { return m_increasedFont ? 19 : 17; }
    QString summaryLength() const;
    void setSummaryLength(const QString& length);
    bool canResummarize() const { return m_deps.regeneration != nullptr; }
    bool isResummarizing() const;
    // "Summarize": the summary cleared and streamed in again from the stored transcript. Nothing happens while a
    // re-run of it is in progress, or when the transcript is not stored.
    Q_INVOKABLE void resummarize();
    QString validationMessage() const { return m_validationMessage; }

    Q_INVOKABLE bool send() { return sendQuestion(); }
    Q_INVOKABLE void close();

signals:
    void summaryChanged();
    void questionTextChanged();
    void isAskingChanged();
    void showSettingsChanged();
    void fontSizeChanged();
    void summaryLengthChanged();
    void validationMessageChanged();
    void isResummarizingChanged();

private:
    QCoro::Task<void> askQuestion(QString question, QList<SummarizerChatMessage> history, QUuid placeholderId);
    std::shared_ptr<ConversationSession> ensureConversationSession();
    void persist(const std::shared_ptr<ConversationSession>& session, ConversationMessageRole role,
        const QString& content, const std::optional<QString>& modelId, const std::optional<QString>& providerId,
        const std::optional<QString>& errorMessage, const QString& failureLog);
    void upsertChatMessage(const SummarizerChatMessage& message);
    void updateChatRenderer(const QUuid& id, const QString& text, bool isFinal);
    void syncChatRenderers();
    void publishMessages();
    void updateSummaryRenderer();
    void setAsking(bool asking);

    Dependencies m_deps;
    QPointer<SummarizationResult> m_result;
    Logger m_log{QStringLiteral("SummarizationResultPanelView")};
    bool m_showSettings = false;
    bool m_increasedFont = false;
    QString m_questionText;
    bool m_isAsking = false;
    QList<SummarizerChatMessage> m_chatMessages;
    std::optional<QUuid> m_conversationSessionId;
    std::shared_ptr<Transcript> m_transcriptRecord;
    std::optional<QString> m_transcriptText;
    StreamingMarkdownRenderer m_summaryRenderer;
    QHash<QUuid, StreamingMarkdownRenderer> m_chatRenderers;
    QString m_validationMessage;
    AIChatMessageListModel m_messageList;
    std::optional<QCoro::Task<void>> m_runningAnswer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvix
