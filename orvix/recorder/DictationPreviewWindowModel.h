#pragma once

#include "chat/AIChatMessageListModel.h"
#include "chat/StreamingMarkdownRenderer.h"
#include "dictation/DictationState.h"
#include "meetings/MeetingTypeDefinition.h"
#include "recorder/LiveConversationAssistant.h"
#include "recorder/RecorderElapsedTime.h"
#include "tools/ToolVocabulary.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class DictationCommands;
class DictationPreviewWindowManager;
class Settings;
class SharedDictationStateStore;
class TranscriptionMode;
class UrlOpener;

// The state behind one live preview window: the live transcript and its layout, the strip at its bottom
// (the recorder's controls or the progress), the chat with the assistant about the conversation so far,
// and the meeting notes and meeting type that a meeting recording mirrors into the shared dictation state.
class DictationPreviewWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(QVariantList speakerSegments READ speakerSegmentsForDisplay NOTIFY changed)
    Q_PROPERTY(QString chatInputText READ chatInputText WRITE setChatInputText NOTIFY changed)
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY changed)
    // The chat's messages for its views; an answer that is still streaming carries the split of its renderer.
    Q_PROPERTY(orvix::AIChatMessageListModel* chatMessages READ chatMessageList CONSTANT)
    // The longest question the composer sends: half the assistant's input, leaving room for the transcript.
    Q_PROPERTY(int chatQuestionMaximumLength READ chatQuestionMaximumLength CONSTANT)
    Q_PROPERTY(QString notesMarkdown READ notesMarkdown NOTIFY changed)
    Q_PROPERTY(QString effectiveMeetingTypeId READ effectiveMeetingTypeId NOTIFY changed)
    Q_PROPERTY(QVariantList availableMeetingTypes READ availableMeetingTypesForDisplay NOTIFY changed)
    Q_PROPERTY(bool isMeetingMode READ isMeetingMode NOTIFY changed)
    Q_PROPERTY(QString embeddedAccessory READ embeddedAccessory NOTIFY changed)
    Q_PROPERTY(QString notesSessionID READ notesSessionID NOTIFY changed)
    Q_PROPERTY(orvix::RecorderElapsedTime* elapsed READ elapsed CONSTANT)
public:
    using Mode = std::shared_ptr<TranscriptionMode>;

    // The live assistant sends at most this many characters of transcript, history and question.
    static constexpr qsizetype assistantInputBudget = 24000;
    static constexpr int chatQuestionMaximumLength() { return int(assistantInputBudget / 2); }

    struct Dependencies {
        DictationPreviewWindowManager& display;
        Settings& settings;
        DictationCommands* dictation = nullptr;
        std::function<Mode()> activeTranscriptionMode = {};
        SharedDictationStateStore* draftStore = nullptr;
        LiveAssistantLanguageModels* languageModels = nullptr;
        // The strip's cancel: the next activation of the application must not open the main window.
        std::function<void()> suppressMainWindowActivation = {};
        // The recorder strip's time: its ticks (Qt timers when absent), the seconds recorded so far without
        // pauses, and the recorder's state.
        DelayScheduler* scheduler = nullptr;
        std::function<double()> currentRecordingDuration = {};
        std::function<AudioRecorderState()> recorderState = {};
        // Where a link followed in the notes goes: the desktop's opener.
        UrlOpener* urlOpener = nullptr;
    };

    explicit DictationPreviewWindowModel(Dependencies dependencies, QObject* parent = nullptr);
    ~DictationPreviewWindowModel() override;

    static QString liveAssistantSystemPrompt();

    QVariantList speakerSegmentsForDisplay() const;
    QString chatInputText() const { return m_chatInputText; }
    void setChatInputText(const QString& text);
    bool isAsking() const { return m_isAsking; }
    const QList<AIChatMessage>& chatMessages() const { return m_chatMessages; }
    AIChatMessageListModel* chatMessageList() const { return m_chatMessageList; }
    std::optional<QUuid> activeChatRequestID() const { return m_activeChatRequestID; }
    LiveAssistantLanguageModels* languageModels() const { return m_deps.languageModels; }
    QString notesMarkdown() const { return m_notesMarkdown; }
    QString notesSessionID() const { return m_notesSessionID; }
    qint64 notesRevision() const { return m_notesRevision; }
    QString selectedMeetingTypeId() const { return m_selectedMeetingTypeId; }

    // The window's reactions.
    Q_INVOKABLE void appeared();
    void resetForNewSession();
    Q_INVOKABLE void resetChat();

    // The bottom strip: "recorder", "progress", "postProcessing" or "none".
    QString embeddedAccessory() const;
    bool shouldShowEmbeddedRecorder() const;
    Q_INVOKABLE void stripCancel();
    // The recorder strip's elapsed time, ticking while the strip shows the recorder.
    RecorderElapsedTime* elapsed() { return &m_elapsed; }
    Q_INVOKABLE void stripStop();

    // The assistant.
    Q_INVOKABLE void sendChatMessage();
    QString assistantInput(const QString& question, const QList<AIChatMessage>& history) const;
    // The same as parts, for an answer made on the device: the transcript's lines, the chat's turns (a failed
    // answer and its question left out) and the question.
    TranscriptQuestionParts assistantQuestionParts(const QString& question, const QList<AIChatMessage>& history) const;
    QCoro::Task<void> runAssistantRequest(
        QUuid requestID, QString question, QList<AIChatMessage> history, QUuid placeholderID);
    void upsertChatMessage(const AIChatMessage& message);
    void finishChatRequest(const QUuid& requestID);

    // Meeting notes and type.
    bool isMeetingMode() const;
    QList<MeetingTypeDefinition> availableMeetingTypes() const;
    QVariantList availableMeetingTypesForDisplay() const;
    QString effectiveMeetingTypeId() const;
    Q_INVOKABLE void handleNotesMarkdownChange(
        const QString& kind, const QString& markdown, qint64 revision, const QString& sessionId);
    // A link the user followed in the notes: to the web or to mail only, through the desktop; false when not opened.
    Q_INVOKABLE bool openNotesLink(const QUrl& link);
    Q_INVOKABLE void chooseMeetingType(const QString& id);
    void syncMeetingDraft();
    void restoreMeetingDraft();

signals:
    void changed();

private:
    bool isRequestActive(const QUuid& requestID) const { return m_activeChatRequestID == requestID; }
    DictationState dictationState() const;
    enum class AnswerState { streaming, finished };
    void answerPlaceholder(const QUuid& placeholderID, const QString& text, AnswerState state = AnswerState::finished);
    void answerFailure(const QUuid& requestID, const QUuid& placeholderID, const std::exception_ptr& error);

    Dependencies m_deps;
    QString m_chatInputText;
    bool m_isAsking = false;
    QList<AIChatMessage> m_chatMessages;
    AIChatMessageListModel* m_chatMessageList = nullptr;
    // One per answer while it streams: the stable part is rendered, the tail shown as it comes.
    QHash<QUuid, StreamingMarkdownRenderer> m_answerRenderers;
    std::optional<QUuid> m_activeChatRequestID;
    QString m_notesMarkdown;
    QString m_notesSessionID;
    qint64 m_notesRevision = 0;
    QString m_selectedMeetingTypeId;
    // Tells a request's task that this model is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    RecorderElapsedTime m_elapsed;
};

} // namespace orvix
