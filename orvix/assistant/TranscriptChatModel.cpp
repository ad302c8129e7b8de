/*
 * Runs a chat about one transcript, from typed question to stored answer. Showing a transcript
 * loads its conversation; sending a question adds it and a loading placeholder to the message
 * list, then starts a coroutine that stores the question, streams the answer into the placeholder
 * and stores the result. The generation counter ties that coroutine to the load it began in: after
 * another load it still writes to its own session but leaves the display alone. Each change to the
 * messages goes through publishMessages, which rebuilds the list the view reads.
 */
#include "assistant/TranscriptChatModel.h"

#include "Error.h"
#include "assistant/AssistantChatWorkspaceModel.h"
#include "assistant/ConversationSessionPersistenceService.h"
#include "library/RecordSaver.h"
#include "providers/AIModelList.h"
#include "recorder/LiveConversationAssistant.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "tools/TranscriptQuestionTurns.h"
#include "transcripts/Transcript.h"

#include <QPointer>
#include <QUrl>

namespace orvix {

namespace {

// Marks an answer that failed outright. It is handed to streamAssistantAnswer, and both
// loadConversation and questionParts test stored text against it, so after a change of wording,
// older stored failures that carry an error message would load as interrupted answers.
const QString transcriptChatFailurePrefix = QStringLiteral("Sorry, I couldn't answer that. ");

// The interruption note is added to the displayed copy only. The text in m_chatMessages stays
// without it, so the note never reaches a later prompt as part of the history.
AIChatMessage transcriptChatDisplayMessage(const TranscriptChatMessage& message)
{
    QString text = message.text;
    if (message.interrupted)
        text += QStringLiteral("\n\n") + answerInterruptedNote();
    return AIChatMessage::make(message.id, message.role, text, message.isLoading);
}

// Folds missing and whitespace-only values into nullopt, so callers need one test before writing a
// labelled line: "  Weekly " becomes "Weekly", "   " becomes nullopt.
std::optional<QString> transcriptChatTrimmed(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

TranscriptChatModel::TranscriptChatModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

// A suspended ask() holds its own reference to this flag, so it can still read it once the model
// is gone and stop before touching a member.
TranscriptChatModel::~TranscriptChatModel()
{
    *m_alive = false;
}

// Becomes the prompt of the tool that ask() builds. The words "Source Metadata" refer to the
// heading that sourceMetadataSection writes, so the two have to change together.
QString TranscriptChatModel::instructions()
{
    return QStringList{QStringLiteral("You are an assistant for transcript review."),
        QStringLiteral("Use the provided transcript, source metadata, and conversation history as your grounding "
                       "context."),
        QStringLiteral("Answer adjacent source questions (for example title, channel/author, source URL) when those "
                       "fields are present in Source Metadata."),
        QStringLiteral("If information is missing, say it is unavailable in the provided context and do not invent "
                       "details."),
        QStringLiteral("You may include a short, clearly labeled inference only when it is strongly supported by the "
                       "provided context."),
        QStringLiteral("Be concise and factual. Use Markdown formatting when it improves readability.")}
        .join(QLatin1Char('\n'));
}

// The colon is part of each prefix, so a captured line such as "Titles we discussed" is not taken
// for metadata.
const QStringList& TranscriptChatModel::sourceMetadataLinePrefixes()
{
    static const QStringList prefixes{QStringLiteral("Title:"), QStringLiteral("Video Title:"),
        QStringLiteral("Video:"), QStringLiteral("Channel:"), QStringLiteral("Author:"), QStringLiteral("Uploader:"),
        QStringLiteral("Source URL:"), QStringLiteral("Source:"), QStringLiteral("Published:"),
        QStringLiteral("Description:")};
    return prefixes;
}

// Picks the labelled lines out of free captured text. A label counts only at the start of a
// trimmed line, in either case: "  channel: Garden Talk" is kept as "channel: Garden Talk", while
// "See Title: Notes" is dropped. Missing or blank text gives an empty list.
QStringList TranscriptChatModel::sourceMetadataLines(const std::optional<QString>& capturedText)
{
    QStringList lines;
    if (!capturedText || capturedText->trimmed().isEmpty())
        return lines;
    for (const QString& raw : capturedText->trimmed().split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        for (const QString& prefix : sourceMetadataLinePrefixes()) {
            if (line.startsWith(prefix, Qt::CaseInsensitive)) {
                lines.append(line);
                break;
            }
        }
    }
    return lines;
}

QString TranscriptChatModel::sourceMetadataSection(const Transcript& transcript)
{
    QStringList lines;
    // Drops blank and repeated lines. The comparison is exact and the transcript's own fields come
    // first, so a captured "Title: Notes" disappears behind the same line built from the name,
    // while "title: Notes" stays as a second line.
    const auto add = [&lines](const QString& candidate) {
        const QString line = candidate.trimmed();
        if (!line.isEmpty() && !lines.contains(line))
            lines.append(line);
    };
    if (const auto name = transcriptChatTrimmed(transcript.name()))
        add(QStringLiteral("Title: ") + *name);
    QString urlDomainLine;
    if (const auto url = transcriptChatTrimmed(transcript.sourceURL())) {
        add(QStringLiteral("Source URL: ") + *url);
        const QUrl parsed(*url);
        // Text without a scheme, such as "example.com/page", parses as a relative URL with an
        // empty host, so it gives a Source URL line but no domain line.
        if (parsed.isValid() && !parsed.host().isEmpty()) {
            urlDomainLine = QStringLiteral("Source Domain: ") + parsed.host();
            add(urlDomainLine);
        }
    }
    if (const auto domain = transcriptChatTrimmed(transcript.sourceWebDomain())) {
        const QString line = QStringLiteral("Source Domain: ") + *domain;
        if (line != urlDomainLine)
            add(line);
    }
    if (const auto app = transcriptChatTrimmed(transcript.sourceAppName()))
        add(QStringLiteral("Source App: ") + *app);
    if (const auto window = transcriptChatTrimmed(transcript.sourceWindowTitle()))
        add(QStringLiteral("Source Window Title: ") + *window);
    for (const QString& line : sourceMetadataLines(transcript.contextSelectedText()))
        add(line);
    // An empty result tells buildPrompt to leave the whole block out, heading included.
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("Source Metadata:\n") + lines.join(QLatin1Char('\n'));
}

// Builds the single-text form of the question, with blocks parted by blank lines and the question
// last. The transcript block is present even when its text is empty; the enhanced text, metadata
// and history appear only when there is something in them. The history is used as given, failed
// answers included, unlike in questionParts.
QString TranscriptChatModel::buildPrompt(
    const Transcript& transcript, const QString& question, const QList<TranscriptChatMessage>& history)
{
    QStringList blocks{QStringLiteral("Original Transcript:\n") + transcript.text()};
    if (const auto enhanced = transcriptChatTrimmed(transcript.processedText()))
        blocks.append(QStringLiteral("Enhanced Transcript:\n") + *enhanced);
    if (const QString metadata = sourceMetadataSection(transcript); !metadata.isEmpty())
        blocks.append(metadata);
    if (!history.isEmpty()) {
        QStringList turns;
        // A question "Who spoke?" answered "Ana." becomes "User:\nWho spoke?\n\nAssistant:\nAna.".
        for (const TranscriptChatMessage& message : history)
            turns.append((message.role == AIChatRole::user ? QStringLiteral("User") : QStringLiteral("Assistant"))
                + QStringLiteral(":\n") + message.text);
        blocks.append(QStringLiteral("Conversation History:\n\n") + turns.join(QStringLiteral("\n\n")));
    }
    blocks.append(QStringLiteral("Question:\n") + question.trimmed());
    return blocks.join(QStringLiteral("\n\n"));
}

TranscriptQuestionParts TranscriptChatModel::questionParts(
    const Transcript& transcript, const QString& question, const QList<TranscriptChatMessage>& history)
{
    // The enhanced text is left out: it is the transcript again, or a meeting's notes, which a small model took for
    // the form of its answer (it wrote their time and speaker lines back).
    TranscriptQuestionParts parts{.transcript = transcript.text(),
        .reference = sourceMetadataSection(transcript),
        .question = question.trimmed()};
    QList<TranscriptQuestionTurn> turns;
    for (const TranscriptChatMessage& message : history)
        turns.append({message.role == AIChatRole::user, message.text});
    parts.history = answeredTurns(turns, transcriptChatFailurePrefix);
    return parts;
}

QString TranscriptChatModel::transcriptIdText() const
{
    return m_transcript ? m_transcript->id().toString(QUuid::WithoutBraces) : QString();
}

// Showing the transcript that is already shown does nothing, so its conversation and typed
// question survive. An id that is malformed, unknown or fails to load ends in setTranscript with
// null, which empties the chat.
void TranscriptChatModel::setTranscriptIdText(const QString& id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (m_transcript && m_transcript->id() == uuid)
        return;
    std::shared_ptr<Transcript> found;
    if (!uuid.isNull()) {
        try {
            const auto matches
                = m_deps.context.fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == uuid, {}, 1});
            if (!matches.isEmpty())
                found = matches.first();
        } catch (const Error& error) {
            m_log.error(
                QStringLiteral("Failed to load transcript chat conversation: %1").arg(error.errorDescription()));
        }
    }
    setTranscript(found);
}

// The transcript has to be replaced before loadConversation runs, because that reads the
// conversation of m_transcript.
void TranscriptChatModel::setTranscript(std::shared_ptr<Transcript> transcript)
{
    m_transcript = std::move(transcript);
    emit transcriptChanged();
    loadConversation();
}

void TranscriptChatModel::loadConversation()
{
    // Raised before anything is cleared, so an answer still streaming from the previous load can
    // neither add its text to the new list nor switch off the asking state of a newer question.
    ++m_generation;
    setQuestionText(QString());
    setAsking(false);
    m_conversationSessionId.reset();
    m_chatMessages.clear();
    if (m_transcript) {
        try {
            if (const auto session = ConversationSessionPersistenceService::fetchSession(
                    m_transcript->id(), ConversationSessionKind::transcriptAssistant, m_deps.context)) {
                m_conversationSessionId = session->id();
                for (const auto& message : session->sortedMessages()) {
                    const bool isUser = message->role() == ConversationMessageRole::user;
                    // The interrupted state is derived from the stored message: an assistant
                    // message with an error message is a cut-off answer unless its text begins
                    // with the failure prefix, in which case it failed as a whole.
                    const bool interrupted = !isUser && message->errorMessage()
                        && !message->content().startsWith(transcriptChatFailurePrefix);
                    m_chatMessages.append({message->id(), isUser ? AIChatRole::user : AIChatRole::assistant,
                        message->content(), false, interrupted});
                }
            }
        } catch (const Error& error) {
            m_log.error(
                QStringLiteral("Failed to load transcript chat conversation: %1").arg(error.errorDescription()));
            m_chatMessages.clear();
        }
    }
    publishMessages();
}

// Blank text, a running question or no transcript returns false and leaves the validation message
// as it was. Text over the limit also stays in the composer, so it can be shortened; the length is
// counted after trimming, in UTF-16 units, and exactly the limit is accepted.
bool TranscriptChatModel::sendQuestion()
{
    const QString question = m_questionText.trimmed();
    if (question.isEmpty() || m_isAsking || !m_transcript)
        return false;
    if (question.size() > assistantQuestionLimit) {
        m_validationMessage = assistantQuestionLimitMessage();
        emit validationMessageChanged();
        return false;
    }
    if (!m_validationMessage.isEmpty()) {
        m_validationMessage.clear();
        emit validationMessageChanged();
    }
    setQuestionText(QString());
    // Copied before the new question is appended; otherwise the prompt would hold that question
    // twice, in the history and at the end.
    QList<TranscriptChatMessage> history;
    for (const TranscriptChatMessage& message : m_chatMessages) {
        if (!message.isLoading)
            history.append(message);
    }
    const QUuid placeholderId = QUuid::createUuid();
    m_chatMessages.append({QUuid::createUuid(), AIChatRole::user, question, false});
    m_chatMessages.append({placeholderId, AIChatRole::assistant, QString(), true});
    publishMessages();
    setAsking(true);
    // A QCoro task starts at once, so ask() runs up to its first suspension inside this call. The
    // messages and the asking state must therefore be in place beforehand.
    m_runningAnswer.emplace(ask(question, history, placeholderId));
    return true;
}

// The task is moved out and the member cleared before waiting, so a question sent meanwhile can
// store its own task, and a second caller returns at once. No member is touched after the wait.
QCoro::Task<void> TranscriptChatModel::takeRunningAnswer()
{
    if (m_runningAnswer) {
        QCoro::Task<void> task = std::move(*m_runningAnswer);
        m_runningAnswer.reset();
        co_await std::move(task);
    }
}

// Calling an empty std::function throws, so a missing model source counts as an empty list.
ModelConfig TranscriptChatModel::resolvedModel() const
{
    return AIChatModelPreferenceResolver::resolve(m_deps.settings.value(SettingsKeys::aiChatLLMModelConfig),
        sortedByAccessType(m_deps.languageModels ? m_deps.languageModels() : QList<AIModel>{}));
}

// The parameters are taken by value because the coroutine outlives the locals of sendQuestion. It
// relies on sendQuestion having refused a null transcript, since it dereferences it.
QCoro::Task<void> TranscriptChatModel::ask(QString question, QList<TranscriptChatMessage> history, QUuid placeholderId)
{
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = m_generation;
    // The transcript and conversation this answer belongs to, whatever shows when it arrives.
    const std::shared_ptr<Transcript> transcript = m_transcript;
    // A null session does not stop the question: it is answered and shown, but neither message is
    // stored.
    const std::shared_ptr<ConversationSession> session = fetchOrCreateSession(transcript);
    if (session)
        writeMessage(session, ConversationMessageRole::user, question, std::nullopt, std::nullopt, std::nullopt,
            QStringLiteral("Failed to persist transcript chat question: %1"));

    ToolDefinition::Arguments arguments;
    arguments.name = QStringLiteral("Transcript Assistant");
    arguments.prompt = instructions();
    arguments.toolType = ToolTypeCase::prompt;
    arguments.modelConfig = resolvedModel();
    arguments.isEnabled = true;
    arguments.order = 0;
    arguments.scope = ToolScope::transcription;
    arguments.isWritingToolEligible = true;
    const std::shared_ptr<ToolDefinition> tool = ToolDefinition::make(arguments);
    // The question travels in two forms, as parts on the tool and as one text in the prompt.
    tool->setTranscriptQuestion(questionParts(*transcript, question, history));
    const QString prompt = buildPrompt(*transcript, question, history);

    QPointer<TranscriptChatModel> self(this);
    // The callback checks the QPointer as well as the generation, because text may arrive after
    // the model is destroyed. The first piece replaces the placeholder and ends its loading state.
    QCoro::Task<StreamedAssistantAnswer> answering = streamAssistantAnswer(m_deps.routing, prompt, tool,
        transcriptChatFailurePrefix, [self, generation, placeholderId](const QString& text) {
            if (self && self->m_generation == generation)
                self->upsertMessage({placeholderId, AIChatRole::assistant, text, false});
        });
    const StreamedAssistantAnswer answer = co_await std::move(answering);
    // Has to come before any use of a member, as the model may have been destroyed during the
    // wait.
    if (!*alive)
        co_return;
    const bool interrupted = answer.outcome == StreamedAssistantAnswer::Outcome::interrupted;
    if (m_generation == generation)
        upsertMessage({placeholderId, AIChatRole::assistant, answer.text, false, interrupted});
    const ModelConfig config = resolvedModel();
    // Not bound to the generation: the answer is stored in its own session even when another
    // transcript is showing.
    if (session)
        writeMessage(session, ConversationMessageRole::assistant, answer.text, answer.modelId, config.providerId,
            answer.errorMessage, QStringLiteral("Failed to persist transcript chat response: %1"));
    if (m_generation == generation)
        setAsking(false);
}

// Returns null when the store fails or refuses the new session, and the reason is logged. The
// remembered id is used and updated only while the transcript is the one shown, compared by
// pointer; otherwise the session is looked up by the transcript's id.
std::shared_ptr<ConversationSession> TranscriptChatModel::fetchOrCreateSession(
    const std::shared_ptr<Transcript>& transcript)
{
    if (!transcript)
        return nullptr;
    try {
        if (m_conversationSessionId && transcript == m_transcript) {
            for (const auto& session : m_deps.context.fetch<ConversationSession>()) {
                if (session->id() == *m_conversationSessionId)
                    return session;
            }
        }
        auto session = ConversationSessionPersistenceService::fetchSession(
            transcript->id(), ConversationSessionKind::transcriptAssistant, m_deps.context);
        if (!session) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            session = ConversationSession::make(
                ConversationSessionKind::transcriptAssistant, transcript->name(), transcript, now, now);
            m_deps.context.insert(session);
            if (!m_deps.saver.save({session, transcript})) {
                m_log.error(QStringLiteral("Failed to fetch/create transcript chat session: %1")
                                .arg(QStringLiteral("the store refused the change")));
                return nullptr;
            }
        }
        if (transcript == m_transcript)
            m_conversationSessionId = session->id();
        return session;
    } catch (const Error& error) {
        m_log.error(QStringLiteral("Failed to fetch/create transcript chat session: %1").arg(error.errorDescription()));
        return nullptr;
    }
}

