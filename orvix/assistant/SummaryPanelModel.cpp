/*
 * Runs the chat and summary display of one summarization result. sendQuestion() puts the question
 * and a loading placeholder into the chat and starts askQuestion(), which streams the answer into
 * that placeholder and stores both sides in the transcript's conversation. Messages, Markdown
 * renderers and stream callbacks are tied together by message id. After the messages change, the
 * renderers are brought up to date first and publishMessages() then rebuilds the displayed list
 * from both. appear() must run to load the stored conversation and the transcript text that
 * prompts draw on.
 */
#include "assistant/SummaryPanelModel.h"

#include "Error.h"
#include "assistant/AssistantChatWorkspaceModel.h"
#include "assistant/ConversationSessionPersistenceService.h"
#include "assistant/TranscriptChatModel.h"
#include "library/RecordSaver.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "tools/TranscriptQuestionTurns.h"
#include "transcripts/Transcript.h"
#include "writing/SummaryRegeneration.h"

#include <QLocale>
#include <QSet>

#include <cmath>
#include <limits>

namespace orvix {

namespace {

// The curly apostrophe is this panel's own wording.
const QString summaryPanelFailurePrefix = QStringLiteral("Sorry, I couldn\u2019t answer that. ");

// Keeps the first of equal lines, compared after trimming and with case. The result and its stored
// transcript can therefore both offer "Title: Intro" and it is listed once, while differing titles
// are both kept.
void summaryPanelAppendLine(QStringList& lines, const QString& candidate)
{
    const QString line = candidate.trimmed();
    if (!line.isEmpty() && !lines.contains(line))
        lines.append(line);
}

// Turns blank text into no value, so callers need a single test: "  Notes " gives "Notes", and "
// " gives nothing.
std::optional<QString> summaryPanelTrimmed(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

// The dependencies are held by reference or plain pointer and must outlive the panel. The result
// is held by a QPointer, which becomes null when it is deleted, hence the null checks on it
// throughout.
SummaryPanelModel::SummaryPanelModel(Dependencies dependencies, SummarizationResult* result, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_result(result)
{
    // Follows later changes only; the state the result already has is rendered by appear().
    if (m_result)
        connect(m_result, &SummarizationResult::changed, this, &SummaryPanelModel::updateSummaryRenderer);
    // Passed on for a run of any result; isResummarizing() then tells whether it is this one.
    if (m_deps.regeneration)
        connect(m_deps.regeneration, &SummaryRegeneration::runningChanged, this,
            &SummaryPanelModel::isResummarizingChanged);
}

bool SummaryPanelModel::isResummarizing() const
{
    return m_deps.regeneration && m_result && m_deps.regeneration->isResummarizing(m_result);
}

void SummaryPanelModel::resummarize()
{
    // A second press during a run ends here, so one summary is not streamed into the result twice.
    if (!m_deps.regeneration || !m_result || isResummarizing())
        return;
    // Clears the summary, streams the new one into the result and, on a failure, shows the failure text.
    m_deps.regeneration->summarizeStoredTranscript(m_result);
}

// A suspended askQuestion() holds its own copy of this flag and reads it on resuming, before it
// touches a member.
SummaryPanelModel::~SummaryPanelModel()
{
    *m_alive = false;
}

// Becomes the prompt of the tool that askQuestion() builds, one rule per line.
QString SummaryPanelModel::instructions()
{
    return QStringList{QStringLiteral("You answer questions about a summarized page."),
        QStringLiteral("Use the provided summary, transcript, source metadata, and conversation history as your "
                       "grounding context."),
        QStringLiteral("Answer adjacent source questions (for example title, channel/author, source URL) when those "
                       "fields are present in Source Metadata."),
        QStringLiteral("If information is missing, say it is unavailable in the provided context and do not invent "
                       "details."),
        QStringLiteral("You may include a short, clearly labeled inference only when it is strongly supported by the "
                       "provided context."),
        QStringLiteral("Be concise and factual. Use Markdown when helpful.")}
        .join(QLatin1Char('\n'));
}

std::optional<QString> SummaryPanelModel::formattedDuration(double seconds)
{
    // Beyond a hundred thousand hours a duration is no measurement of a source.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 360000000.0)
        return std::nullopt;
    // Rounds before choosing the format, so 3599.6 seconds becomes 3600 and reads "1:00:00", not
    // "60:00". The range check above also keeps the conversion to an integer defined. 65 gives
    // "1:05" and 3725 gives "1:02:05".
    const qint64 total = qint64(std::round(seconds));
    if (total < 3600)
        return QString::asprintf("%d:%02d", int((total % 3600) / 60), int(total % 60));
    return QString::asprintf("%lld:%02d:%02d", total / 3600, int((total % 3600) / 60), int(total % 60));
}

// A duration of zero, below zero or out of range leaves only the count. In an English locale, 754
// seconds and 1200 words give "12:34 • 1,200 words".
QString SummaryPanelModel::subtitleText(double duration, qint64 wordCount)
{
    const QString count = QLocale().toString(wordCount);
    const std::optional<QString> time = duration > 0 ? formattedDuration(duration) : std::nullopt;
    return (time ? *time + QStringLiteral(" \u2022 ") + count : count) + QStringLiteral(" words");
}

QString SummaryPanelModel::title() const
{
    return m_result ? m_result->title() : QString();
}

QString SummaryPanelModel::subtitleText() const
{
    return m_result ? subtitleText(m_result->duration(), m_result->transcriptWordCount()) : QString();
}

// Collects from the live result first and the stored transcript second, so the result's lines lead
// and equal ones from the transcript drop out. Empty when neither yields a line, which lets
// callers leave the section out.
QString SummaryPanelModel::sourceMetadataSection() const
{
    QStringList lines;
    if (m_result) {
        if (const QString title = m_result->title().trimmed(); !title.isEmpty())
            summaryPanelAppendLine(lines, QStringLiteral("Title: ") + title);
        if (const std::optional<QUrl> url = m_result->sourceURL()) {
            summaryPanelAppendLine(lines, QStringLiteral("Source URL: ") + url->toString());
            if (!url->host().isEmpty())
                summaryPanelAppendLine(lines, QStringLiteral("Source Domain: ") + url->host());
        }
    }
    if (const std::shared_ptr<Transcript> transcript = m_transcriptRecord) {
        if (const auto name = summaryPanelTrimmed(transcript->name()))
            summaryPanelAppendLine(lines, QStringLiteral("Title: ") + *name);
        if (const auto url = summaryPanelTrimmed(transcript->sourceURL())) {
            summaryPanelAppendLine(lines, QStringLiteral("Source URL: ") + *url);
            // The URL line is kept even when the text does not parse; only the domain line needs a
            // valid URL with a host.
            const QUrl parsed(*url);
            if (parsed.isValid() && !parsed.host().isEmpty())
                summaryPanelAppendLine(lines, QStringLiteral("Source Domain: ") + parsed.host());
        }
        if (const auto domain = summaryPanelTrimmed(transcript->sourceWebDomain()))
            summaryPanelAppendLine(lines, QStringLiteral("Source Domain: ") + *domain);
        if (const auto app = summaryPanelTrimmed(transcript->sourceAppName()))
            summaryPanelAppendLine(lines, QStringLiteral("Source App: ") + *app);
        if (const auto window = summaryPanelTrimmed(transcript->sourceWindowTitle()))
            summaryPanelAppendLine(lines, QStringLiteral("Source Window Title: ") + *window);
        for (const QString& line : TranscriptChatModel::sourceMetadataLines(transcript->contextSelectedText()))
            summaryPanelAppendLine(lines, line);
    }
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("Source Metadata:\n") + lines.join(QLatin1Char('\n'));
}

// Joins the sections with blank lines, the question last. A missing transcript is stated as
// unavailable, in line with the instructions to say when information is missing. History must not
// contain the question itself, or it would appear twice.
QString SummaryPanelModel::buildQuestionPrompt(
    const QString& question, const QList<SummarizerChatMessage>& history) const
{
    QStringList sections{QStringLiteral("Summary:\n") + (m_result ? m_result->summary() : QString())};
    sections.append(m_transcriptText ? QStringLiteral("Transcript:\n") + *m_transcriptText
                                     : QStringLiteral("Transcript: (unavailable)"));
    if (const QString metadata = sourceMetadataSection(); !metadata.isEmpty())
        sections.append(metadata);
    if (!history.isEmpty()) {
        QStringList entries;
        for (const SummarizerChatMessage& message : history)
            entries.append((message.role == SummarizerChatMessage::Role::user ? QStringLiteral("User")
                                                                              : QStringLiteral("Assistant"))
                + QStringLiteral(":\n") + message.text);
        sections.append(QStringLiteral("Conversation History:\n\n") + entries.join(QStringLiteral("\n\n")));
    }
    sections.append(QStringLiteral("Question:\n") + question);
    return sections.join(QStringLiteral("\n\n"));
}

// Carries the same material as buildQuestionPrompt() but in separate fields. A missing transcript
// is an empty text here, without the note that the prompt has.
TranscriptQuestionParts SummaryPanelModel::questionParts(
    const QString& question, const QList<SummarizerChatMessage>& history) const
{
    QStringList reference{QStringLiteral("Summary:\n") + (m_result ? m_result->summary() : QString())};
    if (const QString metadata = sourceMetadataSection(); !metadata.isEmpty())
        reference.append(metadata);
    TranscriptQuestionParts parts{.transcript = m_transcriptText.value_or(QString()),
        .reference = reference.join(QStringLiteral("\n\n")),
        .question = question.trimmed()};
    QList<TranscriptQuestionTurn> turns;
    for (const SummarizerChatMessage& message : history)
        turns.append({message.role == SummarizerChatMessage::Role::user, message.text});
    // Failed answers are recognized by their opening words, so this must be the same prefix that
    // askQuestion() gives to the answer stream.
    parts.history = answeredTurns(turns, summaryPanelFailurePrefix);
    return parts;
}

// The order matters: renderers are built from the loaded messages, and publishing reads the
// renderers.
void SummaryPanelModel::appear()
{
    loadPersistedConversation();
    updateSummaryRenderer();
    syncChatRenderers();
    publishMessages();
}

// Everything is reset first, so a missing result, an unknown transcript or a failed fetch leaves
// an empty chat and not the previous one.
void SummaryPanelModel::loadPersistedConversation()
{
    m_transcriptRecord.reset();
    m_transcriptText.reset();
    m_conversationSessionId.reset();
    m_chatMessages.clear();
    if (!m_result)
        return;
    try {
        const auto found = m_deps.context.fetch(
            store::FetchDescriptor<Transcript>{Transcript::idKey == m_result->transcriptId(), {}, 1});
        if (found.isEmpty())
            return;
        m_transcriptRecord = found.first();
    } catch (const Error&) {
        return;
    }
    // Set before the conversation is read, so questions can still use the transcript when loading
    // the conversation fails.
    m_transcriptText = m_transcriptRecord->text();
    try {
        if (const auto session = ConversationSessionPersistenceService::fetchSession(
                m_transcriptRecord->id(), ConversationSessionKind::transcriptAssistant, m_deps.context)) {
            m_conversationSessionId = session->id();
            for (const auto& message : session->sortedMessages()) {
                // The comparison below stops before the apostrophe, so a failure text matches with
                // a straight or a curly one.
                const bool isUser = message->role() == ConversationMessageRole::user;
                // An answer stored with an error that is not a failure text was cut off after some text.
                const bool interrupted = !isUser && message->errorMessage()
                    && !message->content().startsWith(QStringLiteral("Sorry, I couldn"));
                m_chatMessages.append(
                    {message->id(), isUser ? SummarizerChatMessage::Role::user : SummarizerChatMessage::Role::assistant,
                        message->content(), false, interrupted});
            }
        }
    } catch (const Error& error) {
        m_log.error(QStringLiteral("Failed to load persisted conversation session: %1").arg(error.errorDescription()));
        // Drops messages read before the error, so a conversation is shown whole or not at all.
        m_chatMessages.clear();
    }
}

// Returns true only when an answer was started. Blank text, a running answer or a question over
// the limit changes nothing in the chat.
bool SummaryPanelModel::sendQuestion()
{
    const QString question = m_questionText.trimmed();
    if (question.isEmpty() || m_isAsking)
        return false;
    // Measured after trimming. The typed text stays in the field so that it can be shortened, and
    // the message stays until a later question passes this check.
    if (question.size() > assistantQuestionLimit) {
        m_validationMessage = assistantQuestionLimitMessage();
        emit validationMessageChanged();
        return false;
    }
    if (!m_validationMessage.isEmpty()) {
        m_validationMessage.clear();
        emit validationMessageChanged();
    }
    // Taken before the new question is appended, because the prompt adds the question separately.
    QList<SummarizerChatMessage> history;
    for (const SummarizerChatMessage& message : m_chatMessages) {
        if (!message.isLoading)
            history.append(message);
    }
    setQuestionText(QString());
    // This id links the placeholder, its renderer and the streamed updates; with another id the
    // answer would appear as a new message.
    const QUuid placeholderId = QUuid::createUuid();
    m_chatMessages.append({QUuid::createUuid(), SummarizerChatMessage::Role::user, question, false});
    m_chatMessages.append({placeholderId, SummarizerChatMessage::Role::assistant, QString(), true});
    syncChatRenderers();
    publishMessages();
    // Must come before the start: a QCoro task runs at once up to its first suspension, and an
    // answer that finished there would have its setAsking(false) overwritten.
    setAsking(true);
    m_runningAnswer.emplace(askQuestion(question, history, placeholderId));
    return true;
}

// Hands the running answer to a caller that wants to wait for it. The member is emptied before
// waiting, so a second caller returns at once and a question sent meanwhile can store its own
// task.
QCoro::Task<void> SummaryPanelModel::takeRunningAnswer()
{
    if (m_runningAnswer) {
        QCoro::Task<void> task = std::move(*m_runningAnswer);
        m_runningAnswer.reset();
        co_await std::move(task);
    }
}

// The parameters are taken by value because the coroutine goes on after sendQuestion() has
// returned and its locals are gone.
QCoro::Task<void> SummaryPanelModel::askQuestion(
    QString question, QList<SummarizerChatMessage> history, QUuid placeholderId)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Without a session the question is still answered, only not stored. With one, the question is
    // stored before the answer begins and so remains if answering fails.
    const std::shared_ptr<ConversationSession> session = ensureConversationSession();
    if (session)
        persist(session, ConversationMessageRole::user, question, std::nullopt, std::nullopt, std::nullopt,
            QStringLiteral("Failed to persist user question: %1"));

    // Read once per question: the provider stored with the answer is the one configured at the
    // start, even if the setting changes during streaming.
    const std::optional<ModelConfig> config = m_deps.settings.value(SettingsKeys::summarizerLLMModelConfig);
    ToolDefinition::Arguments arguments;
    arguments.name = QStringLiteral("Summarizer Q&A");
    arguments.prompt = instructions();
    arguments.toolType = ToolTypeCase::prompt;
    arguments.modelConfig = config;
    arguments.isEnabled = true;
    arguments.order = 0;
    arguments.scope = ToolScope::transcription;
    arguments.isWritingToolEligible = true;
    const std::shared_ptr<ToolDefinition> tool = ToolDefinition::make(arguments);
    tool->setTranscriptQuestion(questionParts(question, history));

    // The callback may be called after the panel is gone, so it goes through a guarded pointer and
    // does not capture this.
    QPointer<SummaryPanelModel> self(this);
    QCoro::Task<StreamedAssistantAnswer> answering
        = streamAssistantAnswer(m_deps.routing, buildQuestionPrompt(question, history), tool, summaryPanelFailurePrefix,
            [self, placeholderId](const QString& text) {
                if (!self)
                    return;
                self->upsertChatMessage({placeholderId, SummarizerChatMessage::Role::assistant, text, false});
                self->updateChatRenderer(placeholderId, text, false);
                self->publishMessages();
            });
    // The panel can be destroyed during this wait. Until the flag is checked no member may be
    // used; the flag itself is a local copy and stays valid.
    const StreamedAssistantAnswer answer = co_await std::move(answering);
    if (!*alive)
        co_return;
    // Replaces the streamed text with the final one and records whether the answer was cut off.
    upsertChatMessage({placeholderId, SummarizerChatMessage::Role::assistant, answer.text, false,
        answer.outcome == StreamedAssistantAnswer::Outcome::interrupted});
    updateChatRenderer(placeholderId, answer.text, true);
    publishMessages();
    // The error message is stored beside the text; from the two, loadPersistedConversation() works
    // out again whether the answer was interrupted.
    if (session)
        persist(session, ConversationMessageRole::assistant, answer.text, answer.modelId,
            config ? std::optional<QString>(config->providerId) : std::nullopt, answer.errorMessage,
            QStringLiteral("Failed to persist assistant response: %1"));
    // Comes last, so whoever reacts to the signal finds the finished answer already published.
    setAsking(false);
}

// Tries the remembered session, then the transcript's stored one, and only then makes a new one.
// Null means that this exchange is not stored.
std::shared_ptr<ConversationSession> SummaryPanelModel::ensureConversationSession()
{
    if (!m_result)
        return nullptr;
    // A remembered session that is no longer found, or a failed fetch, is no error here: the
    // search goes on by transcript.
    if (m_conversationSessionId) {
        try {
            for (const auto& session : m_deps.context.fetch<ConversationSession>()) {
                if (session->id() == *m_conversationSessionId)
                    return session;
            }
        } catch (const Error&) {
        }
    }
    std::shared_ptr<Transcript> transcript;
    try {
        const auto found = m_deps.context.fetch(
            store::FetchDescriptor<Transcript>{Transcript::idKey == m_result->transcriptId(), {}, 1});
        if (found.isEmpty())
            return nullptr;
        transcript = found.first();
    } catch (const Error&) {
        return nullptr;
    }
    try {
        auto session = ConversationSessionPersistenceService::fetchSession(
            transcript->id(), ConversationSessionKind::transcriptAssistant, m_deps.context);
        // Looking before creating keeps the panel in the conversation that the transcript already
        // has.
        if (!session) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            session = ConversationSession::make(
                ConversationSessionKind::transcriptAssistant, transcript->name(), transcript, now, now);
            m_deps.context.insert(session);
            if (!m_deps.saver.save({session, transcript})) {
                m_log.error(QStringLiteral("Failed to create/fetch conversation session: %1")
                                .arg(QStringLiteral("the store refused the change")));
                return nullptr;
            }
        }
        // Remembered only once the session was found or saved, never after a refused save.
        m_conversationSessionId = session->id();
        return session;
    } catch (const Error& error) {
        m_log.error(QStringLiteral("Failed to create/fetch conversation session: %1").arg(error.errorDescription()));
        return nullptr;
    }
}

// Adds the panel's context, saver and log to the shared append function. Callers pass a failure
// text with a %1 placeholder.
void SummaryPanelModel::persist(const std::shared_ptr<ConversationSession>& session, ConversationMessageRole role,
    const QString& content, const std::optional<QString>& modelId, const std::optional<QString>& providerId,
    const std::optional<QString>& errorMessage, const QString& failureLog)
{
    appendConversationMessage(
        m_deps.context, m_deps.saver, m_log, session, role, content, modelId, providerId, errorMessage, failureLog);
}

void SummaryPanelModel::upsertChatMessage(const SummarizerChatMessage& message)
{
    for (SummarizerChatMessage& existing : m_chatMessages) {
        if (existing.id == message.id) {
            existing = message;
            return;
        }
    }
    // Reached when the id is not in the list, as when appear() reloads the chat during an answer:
    // the placeholder is gone and the next streamed text adds the message again.
    m_chatMessages.append(message);
}

// An unknown id starts from a default renderer. The renderer is updated as a copy, so it has to be
// inserted again or the progress would be lost.
void SummaryPanelModel::updateChatRenderer(const QUuid& id, const QString& text, bool isFinal)
{
    StreamingMarkdownRenderer renderer = m_chatRenderers.value(id);
    renderer.update(text, isFinal);
    m_chatRenderers.insert(id, renderer);
}

void SummaryPanelModel::syncChatRenderers()
{
    QSet<QUuid> ids;
    for (const SummarizerChatMessage& message : m_chatMessages)
        ids.insert(message.id);
    // Erasing invalidates the iterator, so the loop continues from the one that erase() returns
    // and advances by itself only when the entry stays.
    for (auto it = m_chatRenderers.begin(); it != m_chatRenderers.end();) {
        if (ids.contains(it.key()))
            ++it;
        else
            it = m_chatRenderers.erase(it);
    }
    for (const SummarizerChatMessage& message : m_chatMessages) {
        if (message.role != SummarizerChatMessage::Role::assistant)
            continue;
        // A settled message without a renderer, such as one loaded from the store, is rendered as
        // final in one go, while a loading placeholder starts as unfinished.
        const bool isFinal = !message.isLoading && !m_chatRenderers.contains(message.id);
        updateChatRenderer(message.id, message.text, isFinal);
    }
}

// Rebuilds the whole list each time. Messages without a renderer, the user's own, are passed with
// their plain text and no stable part.
void SummaryPanelModel::publishMessages()
{
    QList<AIChatMessage> display;
    for (const SummarizerChatMessage& message : m_chatMessages) {
        const AIChatRole role
            = message.role == SummarizerChatMessage::Role::user ? AIChatRole::user : AIChatRole::assistant;
        const auto renderer = m_chatRenderers.constFind(message.id);
        QString text = message.text;
        std::optional<QString> stable;
        QString tail;
        bool spacing = false;
        if (renderer != m_chatRenderers.constEnd()) {
            stable = renderer->stableMarkdown;
            tail = renderer->unstableTail;
            spacing = renderer->needsParagraphSpacing;
        }
        // The note is added for display only, so stored messages and prompts stay free of it. The
        // tail is folded into the stable part to keep the note last: stable "A", tail " b" becomes
        // "A b" plus the note, with an empty tail.
        if (message.interrupted) {
            const QString note = QStringLiteral("\n\n") + answerInterruptedNote();
            text += note;
            stable = stable.value_or(message.text) + tail + note;
            tail.clear();
        }
        display.append(AIChatMessage::make(message.id, role, text, message.isLoading, stable, tail, spacing));
    }
    m_messageList.setMessages(display);
}

// Title and subtitle notify through the same signal, so it is sent even without a result; the
// renderer then keeps its last text.
void SummaryPanelModel::updateSummaryRenderer()
{
    if (m_result)
        m_summaryRenderer.update(m_result->summary(), m_result->isSummaryFinal());
    emit summaryChanged();
}

void SummaryPanelModel::setAsking(bool asking)
{
    if (m_isAsking == asking)
        return;
    m_isAsking = asking;
    emit isAskingChanged();
}

void SummaryPanelModel::setQuestionText(const QString& text)
{
    // Ends the round trip of a two-way binding that writes back the value it was just given.
    if (m_questionText == text)
        return;
    m_questionText = text;
    emit questionTextChanged();
}

void SummaryPanelModel::setShowSettings(bool show)
{
    if (m_showSettings == show)
        return;
    m_showSettings = show;
    emit showSettingsChanged();
}

void SummaryPanelModel::setFontSizeSelection(const QString& selection)
{
    // Any other selection counts as regular.
    const bool increased = selection == u"increased";
    if (m_increasedFont == increased)
        return;
    m_increasedFont = increased;
    emit fontSizeChanged();
}

// Read from the settings at each call; the panel keeps no copy of it.
QString SummaryPanelModel::summaryLength() const
{
    return m_deps.settings.value(SettingsKeys::summarizerSummaryLength).rawValue();
}

void SummaryPanelModel::setSummaryLength(const QString& length)
{
    const std::optional<SummarizerSummaryLength> value = SummarizerSummaryLength::fromRawValue(length);
    // Ignores a text that names no known length, so the stored setting stays valid, and skips the
    // write when nothing would change.
    if (!value || length == summaryLength())
        return;
    m_deps.settings.setValue(SettingsKeys::summarizerSummaryLength, *value);
    emit summaryLengthChanged();
}

void SummaryPanelModel::close()
{
    // Closing is left to the owner's callback, which does nothing unless one was supplied.
    m_deps.onClose();
}

} // namespace orvix
