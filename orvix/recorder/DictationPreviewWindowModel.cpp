/*
 * Drives the preview window of a dictation: its text and speaker lines, the recorder strip, a chat
 * about the live transcript, and the meeting notes. Signals from the display and the dictation are
 * passed on as changed(), and a preview that ends resets the session. A question enters the chat
 * together with a loading placeholder, and a coroutine then streams the answer into that
 * placeholder. The active request's id decides whether the coroutine may still write, so a reset
 * chat gets no late text. Notes and meeting type are saved to a draft store during a meeting and
 * read back from it.
 */
#include "recorder/DictationPreviewWindowModel.h"

#include "UrlOpener.h"
#include "tools/TranscriptQuestionTurns.h"

#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationState.h"
#include "dictation/SharedDictationState.h"
#include "languagemodels/LLMError.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/DictationCommands.h"
#include "shell/LogCategories.h"
#include "tools/ToolDefinition.h"

#include <exception>

namespace orvix {

namespace {

bool isRunningDictation(DictationState state)
{
    // The processing after a recording still counts as running, so the window stays open and the
    // meeting draft is still written until the dictation is idle or has failed.
    return state == DictationState::recording || state == DictationState::paused
        || state == DictationState::transcribing || state == DictationState::postProcessing;
}

// What a failed answer opens with.
const QString liveAssistantFailurePrefix = QStringLiteral("Sorry, I couldn't answer that. ");

QString historyEntry(const AIChatMessage& message)
{
    return (message.role == AIChatMessage::Role::user ? QStringLiteral("User") : QStringLiteral("Assistant"))
        + QStringLiteral(":\n") + message.text;
}

QString errorText(const std::exception_ptr& error)
{
    // The pointer must not be null, since rethrowing a null one is undefined. The first matching
    // handler wins, so an Error gives its own description; a thrown value of no known kind falls
    // through to the general sentence.
    try {
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        return failure.errorDescription();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QStringLiteral("An unknown error occurred.");
}

bool isUnsupportedStreaming(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LLMError& failure) {
        // An LLMError about another feature is not enough: only missing streaming can be helped by
        // asking for the whole answer at once.
        return failure.kind == LLMError::Kind::unsupportedFeature && failure.feature == LLMFeature::streaming;
    } catch (...) {
    }
    return false;
}

} // namespace

DictationPreviewWindowModel::DictationPreviewWindowModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_notesSessionID(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_selectedMeetingTypeId(MeetingTypePalette::generalMeetingType().id)
    , m_elapsed(RecorderElapsedTime::Dependencies{.scheduler = m_deps.scheduler,
          .currentRecordingDuration = m_deps.currentRecordingDuration,
          .recorderState = m_deps.recorderState})
{
    m_chatMessageList = new AIChatMessageListModel(this);
    DictationPreviewWindowManager& display = m_deps.display;
    // The handler has to remember the previous values between signals. Shared pointers let it
    // change them although a lambda's call operator is const.
    auto lastLayout = std::make_shared<bool>(display.usesSpeakerLabeledLayout());
    auto lastText = std::make_shared<QString>(display.previewText());
    connect(&display, &DictationPreviewWindowManager::previewChanged, this, [this, lastLayout, lastText] {
        const bool layout = m_deps.display.usesSpeakerLabeledLayout();
        // The exchange returns the previous layout, so this holds only when the speaker layout was
        // on and has just gone off. Turning it on, or staying off, resets nothing.
        if (std::exchange(*lastLayout, layout) && !layout)
            resetForNewSession();
        const QString text = m_deps.display.previewText();
        // A text that turns blank ends the session only when the dictation is idle and no speaker
        // segments are left. Blank text in the middle of a recording must not throw away the chat.
        if (std::exchange(*lastText, text) != text && text.trimmed().isEmpty()
            && m_deps.display.speakerPreviewSegments().isEmpty() && dictationState() == DictationState::idle)
            resetForNewSession();
        emit changed();
    });
    connect(&display, &DictationPreviewWindowManager::selectedTabChanged, this, &DictationPreviewWindowModel::changed);
    if (m_deps.dictation) {
        connect(m_deps.dictation, &DictationCommands::stateChanged, this, [this] {
            const DictationState state = dictationState();
            if (state == DictationState::idle || state == DictationState::error)
                m_deps.display.hideWindow();
            emit changed();
        });
    }
}

// A request may still be suspended with a pointer to this object. It holds a copy of the shared
// flag and checks it after each wait before touching a member.
DictationPreviewWindowModel::~DictationPreviewWindowModel()
{
    *m_alive = false;
}

DictationState DictationPreviewWindowModel::dictationState() const
{
    // Without dictation commands the state reads as idle, so nothing counts as running and no
    // draft is written.
    return m_deps.dictation ? m_deps.dictation->state() : DictationState(DictationState::idle);
}

QString DictationPreviewWindowModel::liveAssistantSystemPrompt()
{
    return QStringList{
        QStringLiteral("You are an assistant for a live speaker-labelled transcript preview."),
        QStringLiteral("The transcript is partial and may still change while recording continues."),
        QStringLiteral("Use only the provided speaker-labelled transcript and conversation history as grounding "
                       "context."),
        QStringLiteral(
            "If information is not present in the live transcript so far, say that it is not yet available."),
        QStringLiteral("Be concise and factual."),
    }
        .join(QLatin1Char('\n'));
}

QVariantList DictationPreviewWindowModel::speakerSegmentsForDisplay() const
{
    QVariantList list;
    for (const DictationStreamingSpeakerSegment& segment : m_deps.display.speakerPreviewSegments()) {
        // A missing speaker name is passed on as an empty string, whereas the assistant's input
        // writes "Speaker" in its place.
        list.append(QVariantMap{{QStringLiteral("id"), segment.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("speakerName"), segment.speakerName.value_or(QString())},
            {QStringLiteral("text"), segment.text}});
    }
    return list;
}

void DictationPreviewWindowModel::setChatInputText(const QString& text)
{
    // Setting the same text again is silent, which keeps an input field bound in both directions
    // from signalling in a loop.
    if (m_chatInputText == text)
        return;
    m_chatInputText = text;
    emit changed();
}

// MARK: - Reactions and resets

void DictationPreviewWindowModel::appeared()
{
    restoreMeetingDraft();
    if (!isRunningDictation(dictationState()))
        m_deps.display.hideWindow();
}

void DictationPreviewWindowModel::resetChat()
{
    // A running request is not cancelled by this, but it finds its id gone at its next check and
    // writes nothing more.
    m_activeChatRequestID.reset();
    m_deps.display.setSelectedTab(DictationPreviewWindowManager::Tab::transcript);
    m_chatInputText.clear();
    m_isAsking = false;
    m_chatMessages.clear();
    // The renderers are keyed by the ids of the placeholders that were just removed.
    m_answerRenderers.clear();
    m_chatMessageList->setMessages(m_chatMessages);
    emit changed();
}

void DictationPreviewWindowModel::resetForNewSession()
{
    resetChat();
    // In a meeting the notes are read back from the draft store instead of being cleared;
    // otherwise the new session starts with blank notes and the general type.
    if (isMeetingMode()) {
        restoreMeetingDraft();
    } else {
        m_notesMarkdown.clear();
        m_selectedMeetingTypeId = MeetingTypePalette::generalMeetingType().id;
    }
    // From here on handleNotesMarkdownChange() drops edits that still arrive under the old id, and
    // the revision starts again at 0 for the new one.
    m_notesSessionID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_notesRevision = 0;
    // Needed although resetChat() has signalled already: that was before the new session id and
    // revision were set.
    emit changed();
}

// MARK: - The bottom strip

bool DictationPreviewWindowModel::shouldShowEmbeddedRecorder() const
{
    const DictationState state = dictationState();
    if (state != DictationState::recording && state != DictationState::paused)
        return false;
    // The selected tab matters only in the speaker layout; in the plain layout the recorder shows
    // whichever tab is stored.
    return !m_deps.display.usesSpeakerLabeledLayout()
        || m_deps.display.selectedTab() != DictationPreviewWindowManager::Tab::aiChat;
}

QString DictationPreviewWindowModel::embeddedAccessory() const
{
    const DictationState state = dictationState();
    if (state == DictationState::transcribing)
        return QStringLiteral("progress");
    if (state == DictationState::postProcessing)
        return QStringLiteral("postProcessing");
    if (shouldShowEmbeddedRecorder())
        return QStringLiteral("recorder");
    // The idle and error states end here, and so does a recording while the chat tab is open in
    // the speaker layout.
    return QStringLiteral("none");
}

void DictationPreviewWindowModel::stripCancel()
{
    if (m_deps.suppressMainWindowActivation)
        m_deps.suppressMainWindowActivation();
    if (m_deps.dictation)
        m_deps.dictation->cancelDictation(DictationInitiator::app);
}

void DictationPreviewWindowModel::stripStop()
{
    if (!m_deps.dictation)
        return;
    // Dropping the task does not stop the coroutine: a QCoro task starts at once and runs to its
    // end without its handle.
    QCoro::Task<void> stopping = m_deps.dictation->stopDictation(DictationInitiator::app);
    Q_UNUSED(stopping);
}

// MARK: - The assistant

void DictationPreviewWindowModel::sendChatMessage()
{
    const QString question = m_chatInputText.trimmed();
    // Input of spaces alone trims to nothing and is ignored. One question runs at a time, and a
    // question turned away here stays in the input field, which is cleared only below.
    if (question.isEmpty() || m_isAsking || !m_deps.display.usesSpeakerLabeledLayout())
        return;
    m_deps.display.setSelectedTab(DictationPreviewWindowManager::Tab::aiChat);
    m_chatInputText.clear();
    const QUuid requestID = QUuid::createUuid();
    m_activeChatRequestID = requestID;
    const AIChatMessage user = AIChatMessage::make(QUuid::createUuid(), AIChatMessage::Role::user, question, false);
    const AIChatMessage placeholder
        = AIChatMessage::make(QUuid::createUuid(), AIChatMessage::Role::assistant, QString(), true);
    // Collected before the new question is appended, because the question goes to the request
    // separately and would otherwise be sent twice. A placeholder that is still loading is no turn
    // yet.
    QList<AIChatMessage> history;
    for (const AIChatMessage& message : std::as_const(m_chatMessages)) {
        if (!message.isLoading)
            history.append(message);
    }
    m_chatMessages.append(user);
    m_chatMessages.append(placeholder);
    m_chatMessageList->setMessages(m_chatMessages);
    // All of this must stand before the request starts: the coroutine runs at once up to its first
    // wait, and without language models it writes its failure and finishes inside the call.
    m_isAsking = true;
    emit changed();
    // Runs by itself; every write it makes first checks that its request is still the active one.
    QCoro::Task<void> request = runAssistantRequest(requestID, question, history, placeholder.id);
    Q_UNUSED(request);
}

TranscriptQuestionParts DictationPreviewWindowModel::assistantQuestionParts(
    const QString& question, const QList<AIChatMessage>& history) const
{
    QStringList lines;
    for (const DictationStreamingSpeakerSegment& segment : m_deps.display.speakerPreviewSegments()) {
        QString name = segment.speakerName.value_or(QString()).trimmed();
        // An unnamed or blank speaker still gets a label: " Hello " without a name becomes
        // "Speaker: Hello".
        if (name.isEmpty())
            name = QStringLiteral("Speaker");
        lines.append(name + QStringLiteral(": ") + segment.text.trimmed());
    }
    if (const QString pending = m_deps.display.pendingPreviewText().trimmed(); !pending.isEmpty())
        lines.append(pending);
    TranscriptQuestionParts parts{.transcript = lines.join(u'\n'),
        .reference = QStringLiteral("The transcript is still being recorded: what is not in it yet may still be said."),
        .question = question.trimmed()};
    QList<TranscriptQuestionTurn> turns;
    for (const AIChatMessage& message : history)
        turns.append({message.role == AIChatMessage::Role::user, message.text});
    // The prefix handed over is the one answerFailure() puts in front of its messages, so the two
    // must stay the same.
    parts.history = answeredTurns(turns, liveAssistantFailurePrefix);
    return parts;
}

QString DictationPreviewWindowModel::assistantInput(const QString& question, const QList<AIChatMessage>& history) const
{
    // The transcript's lines, oldest first.
    QStringList lines;
    for (const DictationStreamingSpeakerSegment& segment : m_deps.display.speakerPreviewSegments()) {
        QString name = segment.speakerName.value_or(QString()).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Speaker");
        lines.append(name + QStringLiteral(": ") + segment.text);
    }
    const QString pending = m_deps.display.pendingPreviewText().trimmed();
    if (!pending.isEmpty())
        lines.append(QStringLiteral("Current partial segment: ") + pending);

    // A long meeting would outgrow the model's context and make every question fail: the question always
    // goes, then the newest lines of the transcript, then the newest turns of the chat, as far as the
    // budget reaches (the transcript may take three quarters of what the question leaves).
    const QString transcriptHeader = QStringLiteral("Live Speaker-Labelled Transcript:\n");
    const QString historyHeader = QStringLiteral("Conversation History:\n\n");
    const QString questionSection = QStringLiteral("Question:\n") + question;
    // The 2 is for the blank line that joins the sections. A very long question can make this
    // negative; the allowance is then 0 and neither transcript lines nor chat turns are added.
    qsizetype remaining = assistantInputBudget - questionSection.size() - transcriptHeader.size() - 2;
    // With 1000 characters left the transcript may use 750. Newest lines of 400, 300 and 100
    // characters cost 401, 301 and 101 with their line breaks: two fit, 48 are left, and the third
    // ends the loop. 298 characters then remain for the chat.
    qsizetype transcriptAllowance = std::max<qsizetype>(0, remaining * 3 / 4);
    QStringList keptLines;
    for (qsizetype index = lines.size() - 1; index >= 0; --index) {
        const qsizetype cost = lines[index].size() + 1;
        // Stops instead of skipping, so the kept lines are an unbroken run up to the newest one; a
        // shorter, older line does not slip in behind a gap.
        if (cost > transcriptAllowance)
            break;
        transcriptAllowance -= cost;
        // Counted against the total too, so what the transcript does not use goes to the chat: if
        // its lines take 100 of 1000, the history starts from 900.
        remaining -= cost;
        keptLines.prepend(lines[index]);
    }
    QStringList keptEntries;
    if (!history.isEmpty()) {
        remaining -= historyHeader.size() + 2;
        for (qsizetype index = history.size() - 1; index >= 0; --index) {
            const QString entry = historyEntry(history[index]);
            const qsizetype cost = entry.size() + 2;
            if (cost > remaining)
                break;
            remaining -= cost;
            keptEntries.prepend(entry);
        }
    }
    // The transcript heading is sent even without lines below it.
    QStringList sections{transcriptHeader + keptLines.join(QLatin1Char('\n'))};
    if (!keptEntries.isEmpty())
        sections.append(historyHeader + keptEntries.join(QStringLiteral("\n\n")));
    sections.append(questionSection);
    return sections.join(QStringLiteral("\n\n"));
}

void DictationPreviewWindowModel::upsertChatMessage(const AIChatMessage& message)
{
    // A message with a known id is replaced in place, so an answer keeps its position under its
    // question while it grows.
    for (AIChatMessage& existing : m_chatMessages) {
        if (existing.id == message.id) {
            existing = message;
            m_chatMessageList->setMessages(m_chatMessages);
            emit changed();
            return;
        }
    }
    // An unknown id is appended, so a write after resetChat() would bring an answer back into the
    // emptied chat. This is why callers check first that their request is still active.
    m_chatMessages.append(message);
    m_chatMessageList->setMessages(m_chatMessages);
    emit changed();
}

void DictationPreviewWindowModel::finishChatRequest(const QUuid& requestID)
{
    // Suppose question A is running, the chat is reset and question B is asked. When A ends, its
    // id is no longer the active one, so B keeps its busy state.
    if (!isRequestActive(requestID))
        return;
    m_isAsking = false;
    m_activeChatRequestID.reset();
    emit changed();
}

// The parameters are taken by value because the coroutine outlives the call in sendChatMessage(),
// whose locals would be gone after the first wait.
QCoro::Task<void> DictationPreviewWindowModel::runAssistantRequest(
    QUuid requestID, QString question, QList<AIChatMessage> history, QUuid placeholderID)
{
    // Copied before the first wait, since afterwards this object may be gone and its member with
    // it.
    const std::shared_ptr<bool> alive = m_alive;
    LiveAssistantLanguageModels* models = m_deps.languageModels;
    if (!models) {
        answerFailure(requestID, placeholderID,
            std::make_exception_ptr(LLMError::configurationError(QStringLiteral("No language model is set up."))));
        finishChatRequest(requestID);
        co_return;
    }
    QList<AIModel> available;
    try {
        QCoro::Task<QList<AIModel>> listing = models->languageModels();
        available = co_await std::move(listing);
    } catch (...) {
        // Without the list the resolver still picks a model.
    }
    if (!*alive)
        co_return;
    ToolDefinition::Arguments arguments;
    arguments.name = QStringLiteral("Live Conversation Assistant");
    arguments.prompt = liveAssistantSystemPrompt();
    arguments.toolType = ToolTypeCase::prompt;
    arguments.modelConfig
        = AIChatModelPreferenceResolver::resolve(m_deps.settings.value(SettingsKeys::aiChatLLMModelConfig), available);
    arguments.isEnabled = true;
    arguments.order = 0;
    arguments.scope = ToolScope::transcription;
    arguments.isWritingToolEligible = true;
    const std::shared_ptr<ToolDefinition> tool = ToolDefinition::make(arguments);
    // On the device the answer is made from the transcript's parts that matter for the question, with the checks
    // that keep it from giving the transcript back; a provider reads the whole input below.
    tool->setTranscriptQuestion(assistantQuestionParts(question, history));
    // Built after the wait for the model list, so it holds the transcript as it is now, while the
    // history is as it was when the question was sent.
    const QString input = assistantInput(question, history);

    // The error is kept for later because C++ allows no co_await inside a catch block, and the
    // fallback below has to wait.
    std::exception_ptr streamError;
    QString accumulated;
    bool received = false;
    bool stopped = false;
    try {
        AsyncStream<ChatCompletionStreamDelta> stream = models->processTextStream(input, tool);
        while (true) {
            QCoro::Task<std::optional<ChatCompletionStreamDelta>> reading = stream.next();
            const std::optional<ChatCompletionStreamDelta> delta = co_await std::move(reading);
            if (!*alive)
                co_return;
            if (!delta)
                break;
            // The chat was reset or a newer question has taken over, so this fragment is not
            // written.
            if (!isRequestActive(requestID)) {
                stopped = true;
                break;
            }
            // An empty fragment does not count as received: the placeholder goes on loading, and
            // the fallback stays possible.
            if (delta->content.isEmpty())
                continue;
            // Each write carries the whole answer so far: the fragments "Hel" and "lo" are shown
            // as "Hel" and then "Hello".
            accumulated += delta->content;
            answerPlaceholder(placeholderID, accumulated, AnswerState::streaming);
            received = true;
        }
    } catch (...) {
        streamError = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (!stopped) {
        if (!streamError) {
            // A stream that ends normally without any text still gets a sentence, or the
            // placeholder would go on loading.
            if (!received && isRequestActive(requestID))
                answerPlaceholder(placeholderID, QStringLiteral("No response was returned."));
            else if (received && isRequestActive(requestID))
                answerPlaceholder(placeholderID, accumulated);
        } else if (received) {
            // The stream broke off after some text: what has arrived stands as the answer, and the
            // error is not shown.
            if (isRequestActive(requestID))
                answerPlaceholder(placeholderID, accumulated);
        } else if (isUnsupportedStreaming(streamError) && isRequestActive(requestID)) {
            // Nothing has been shown yet, so the answer can be fetched in one piece with the same
            // input and tool. A failure here is reported in the chat like a failed stream.
            try {
                QCoro::Task<QString> processing = models->processText(input, tool);
                const QString processed = co_await std::move(processing);
                if (!*alive)
                    co_return;
                if (isRequestActive(requestID))
                    answerPlaceholder(placeholderID, processed);
            } catch (...) {
                if (!*alive)
                    co_return;
                answerFailure(requestID, placeholderID, std::current_exception());
            }
        } else {
            answerFailure(requestID, placeholderID, streamError);
        }
    }
    // A request that was stopped comes here too, but its id is no longer active, so the call
    // changes nothing.
    finishChatRequest(requestID);
}

void DictationPreviewWindowModel::answerPlaceholder(const QUuid& placeholderID, const QString& text, AnswerState state)
{
    if (state == AnswerState::finished) {
        // The split into stable and unfinished text matters only while the answer grows, so the
        // renderer goes and the message is stored without it.
        m_answerRenderers.remove(placeholderID);
        upsertChatMessage(AIChatMessage::make(placeholderID, AIChatMessage::Role::assistant, text, false));
        return;
    }
    // While it streams the answer carries its renderer's split, so that the message list renders only what
    // no later fragment can change (an open code fence or emphasis stays plain text).
    StreamingMarkdownRenderer& renderer = m_answerRenderers[placeholderID];
    // The first fragment creates the renderer and later ones reuse it. It is given the whole text
    // so far, not just the new piece.
    renderer.update(text, false);
    upsertChatMessage(AIChatMessage::make(placeholderID, AIChatMessage::Role::assistant, text, false,
        renderer.stableMarkdown, renderer.unstableTail, renderer.needsParagraphSpacing));
}

void DictationPreviewWindowModel::answerFailure(
    const QUuid& requestID, const QUuid& placeholderID, const std::exception_ptr& error)
{
    if (isRequestActive(requestID))
        answerPlaceholder(placeholderID, liveAssistantFailurePrefix + errorText(error));
}

// MARK: - Meeting notes and type

bool DictationPreviewWindowModel::isMeetingMode() const
{
    // A callback that is not set and a callback that returns no mode both count as not being in a
    // meeting.
    const Mode mode = m_deps.activeTranscriptionMode ? m_deps.activeTranscriptionMode() : nullptr;
    if (!mode)
        return false;
    const std::optional<SystemModeDescriptor> descriptor = TranscriptionMode::systemModeDescriptor(mode->name());
    return descriptor && *descriptor == SystemModeDescriptor::meeting;
}

QList<MeetingTypeDefinition> DictationPreviewWindowModel::availableMeetingTypes() const
{
    // Read from the settings on each call, so an edited list of types takes effect without a
    // reset.
    return meetingTypesIncludingGeneral(m_deps.settings.value(SettingsKeys::meetingTypes));
}

QVariantList DictationPreviewWindowModel::availableMeetingTypesForDisplay() const
{
    QVariantList list;
    for (const MeetingTypeDefinition& type : availableMeetingTypes()) {
        list.append(QVariantMap{
            {QStringLiteral("id"), type.id}, {QStringLiteral("name"), type.name}, {QStringLiteral("icon"), type.icon}});
    }
    return list;
}

// A chosen type that is no longer in the settings is reported as the general one. The stored
// choice is left alone, so it applies again if the type comes back.
QString DictationPreviewWindowModel::effectiveMeetingTypeId() const
{
    for (const MeetingTypeDefinition& type : availableMeetingTypes()) {
        if (type.id == m_selectedMeetingTypeId)
            return m_selectedMeetingTypeId;
    }
    return MeetingTypePalette::generalMeetingType().id;
}

void DictationPreviewWindowModel::handleNotesMarkdownChange(
    const QString& kind, const QString& markdown, qint64 revision, const QString& sessionId)
{
    // Edits of another kind, from an earlier session or overtaken by a newer one are dropped. With
    // the revision at 5, an edit numbered 4 is ignored, while 5 and 6 are taken.
    if (kind != QStringLiteral("original") || sessionId != m_notesSessionID || revision < m_notesRevision)
        return;
    m_notesRevision = revision;
    m_notesMarkdown = markdown;
    syncMeetingDraft();
    emit changed();
}

bool DictationPreviewWindowModel::openNotesLink(const QUrl& link)
{
    const QString scheme = link.scheme();
    // A relative link has an empty scheme and is turned down, as is a file link. The result is
    // false too when there is no opener.
    const bool allowed = link.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
    return allowed && m_deps.urlOpener && m_deps.urlOpener->openUrl(link);
}

void DictationPreviewWindowModel::chooseMeetingType(const QString& id)
{
    // The id is not checked here; effectiveMeetingTypeId() falls back to the general type when it
    // is unknown.
    m_selectedMeetingTypeId = id;
    syncMeetingDraft();
    emit changed();
}

void DictationPreviewWindowModel::syncMeetingDraft()
{
    // Outside a running meeting dictation nothing is written, so edits made then stay in this
    // object and leave the stored draft as it is.
    if (!isMeetingMode() || !isRunningDictation(dictationState()) || !m_deps.draftStore)
        return;
    // Notes of spaces alone are stored as no notes. Trimming serves only this test: other notes
    // are stored exactly as typed.
    const std::optional<QString> notes
        = m_notesMarkdown.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(m_notesMarkdown);
    m_deps.draftStore->updateMeetingDraft(m_selectedMeetingTypeId, notes);
}

void DictationPreviewWindowModel::restoreMeetingDraft()
{
    if (m_deps.draftStore) {
        const SharedDictationStateSnapshot snapshot = m_deps.draftStore->currentState();
        m_notesMarkdown = snapshot.meetingScratchNotes.value_or(QString());
        // The general type is set first and replaced only if the stored id is still among the
        // available types, so a deleted type does not come back with the draft.
        m_selectedMeetingTypeId = MeetingTypePalette::generalMeetingType().id;
        if (snapshot.activeMeetingTypeId) {
            for (const MeetingTypeDefinition& type : availableMeetingTypes()) {
                if (type.id == *snapshot.activeMeetingTypeId)
                    m_selectedMeetingTypeId = type.id;
            }
        }
    }
    // Writes the restored values back while a meeting is running, so the store also gets the
    // general type where its own was no longer available.
    syncMeetingDraft();
    emit changed();
}

} // namespace orvix