void TranscriptChatModel::writeMessage(const std::shared_ptr<ConversationSession>& session,
    ConversationMessageRole role, const QString& content, const std::optional<QString>& modelId,
    const std::optional<QString>& providerId, const std::optional<QString>& errorMessage, const QString& failureLog)
{
    appendConversationMessage(
        m_deps.context, m_deps.saver, m_log, session, role, content, modelId, providerId, errorMessage, failureLog);
}

// Replaces the message with the same id in place, so the streamed answer keeps its position below
// its question. An unknown id is appended.
void TranscriptChatModel::upsertMessage(const TranscriptChatMessage& message)
{
    for (TranscriptChatMessage& existing : m_chatMessages) {
        if (existing.id == message.id) {
            existing = message;
            publishMessages();
            return;
        }
    }
    m_chatMessages.append(message);
    publishMessages();
}

void TranscriptChatModel::publishMessages()
{
    QList<AIChatMessage> display;
    display.reserve(m_chatMessages.size());
    for (const TranscriptChatMessage& message : m_chatMessages)
        display.append(transcriptChatDisplayMessage(message));
    m_messageList.setMessages(display);
}

void TranscriptChatModel::setAsking(bool asking)
{
    if (m_isAsking == asking)
        return;
    m_isAsking = asking;
    emit isAskingChanged();
}

void TranscriptChatModel::setQuestionText(const QString& text)
{
    if (m_questionText == text)
        return;
    m_questionText = text;
    emit questionTextChanged();
}

} // namespace orvix
