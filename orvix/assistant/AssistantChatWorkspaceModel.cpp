/*
 * Keeps the list of general assistant threads, the selected thread with its messages, and the
 * course of one question from the text field to its stored answer. A new chat is just a draft
 * scope until its first question, when ask creates the session. askIn then shows the question with
 * a placeholder answer, stores the question, runs the tool agent, stores the outcome and reloads
 * the list. Sessions and messages come from the store, while activity states live in memory, keyed
 * by message id. Code that resumes after an await must check m_alive before it touches a member.
 */
#include "assistant/AssistantChatWorkspaceModel.h"

#include "Error.h"
#include "assistant/AssistantAnswerStream.h"
#include "library/RecordSaver.h"
#include "providers/AIModelList.h"
#include "recorder/LiveConversationAssistant.h"
#include "routing/LLMRoutingRecords.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

namespace orvix {

namespace {

// A thread without messages has no last message time, so its update time places it in the list.
QDateTime workspaceLastActivity(const ConversationSession& session)
{
    return session.lastMessageAt().value_or(session.updatedAt());
}

AIChatMessage workspaceDisplayMessage(const AssistantChatMessage& message)
{
    return AIChatMessage::make(message.id,
        message.role == AssistantChatMessage::Role::user ? AIChatRole::user : AIChatRole::assistant, message.text,
        message.isLoading);
}

QString workspaceIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

QString assistantQuestionLimitMessage()
{
    return QStringLiteral("Questions are limited to 8,000 characters.");
}

// The state shown from the moment a question is asked until the agent's first progress update
// replaces it.
AssistantChatActivityState AssistantChatActivityState::thinking()
{
    return {QStringLiteral("Thinking through your question"), QStringLiteral("Working out what to look up first."),
        true, {}};
}

AssistantChatActivityState AssistantChatActivityState::from(const AssistantChatToolProgressUpdate& update)
{
    AssistantChatActivityState state{update.title, update.subtitle, update.isLoading, {}};
    for (const AssistantChatToolProgressItem& item : update.items)
        state.activities.append({item.id, item.title, item.detail, item.status});
    return state;
}

// Returns a copy with the item titles put in the past tense, so "Searching notes" becomes
// "Searched notes". The match is case-sensitive and covers the three verbs below; other titles
// stay as they are. Items end as completed whatever their status was, and the state's own title
// and subtitle are kept.
AssistantChatActivityState AssistantChatActivityState::completed() const
{
    AssistantChatActivityState state = *this;
    state.isLoading = false;
    for (AssistantChatActivityItem& item : state.activities) {
        item.title.replace(QLatin1String("Checking"), QLatin1String("Checked"));
        item.title.replace(QLatin1String("Searching"), QLatin1String("Searched"));
        item.title.replace(QLatin1String("Reading"), QLatin1String("Read"));
        item.status = AssistantChatToolProgressStatus::completed;
    }
    return state;
}

AssistantChatActivityState AssistantChatActivityState::failed() const
{
    AssistantChatActivityState state = *this;
    state.isLoading = false;
    // A failed item means the current title already belongs to a run with a reported failure, so
    // it is kept. The general title is used when no item shows one. A subtitle is filled in where
    // there is none, and the items keep their statuses.
    const bool anyFailed = std::any_of(activities.begin(), activities.end(),
        [](const AssistantChatActivityItem& item) { return item.status == AssistantChatToolProgressStatus::failed; });
    if (!anyFailed)
        state.title = QStringLiteral("Ran into a problem while checking your data");
    if (!state.subtitle)
        state.subtitle = QStringLiteral("The assistant could not finish one of the lookup steps.");
    return state;
}

QString assistantChatTitleFromQuestion(const QString& question)
{
    // Splitting on runs of whitespace also turns line breaks and tabs into single spaces in the
    // title.
    const QStringList words = question.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const QString whole = words.join(QLatin1Char(' '));
    QString title = words.mid(0, 8).join(QLatin1Char(' '));
    // The title is a prefix of the whole text, so a shorter length means words were dropped. A
    // ten-word question gives its first eight words and "...", an eight-word one is kept without
    // dots.
    if (title.size() < whole.size())
        title += QStringLiteral("...");
    return title.isEmpty() ? QStringLiteral("New Chat") : title;
}

QList<AssistantChatCitation> uniqueAssistantChatCitations(const QList<AssistantChatCitation>& citations, int limit)
{
    QList<AssistantChatCitation> kept;
    // The limit is tested after an append in the loop, so a limit of zero would still let one
    // citation through without this return.
    if (limit <= 0)
        return kept;
    // A citation has to pass two tests: its transcript is new, and its key is new. The first
    // citation of a transcript wins and later ones are dropped.
    QSet<QUuid> seenTranscripts;
    QSet<QString> seenKeys;
    for (const AssistantChatCitation& citation : citations) {
        if (seenTranscripts.contains(citation.transcriptId))
            continue;
        seenTranscripts.insert(citation.transcriptId);
        const QString key = AssistantChatStoredMessages::citationKey(citation);
        if (seenKeys.contains(key))
            continue;
        seenKeys.insert(key);
        AssistantChatCitation copy = citation;
        // Source numbers are given anew from 1 without gaps. Citations of transcripts A, A and B,
        // with different keys for A and B, come out as source 1 for A and source 2 for B.
        copy.sourceId = kept.size() + 1;
        kept.append(copy);
        if (kept.size() >= limit)
            break;
    }
    return kept;
}

AssistantChatWorkspaceModel::AssistantChatWorkspaceModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

// askIn holds its own reference to this flag, so after an await it can still read it and learn
// that the model is gone.
AssistantChatWorkspaceModel::~AssistantChatWorkspaceModel()
{
    *m_alive = false;
}

QList<AssistantChatModeChoice> AssistantChatWorkspaceModel::modes() const
{
    return m_deps.transcriptionModes ? m_deps.transcriptionModes() : QList<AssistantChatModeChoice>{};
}

QList<MeetingTypeDefinition> AssistantChatWorkspaceModel::availableMeetingTypes() const
{
    return AssistantChatScopeChoices::availableMeetingTypes(m_deps.settings.value(SettingsKeys::meetingTypes));
}

// A thread whose metadata is missing or cannot be decoded is treated as unpinned and scoped to all
// transcripts, so it still appears in the list and can be opened.
AssistantChatSessionMetadata AssistantChatWorkspaceModel::sessionMetadata(const ConversationSession& session) const
{
    if (const std::optional<QByteArray> json = session.metadataJson()) {
        try {
            return decodeJson<AssistantChatSessionMetadata>(*json);
        } catch (const Error&) {
        }
    }
    return {AssistantChatSessionMetadata::currentVersion, AssistantChatScope::allTranscripts(), false};
}

QString AssistantChatWorkspaceModel::displayTitle(const ConversationSession& session)
{
    const QString title = session.title().value_or(QString()).trimmed();
    return title.isEmpty() ? QStringLiteral("New Chat") : title;
}

// Null when nothing is selected, and also when the selected id is not in m_sessions, so callers
// must handle null even while an id is set.
std::shared_ptr<ConversationSession> AssistantChatWorkspaceModel::selectedSession() const
{
    if (!m_selectedSessionId)
        return nullptr;
    for (const auto& session : m_sessions) {
        if (session->id() == *m_selectedSessionId)
            return session;
    }
    return nullptr;
}

// The selected thread's stored scope comes first, then the draft's, then the one the workspace was
// launched with.
AssistantChatScope AssistantChatWorkspaceModel::currentScope() const
{
    if (const auto session = selectedSession())
        return sessionMetadata(*session).scope;
    return m_draftScope.value_or(m_launchScope);
}

// The failure log needs a "%1", which takes the reason.
bool AssistantChatWorkspaceModel::save(
    const QList<std::shared_ptr<store::PersistentModel>>& records, const QString& failureLog)
{
    if (m_deps.saver.save(records))
        return true;
    m_log.error(failureLog.arg(QStringLiteral("the store refused the change")));
    return false;
}

void AssistantChatWorkspaceModel::handleLaunch(
    const AssistantChatScope& scope, const std::optional<QString>& initialQuestion)
{
    m_launchScope = scope;
    reloadSessions(std::nullopt);
    // The order matters here. The reload may select a thread, which starting the new chat undoes,
    // and starting a chat clears the question text, so the initial question can be set after it
    // and not before.
    startNewChat(scope);
    if (initialQuestion && !initialQuestion->isEmpty()) {
        setQuestionText(*initialQuestion);
        submitQuestion();
    }
}

void AssistantChatWorkspaceModel::reloadSessions(const std::optional<QUuid>& preferredSessionId)
{
    QList<std::shared_ptr<ConversationSession>> general;
    try {
        for (auto& session : m_deps.context.fetch<ConversationSession>()) {
            if (session->kind() == ConversationSessionKind::generalAssistant)
                general.append(session);
        }
    } catch (const Error& error) {
        // On a failed fetch the list and the selection are emptied together, so no thread from the
        // earlier list stays on screen.
        m_log.error(QStringLiteral("Failed to fetch assistant chat sessions: %1").arg(error.errorDescription()));
        m_sessions.clear();
        emit threadsChanged();
        setSelectedSessionId(std::nullopt);
        return;
    }
    // Reading the pin means decoding the thread's JSON, so it is done once per thread here and not
    // in each comparison of the sort.
    QHash<const ConversationSession*, bool> pinned;
    for (const auto& session : general)
        pinned.insert(session.get(), sessionMetadata(*session).isPinned);
    // Pinned threads come first, then the latest activity, then the latest creation. A pinned
    // thread last used a month ago therefore stands above an unpinned one used today.
    std::stable_sort(general.begin(), general.end(), [&](const auto& a, const auto& b) {
        if (pinned[a.get()] != pinned[b.get()])
            return pinned[a.get()];
        const QDateTime activityA = workspaceLastActivity(*a);
        const QDateTime activityB = workspaceLastActivity(*b);
        if (activityA != activityB)
            return activityA > activityB;
        return a->createdAt() > b->createdAt();
    });
    m_sessions = general;
    emit threadsChanged();
    // An explicit id is selected as given. Without one, an open draft keeps the selection empty.
    // Otherwise the current thread stays selected if it is still listed, and failing that the
    // first in the sorted list is taken, or none when the list is empty.
    if (preferredSessionId) {
        setSelectedSessionId(preferredSessionId);
    } else if (m_draftScope) {
        setSelectedSessionId(std::nullopt);
    } else {
        const bool kept = m_selectedSessionId && std::any_of(m_sessions.begin(), m_sessions.end(), [&](const auto& s) {
            return s->id() == *m_selectedSessionId;
        });
        if (!kept)
            setSelectedSessionId(m_sessions.isEmpty() ? std::nullopt : std::optional<QUuid>(m_sessions.first()->id()));
    }
    emit selectionChanged();
}

std::shared_ptr<ConversationSession> AssistantChatWorkspaceModel::createSession(const AssistantChatScope& scope)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto session = ConversationSession::make(
        ConversationSessionKind::generalAssistant, QStringLiteral("New Chat"), nullptr, now, now);
    AssistantChatSessionMetadata metadata;
    metadata.scope = scope;
    // The scope goes in before the one save, so a stored thread always carries it.
    session->setMetadataJson(encodeJson(metadata));
    m_deps.context.insert(session);
    if (!save({session}, QStringLiteral("Failed to create assistant chat session: %1")))
        return nullptr;
    // The stored session takes over from the draft. If the save was refused, the return above
    // leaves the draft scope in place.
    m_draftScope.reset();
    // Selecting the new thread inside reloadSessions would load its messages, and the call after
    // it would load them again. The flag makes the selection change skip its load, so it happens
    // once.
    m_suppressNextSelectedSessionReload = true;
    reloadSessions(session->id());
    reloadSelectedSessionMessages();
    return session;
}

void AssistantChatWorkspaceModel::startNewChat(const AssistantChatScope& scope)
{
    // No record is made here; ask creates one with the first question. The draft is set before the
    // selection is cleared, so currentScope already finds it once no thread is selected.
    m_draftScope = scope;
    setSelectedSessionId(std::nullopt);
    // Clearing the selection does nothing when no thread was selected, so the messages of an
    // unstored chat have to be cleared here as well.
    m_chatMessages.clear();
    m_activityStates.clear();
    publishMessages();
    setAsking(false);
    setQuestionText(QString());
    emit scopesChanged();
    emit selectionChanged();
}

// Unlike startNewChat, this keeps the question being typed: with no thread selected,
// reloadSelectedSessionMessages returns before it would clear the text.
void AssistantChatWorkspaceModel::selectDraftScope(const AssistantChatScopeOption& option)
{
    m_draftScope = AssistantChatScopeChoices::scope(option);
    setSelectedSessionId(std::nullopt);
    emit scopesChanged();
    emit selectionChanged();
}

void AssistantChatWorkspaceModel::selectSession(const std::optional<QUuid>& id)
{
    setSelectedSessionId(id);
    emit selectionChanged();
    emit scopesChanged();
}

// Setting the id that is already selected does nothing, not even a reload, and it leaves the
// suppress flag untouched. A caller that needs fresh messages for the same thread must call
// reloadSelectedSessionMessages itself, as askIn does.
void AssistantChatWorkspaceModel::setSelectedSessionId(const std::optional<QUuid>& id)
{
    if (m_selectedSessionId == id)
        return;
    m_selectedSessionId = id;
    if (m_suppressNextSelectedSessionReload) {
        m_suppressNextSelectedSessionReload = false;
        return;
    }
    reloadSelectedSessionMessages();
}

void AssistantChatWorkspaceModel::reloadSelectedSessionMessages()
{
    const auto session = selectedSession();
    if (!session) {
        m_chatMessages.clear();
        publishMessages();
        return;
    }
    setQuestionText(QString());
    setAsking(false);
    m_chatMessages.clear();
    QSet<QUuid> shown;
    for (const auto& message : session->sortedMessages()) {
        // Stored messages for which chatMessage returns nothing are left out of the shown list.
        if (std::optional<AssistantChatMessage> chat = AssistantChatStoredMessages::chatMessage(*message)) {
            shown.insert(chat->id);
            m_chatMessages.append(std::move(*chat));
        }
    }
    // Activity states of messages no longer shown are dropped. This includes the one under askIn's
    // placeholder id, which is never stored, so askIn attaches the final state again after its
    // reload. erase returns the next position, so the iterator is advanced by hand for kept
    // entries alone.
    for (auto it = m_activityStates.begin(); it != m_activityStates.end();) {
        if (shown.contains(it.key()))
            ++it;
        else
            it = m_activityStates.erase(it);
    }
    publishMessages();
}

// A null session is accepted, since pinThread passes on whatever sessionById finds. The metadata
// is read, changed and written back whole, which carries the scope along. The reload is needed
// because the pin decides the order of the list.
void AssistantChatWorkspaceModel::setPinned(bool pinned, const std::shared_ptr<ConversationSession>& session)
{
    if (!session)
        return;
    AssistantChatSessionMetadata metadata = sessionMetadata(*session);
    if (metadata.isPinned == pinned)
        return;
    metadata.isPinned = pinned;
    session->setMetadataJson(encodeJson(metadata));
    if (!save({session}, QStringLiteral("Failed to update assistant chat pin state: %1")))
        return;
    reloadSessions(m_selectedSessionId);
}

void AssistantChatWorkspaceModel::deleteSession(const std::shared_ptr<ConversationSession>& session)
{
    if (!session || !m_sessions.contains(session))
        return;
    const QUuid id = session->id();
    // The scope is read before the record is removed, because the new chat that replaces a deleted
    // selected thread takes it over.
    const AssistantChatScope scope = sessionMetadata(*session).scope;
    m_deps.context.remove(session);
    if (!save({session}, QStringLiteral("Failed to delete assistant chat session: %1")))
        return;
    if (m_selectedSessionId == id) {
        // startNewChat must come first. The draft it sets makes the reload leave the selection
        // empty; without a draft the reload would open the first remaining thread.
        startNewChat(scope);
        reloadSessions(std::nullopt);
    } else {
        reloadSessions(m_selectedSessionId);
    }
}

bool AssistantChatWorkspaceModel::submitQuestion()
{
    const QString question = m_questionText.trimmed();
    // One question runs at a time, and a refused one keeps its text in the field.
    if (question.isEmpty() || m_isAsking)
        return false;
    // The length is that of the trimmed text in UTF-16 units, so an emoji outside the basic plane
    // counts as two.
    if (question.size() > assistantQuestionLimit) {
        setValidationMessage(assistantQuestionLimitMessage());
        return false;
    }
    setValidationMessage(QString());
    setQuestionText(QString());
    // A QCoro task starts running when it is called, so ask has already reached its first
    // suspension, or its end, when emplace returns. The task is kept for takeRunningAsk to await.
    m_runningAsk.emplace(ask(question));
    return true;
}

QCoro::Task<void> AssistantChatWorkspaceModel::takeRunningAsk()
{
    if (m_runningAsk) {
        // The task is moved out and the member reset before the await, so a question submitted in
        // the meantime can store its own task. A second call finds nothing and returns at once.
        QCoro::Task<void> task = std::move(*m_runningAsk);
        m_runningAsk.reset();
        co_await std::move(task);
    }
}

QCoro::Task<void> AssistantChatWorkspaceModel::ask(QString question)
{
    std::shared_ptr<ConversationSession> session = selectedSession();
    // The first question of a draft creates its session. createSession also selects it, which is
    // why askIn then finds the thread on screen and shows the question there.
    if (!session)
        session = createSession(currentScope());
    if (!session)
        co_return;
    QCoro::Task<void> flow = askIn(question, session);
    co_await std::move(flow);
}

// Appends a message at the session's next sequence and moves the session's times to it. Both
// records go into one save, so the list order and the message change together. The message is
// returned even when the store refuses it, so the outcome is told through `saved`, which may be
// null.
std::shared_ptr<ConversationMessage> AssistantChatWorkspaceModel::persistMessage(
    const std::shared_ptr<ConversationSession>& session, ConversationMessageRole role, const QString& content,
    const std::optional<QString>& modelId, const std::optional<QString>& providerId,
    const std::optional<QString>& errorMessage, const QString& failureLog, bool* saved)
{
    const QDateTime createdAt = QDateTime::currentDateTimeUtc();
    auto message = ConversationMessage::make(
        role, content, session->nextSequence(), createdAt, modelId, providerId, errorMessage, session);
    session->setLastMessageAt(createdAt);
    session->setUpdatedAt(createdAt);
    m_deps.context.insert(message);
    const bool ok = save({message, session}, failureLog);
    if (saved)
        *saved = ok;
    return message;
}

// Entries are stored in the order given, since each takes the next sequence. The first refused
// save ends the loop, so no later entry is stored past a gap.
bool AssistantChatWorkspaceModel::persistToolHistory(
    const QList<AssistantChatToolHistoryMessage>& history, const std::shared_ptr<ConversationSession>& session)
{
    for (const AssistantChatToolHistoryMessage& entry : history) {
        ConversationMessageRole role = ConversationMessageRole::assistant;
        QString content;
        if (entry.role == ChatRole::assistant) {
            content = AssistantChatStoredMessages::toolCallsContent(
                entry.content, entry.toolCalls.value_or(QList<DirectToolCall>{}));
        } else if (entry.role == ChatRole::tool) {
            role = ConversationMessageRole::tool;
            content = AssistantChatStoredMessages::toolResultContent(entry.name, entry.toolCallId, entry.content);
        } else {
            // Entries with any other role are skipped, and they do not count as a failure.
            continue;
        }
        bool saved = false;
        persistMessage(session, role, content, std::nullopt, std::nullopt, std::nullopt,
            QStringLiteral("Failed to persist assistant chat tool history: %1"), &saved);
        if (!saved)
            return false;
    }
    return true;
}

QCoro::Task<void> AssistantChatWorkspaceModel::askIn(QString question, std::shared_ptr<ConversationSession> session)
{
    // The coroutine keeps its own reference to the flag, because the model may be destroyed while
    // the agent is awaited.
    const std::shared_ptr<bool> alive = m_alive;
    // Gathered before the question is stored, so the history does not contain it. The agent
    // receives the question as a separate argument.
    QList<DirectChatMessage> prior;
    for (const auto& message : session->sortedMessages())
        prior.append(AssistantChatStoredMessages::historyMessage(*message));

    const AssistantChatMessage questionMessage{
        QUuid::createUuid(), AssistantChatMessage::Role::user, question, false, {}};
    // This id exists in memory alone. It ties the empty answer, the progress updates and the final
    // replacement together until stored messages take their place.
    const QUuid placeholderId = QUuid::createUuid();
    if (m_selectedSessionId == session->id()) {
        m_chatMessages.append(questionMessage);
        m_chatMessages.append({placeholderId, AssistantChatMessage::Role::assistant, QString(), false, {}});
        m_activityStates.insert(placeholderId, AssistantChatActivityState::thinking());
        publishMessages();
    }
    setAsking(true);

    const QString title = session->title().value_or(QString()).trimmed();
    const bool hasDefaultTitle = title.isEmpty() || title == u"New Chat";
    bool questionSaved = false;
    persistMessage(session, ConversationMessageRole::user, question, std::nullopt, std::nullopt, std::nullopt,
        QStringLiteral("Failed to persist assistant chat question: %1"), &questionSaved);
    // The title is taken from the question while the thread still has the default one and the
    // question was stored. A thread with a title of its own keeps it.
    if (hasDefaultTitle && questionSaved) {
        session->setTitle(assistantChatTitleFromQuestion(question));
        save({session}, QStringLiteral("Failed to persist assistant chat question: %1"));
        emit threadsChanged();
    }

    // Without a model callback the resolver below works on an empty list.
    const QList<AIModel> models
        = sortedByAccessType(m_deps.languageModels ? m_deps.languageModels() : QList<AIModel>{});
    const ModelConfig config
        = AIChatModelPreferenceResolver::resolve(m_deps.settings.value(SettingsKeys::aiChatLLMModelConfig), models);
    // The agent calls tools, which the on-device model cannot, whether it was chosen or stands in for the backend's.
    const ModelConfig routed = m_deps.routedLanguageModel ? m_deps.routedLanguageModel(config) : config;

    std::optional<AssistantChatActivityState> finalState;
    bool responseSaved = false;
    std::exception_ptr failure;
    std::optional<AssistantChatToolAgentResponse> response;
    // The test looks at the routed model, since a backend choice may end up on the device. The
    // agent itself is still given the chosen config, and the log names both when they differ.
    if (routed.accessTypeRaw == u"local") {
        m_log.info(
            QStringLiteral("Assistant chat refused before the agent: %1/%2 (local%3) has no tool calling")
                .arg(routed.providerId, routed.modelId,
                    routed == config ? QString()
                                     : QStringLiteral(", routed from %1/%2").arg(config.providerId, config.modelId)));
        // The error is wrapped without being thrown, so a refusal takes the same path as a failure
        // of the agent.
        failure = std::make_exception_ptr(AssistantChatNeedsToolsError());
    } else {
        const std::unique_ptr<AssistantChatWorkspaceDataSource> dataSource
            = m_deps.makeDataSource(availableMeetingTypes());
        // The agent is built on the data source, which is declared before it and so is destroyed
        // after it.
        AssistantChatToolAgent agent(m_deps.llmClient, *dataSource, 6);
        QPointer<AssistantChatWorkspaceModel> self(this);
        AssistantChatToolProgressHandler progress
            = [self, placeholderId](AssistantChatToolProgressUpdate update) -> QCoro::Task<void> {
            // An update may arrive after the model is gone, so the handler checks its QPointer
            // first. Each update replaces the whole activity state of the placeholder.
            if (self) {
                self->m_activityStates.insert(placeholderId, AssistantChatActivityState::from(update));
                ++self->m_answerRevision;
                emit self->answersChanged();
            }
            co_return;
        };
        try {
            // The scope is read from the session being asked, not from currentScope, which follows
            // the selection.
            QCoro::Task<AssistantChatToolAgentResponse> answering = agent.answer(
                question, sessionMetadata(*session).scope, prior, config, std::nullopt, std::move(progress));
            response = co_await std::move(answering);
        } catch (...) {
            // Whatever is thrown is kept and becomes the text of the answer further down, after
            // the check that the model still exists.
            failure = std::current_exception();
        }
        // Must stay ahead of any use of a member, on success and on failure alike.
        if (!*alive)
            co_return;
    }

    // A thread deleted while its answer was produced takes nothing more: its answer would be stored without it.
    if (!m_sessions.contains(session)) {
        setAsking(false);
        co_return;
    }
    if (response) {
        const QList<AssistantChatCitation> cited = AssistantChatStoredMessages::citations(response->citations);
        // The state can be missing, because a reload for another thread drops it. Then there is no
        // final state to attach later.
        if (m_activityStates.contains(placeholderId))
            finalState = m_activityStates.value(placeholderId).completed();
        // Stored before the answer, so in sequence the tool calls and results stand between the
        // question and its answer.
        persistToolHistory(response->toolHistory, session);
        replaceChatMessage(
            placeholderId, {placeholderId, AssistantChatMessage::Role::assistant, response->answer, false, cited});
        persistMessage(session, ConversationMessageRole::assistant,
            AssistantChatStoredMessages::answerContent(response->answer, cited), response->modelId,
            response->providerId, std::nullopt, QStringLiteral("Failed to persist assistant chat response: %1"),
            &responseSaved);
    } else {
        // One of the two paths above has set the failure whenever there is no response. The
        // description goes into the visible text and also into the stored error field. The stored
        // text passes through neutralizedVisibleText, while the shown one is used as it is.
        const QString description = assistantErrorDescription(failure);
        const QString text = QStringLiteral("Sorry, I couldn't answer that. ") + description;
        if (m_activityStates.contains(placeholderId))
            finalState = m_activityStates.value(placeholderId).failed();
        replaceChatMessage(placeholderId, {placeholderId, AssistantChatMessage::Role::assistant, text, false, {}});
        persistMessage(session, ConversationMessageRole::assistant,
            AssistantChatStoredMessages::neutralizedVisibleText(text), std::nullopt, config.providerId, description,
            QStringLiteral("Failed to persist assistant chat response: %1"), &responseSaved);
    }

    // A user who has moved to another thread stays there when the answer arrives. With nothing
    // selected, the answered thread is opened.
    const QUuid preferred = m_selectedSessionId.value_or(session->id());
    reloadSessions(preferred);
    if (responseSaved && preferred == session->id()) {
        // The selected id is often unchanged, in which case reloadSessions does not load the
        // messages. This call swaps the in-memory question and placeholder for the stored
        // messages, which have ids of their own.
        reloadSelectedSessionMessages();
        if (finalState) {
            // The placeholder's id is gone after the reload, so the final state is attached to the
            // newest assistant message, found by searching from the end.
            for (auto it = m_chatMessages.crbegin(); it != m_chatMessages.crend(); ++it) {
                if (it->role == AssistantChatMessage::Role::assistant) {
                    m_activityStates.insert(it->id, *finalState);
                    break;
                }
            }
        }
    } else if (finalState
        && m_chatMessages.end() != std::find_if(m_chatMessages.begin(), m_chatMessages.end(), [&](const auto& m) {
               return m.id == placeholderId;
           })) {
        // The messages were not reloaded here, for instance because the answer could not be
        // stored. The placeholder is still in the list and keeps the state under its own id.
        m_activityStates.insert(placeholderId, *finalState);
    }
    // The activity states changed after the messages were last published, so the change has to be
    // announced once more.
    ++m_answerRevision;
    emit answersChanged();
    setAsking(false);
}

// Does nothing when the id is not in the list, so an answer to a thread that is no longer shown
// does not end up among another thread's messages.
void AssistantChatWorkspaceModel::replaceChatMessage(const QUuid& id, const AssistantChatMessage& message)
{
    for (AssistantChatMessage& existing : m_chatMessages) {
        if (existing.id == id) {
            existing = message;
            publishMessages();
            return;
        }
    }
}

// Rebuilds the display list from m_chatMessages in full. Code that changes m_chatMessages has to
// call this, or the shown list stays behind.
void AssistantChatWorkspaceModel::publishMessages()
{
    QList<AIChatMessage> display;
    display.reserve(m_chatMessages.size());
    for (const AssistantChatMessage& message : m_chatMessages)
        display.append(workspaceDisplayMessage(message));
    m_messageList.setMessages(display);
    ++m_answerRevision;
    emit answersChanged();
}

void AssistantChatWorkspaceModel::setAsking(bool asking)
{
    if (m_isAsking == asking)
        return;
    m_isAsking = asking;
    emit isAskingChanged();
}

void AssistantChatWorkspaceModel::setQuestionText(const QString& text)
{
    if (m_questionText == text)
        return;
    m_questionText = text;
    // The limit message goes away once the trimmed text fits again. While an overlong text is
    // being shortened but is still above the limit, the message stays.
    if (!m_validationMessage.isEmpty() && text.trimmed().size() <= assistantQuestionLimit)
        setValidationMessage(QString());
    emit questionTextChanged();
}

void AssistantChatWorkspaceModel::setValidationMessage(const QString& message)
{
    if (m_validationMessage == message)
        return;
    m_validationMessage = message;
    emit validationMessageChanged();
}

std::shared_ptr<ConversationSession> AssistantChatWorkspaceModel::sessionById(const QString& id) const
{
    // Text that is not a UUID becomes the null QUuid, which matches no thread that has a real id.
    const QUuid uuid = QUuid::fromString(id);
    for (const auto& session : m_sessions) {
        if (session->id() == uuid)
            return session;
    }
    return nullptr;
}

QVariantList AssistantChatWorkspaceModel::threadRows() const
{
    // Types and modes are read once for the whole list, not again for each row. The rows follow
    // the order of m_sessions.
    const QList<MeetingTypeDefinition> types = availableMeetingTypes();
    const QList<AssistantChatModeChoice> modeList = modes();
    QVariantList rows;
    for (const auto& session : m_sessions) {
        const AssistantChatSessionMetadata metadata = sessionMetadata(*session);
        QVariantMap row;
        row.insert(QStringLiteral("id"), workspaceIdText(session->id()));
        row.insert(QStringLiteral("title"), displayTitle(*session));
        row.insert(QStringLiteral("dateText"),
            QLocale().toString(workspaceLastActivity(*session).toLocalTime(), QLocale::ShortFormat));
        row.insert(QStringLiteral("isPinned"), metadata.isPinned);
        row.insert(QStringLiteral("scopeOption"),
            QVariant::fromValue(AssistantChatScopeChoices::scopeOption(metadata.scope, types, modeList)));
        rows.append(row);
    }
    return rows;
}

QString AssistantChatWorkspaceModel::selectedThreadIdText() const
{
    return m_selectedSessionId ? workspaceIdText(*m_selectedSessionId) : QString();
}

QVariantList AssistantChatWorkspaceModel::scopeSectionList() const
{
    QVariantList list;
    for (const AssistantChatScopeSection& section :
        AssistantChatScopeChoices::scopeSections(availableMeetingTypes(), modes()))
        list.append(QVariant::fromValue(section));
    return list;
}

QVariant AssistantChatWorkspaceModel::currentScopeOptionValue() const
{
    return QVariant::fromValue(
        AssistantChatScopeChoices::scopeOption(currentScope(), availableMeetingTypes(), modes()));
}

QString AssistantChatWorkspaceModel::pendingDeleteTitle() const
{
    return m_pendingDelete ? displayTitle(*m_pendingDelete) : QString();
}

// Reads a map with "kind", "id" and "name". A mode needs an id that parses as a UUID, a meeting
// type any id that is not empty. Everything else ends at all transcripts, including a value that
// is no map: kind "mode" with id "abc" gives all transcripts.
AssistantChatScope AssistantChatWorkspaceModel::launchScope(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    const QString kind = map.value(QStringLiteral("kind")).toString();
    const QString id = map.value(QStringLiteral("id")).toString();
    const QString name = map.value(QStringLiteral("name")).toString();
    const std::optional<QString> filterName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    if (kind == u"mode" && !QUuid::fromString(id).isNull())
        return AssistantChatScope::transcriptionMode(QUuid::fromString(id), filterName);
    if (kind == u"meetingType" && !id.isEmpty())
        return AssistantChatScope::meetingType(id, filterName);
    if (kind == u"all" && id == AssistantChatScopeChoices::allMeetingsId)
        return AssistantChatScope::allMeetings();
    return AssistantChatScope::allTranscripts();
}

void AssistantChatWorkspaceModel::launch(const QVariant& launchScopeValue, const QString& initialQuestion)
{
    handleLaunch(launchScope(launchScopeValue),
        initialQuestion.isEmpty() ? std::nullopt : std::optional<QString>(initialQuestion));
}

void AssistantChatWorkspaceModel::appear()
{
    if (m_deps.warmSemanticIndex)
        m_deps.warmSemanticIndex();
}

// An unknown id leaves the selection as it is, whereas passing no id to selectSession would clear
// it.
void AssistantChatWorkspaceModel::selectThread(const QString& id)
{
    if (const auto session = sessionById(id))
        selectSession(session->id());
}

void AssistantChatWorkspaceModel::newChat(const QVariant& option)
{
    startNewChat(AssistantChatScopeChoices::scope(option.value<AssistantChatScopeOption>()));
}

void AssistantChatWorkspaceModel::chooseDraftScope(const QVariant& option)
{
    selectDraftScope(option.value<AssistantChatScopeOption>());
}

void AssistantChatWorkspaceModel::pinThread(const QString& id, bool pinned)
{
    setPinned(pinned, sessionById(id));
}

// Keeps the thread itself until the deletion is confirmed or cancelled. An unknown id leaves
// nothing pending.
void AssistantChatWorkspaceModel::requestDelete(const QString& id)
{
    m_pendingDelete = sessionById(id);
    emit pendingDeleteChanged();
}

void AssistantChatWorkspaceModel::confirmDelete()
{
    // The pending thread is taken out and the change announced before the deletion, so listeners
    // do not ask for the title of a thread that is being removed. With nothing pending,
    // deleteSession gets null and returns.
    const std::shared_ptr<ConversationSession> session = std::move(m_pendingDelete);
    m_pendingDelete.reset();
    emit pendingDeleteChanged();
    deleteSession(session);
}

void AssistantChatWorkspaceModel::cancelDelete()
{
    m_pendingDelete.reset();
    emit pendingDeleteChanged();
}

QVariantMap AssistantChatWorkspaceModel::answerDetails(const QString& messageId) const
{
    const QUuid id = QUuid::fromString(messageId);
    QVariantMap details;
    QVariantList citations;
    for (const AssistantChatMessage& message : m_chatMessages) {
        if (message.id != id)
            continue;
        // Duplicates are dropped and at most ten citations are kept. Since they are renumbered,
        // the labels run [S1], [S2] and so on without gaps.
        for (const AssistantChatCitation& citation : uniqueAssistantChatCitations(message.citations, 10)) {
            QVariantMap c;
            c.insert(QStringLiteral("id"), citation.id());
            c.insert(QStringLiteral("sourceLabel"), QStringLiteral("[S%1]").arg(citation.sourceId));
            c.insert(QStringLiteral("title"), citation.transcriptTitle);
            c.insert(QStringLiteral("subtitle"),
                citation.modeName + QStringLiteral(" • ")
                    + QLocale().toString(citation.createdAt.toLocalTime().date(), QLocale::ShortFormat));
            c.insert(QStringLiteral("destinationID"), workspaceIdText(citation.transcriptId));
            citations.append(c);
        }
        break;
    }
    details.insert(QStringLiteral("citations"), citations);
    // The activity is looked up by id, apart from the message search, so a message without
    // citations can still have one.
    const auto state = m_activityStates.constFind(id);
    if (state != m_activityStates.constEnd()) {
        details.insert(QStringLiteral("activityTitle"), state->title);
        details.insert(QStringLiteral("activitySubtitle"), state->subtitle.value_or(QString()));
        details.insert(QStringLiteral("isLoading"), state->isLoading);
        QVariantList activities;
        for (const AssistantChatActivityItem& item : state->activities) {
            QVariantMap a;
            a.insert(QStringLiteral("id"), item.id);
            a.insert(QStringLiteral("title"), item.title);
            a.insert(QStringLiteral("detail"), item.detail.value_or(QString()));
            a.insert(QStringLiteral("status"), item.status.rawValue());
            activities.append(a);
        }
        details.insert(QStringLiteral("activities"), activities);
    } else {
        // Without a state these keys get empty defaults, and "activityTitle" is left out of the
        // map.
        details.insert(QStringLiteral("activitySubtitle"), QString());
        details.insert(QStringLiteral("isLoading"), false);
        details.insert(QStringLiteral("activities"), QVariantList{});
    }
    return details;
}

void AssistantChatWorkspaceModel::openCitation(const QVariant& citation)
{
    // Reads the "destinationID" that answerDetails wrote; a missing or unreadable one gives a null
    // id and nothing is opened. The second argument below tells whether the current chat is scoped
    // to meetings.
    const QUuid id = QUuid::fromString(citation.toMap().value(QStringLiteral("destinationID")).toString());
    if (id.isNull())
        return;
    m_deps.openTranscript(id, currentScope().workspaceFamily == AssistantChatWorkspaceFamily::meetings);
}

} // namespace orvix
