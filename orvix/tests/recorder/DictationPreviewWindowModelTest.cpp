/*
 * Checks the model behind the dictation preview window: the live assistant's chat, the strip with
 * its time, when the window hides, and the meeting notes. A question passes from the input text
 * through assistantInput() to a scripted language model, and its pieces come back over a stream
 * into the last chat message. The display manager, which the model shares with the tests, holds
 * the layout, the tab and the speaker segments that the input is built from. Updates and answers
 * arrive asynchronously, so the tests wait for the queue to empty or the question to end before
 * they look.
 */
#include "recorder/DictationPreviewWindowModel.h"
#include "RecordingDictationCommands.h"
#include "TestSupport.h"
#include "UrlOpener.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/SharedDictationState.h"
#include "languagemodels/LLMError.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "tools/ToolDefinition.h"

#include <gtest/gtest.h>

using namespace orvix;
using Tab = DictationPreviewWindowManager::Tab;

namespace {

// A language model whose answers the test scripts: each request takes the next script, whose pieces
// arrive when the test releases them.
class ScriptedLanguageModels final : public LiveAssistantLanguageModels {
public:
    // One answer: the pieces in order, then the error or a plain end. fallbackAnswer is for
    // processText(), which is called when streaming turns out to be unsupported; left empty, that
    // call fails too.
    struct Script {
        QStringList pieces;
        std::exception_ptr streamError = {};
        std::optional<QString> fallbackAnswer = {};
    };
    QList<Script> scripts;
    // inputs and tools get one entry per streamed request, so the same index in both belongs to
    // the same question.
    QStringList inputs;
    QList<std::shared_ptr<ToolDefinition>> tools;
    int fallbacks = 0;
    // The continuation of the stream now open, so a test can feed it piece by piece.
    std::optional<AsyncStream<ChatCompletionStreamDelta>::Continuation> open;
    // When off, the pieces of the script are not sent: the test feeds the stream itself through
    // open.
    bool feedAtOnce = true;

    QCoro::Task<QList<AIModel>> languageModels() override { co_return QList<AIModel>{}; }
    AsyncStream<ChatCompletionStreamDelta> processTextStream(
        const QString& text, std::shared_ptr<ToolDefinition> tool) override
    {
        inputs << text;
        tools << tool;
        auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        // A request beyond the scripted ones gets an empty answer that ends normally, so a test
        // that feeds by hand needs no script.
        const Script script = scripts.isEmpty() ? Script{} : scripts.takeFirst();
        // Kept because a fallback call follows the stream it replaces and has to answer from the
        // same script, which is no longer in the list by then.
        m_current = script;
        if (feedAtOnce) {
            // The pieces and the end are put in before the stream is handed over, so the reader
            // finds the whole answer waiting.
            for (const QString& piece : script.pieces)
                continuation.yield(ChatCompletionStreamDelta{.content = piece});
            if (script.streamError)
                continuation.finish(script.streamError);
            else
                continuation.finish();
        } else {
            // Each request replaces the one before. A test that still needs an older stream has to
            // copy its continuation before it asks again.
            open = continuation;
        }
        // A structured binding is not moved from implicitly on return, so without std::move this
        // would be a copy.
        return std::move(stream);
    }
    QCoro::Task<QString> processText(const QString&, std::shared_ptr<ToolDefinition>) override
    {
        // Counted before the answer is known, so calls that fail are included. As this is a
        // coroutine, the exception reaches the caller through the task and not at the call.
        ++fallbacks;
        if (!m_current.fallbackAnswer)
            throw LLMError::apiError(500, QStringLiteral("down"));
        co_return *m_current.fallbackAnswer;
    }

private:
    Script m_current;
};

// Everything the model depends on is declared before it, so the model is destroyed first, while
// the objects it points to still exist.
struct PreviewFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    InMemoryUserDefaults sharedDefaults;
    SharedDictationStateStore draftStore{sharedDefaults, [] { return QDateTime::currentDateTimeUtc(); }};
    int windowHides = 0;
    DictationPreviewWindowManager display{DictationPreviewWindowManager::Options{}};
    test::RecordingDictationCommands dictation;
    // Null until useMeetingMode() sets it. The model gets a function that reads this member, so a
    // mode set later is seen.
    std::shared_ptr<TranscriptionMode> mode;
    ScriptedLanguageModels models;
    int suppressions = 0;
    ManualDelayScheduler scheduler;
    double recordedSeconds = 0;
    FakeUrlOpener urlOpener;
    std::unique_ptr<DictationPreviewWindowModel> preview;

    PreviewFixture()
    {
        // Showing does nothing and hiding is counted, so no real window is needed. This is set up
        // before the model exists, which is why the model is made in the constructor body.
        display.configureHostedWindowActions([](OrvixWindow) {}, [this](OrvixWindow) { ++windowHides; });
        preview = std::make_unique<DictationPreviewWindowModel>(DictationPreviewWindowModel::Dependencies{
            .display = display,
            .settings = settings,
            .dictation = &dictation,
            .activeTranscriptionMode = [this] { return mode; },
            .draftStore = &draftStore,
            .languageModels = &models,
            .suppressMainWindowActivation = [this] { ++suppressions; },
            .scheduler = &scheduler,
            .currentRecordingDuration = [this] { return recordedSeconds; },
            .recorderState = [] { return AudioRecorderState::recording; },
            .urlOpener = &urlOpener,
        });
    }
    void speakerLayoutWith(QList<DictationStreamingSpeakerSegment> segments, QString pending = {})
    {
        // A session with true has the speaker layout, in which the chat works. Updates to it are
        // queued and applied later, so the helper waits until the queue is empty; an input built
        // earlier could miss the segments.
        display.beginSession(true);
        display.enqueuePreviewUpdate(QString(), pending, segments);
        EXPECT_TRUE(test::waitUntil([this] { return display.queuedPreviewTexts().isEmpty(); }));
    }
    void ask(const QString& question)
    {
        // Goes the way the view does, through the input text, so that clearing or keeping that
        // text can be checked too.
        preview->setChatInputText(question);
        preview->sendChatMessage();
    }
    void awaitAnswer()
    {
        // A failing ASSERT in a helper leaves the helper and not the test, so the checks after the
        // call still run.
        ASSERT_TRUE(test::waitUntil([this] { return !preview->isAsking(); }));
    }
    void useMeetingMode()
    {
        TranscriptionMode::Arguments arguments;
        arguments.name = QStringLiteral("Meeting");
        mode = TranscriptionMode::make(arguments);
    }
};

DictationStreamingSpeakerSegment previewSegment(std::optional<QString> name, QString text)
{
    // Each segment gets an id of its own, since several may have the same name and text. Only
    // these two differ between tests.
    return {QUuid::createUuid(), std::nullopt, std::move(name), std::move(text), 0, 0, std::nullopt};
}

} // namespace

TEST(DictationPreviewWindowModelTest, AssistantInputHasTheTranscriptHistoryAndQuestion)
{
    PreviewFixture f;
    f.speakerLayoutWith({previewSegment(QString("  Ana "), " hello "), previewSegment(QString(" "), "hi")}, "  and ");
    const QList<AIChatMessage> history{
        AIChatMessage::make(QUuid::createUuid(), AIChatMessage::Role::user, "Who?", false),
        AIChatMessage::make(QUuid::createUuid(), AIChatMessage::Role::assistant, "Ana.", false)};
    // Names are trimmed and a blank one becomes "Speaker", but the text of a segment stays as
    // heard: " hello " after "Ana: " gives two spaces. The partial segment is trimmed.
    EXPECT_EQ(f.preview->assistantInput("What next?", history),
        "Live Speaker-Labelled Transcript:\nAna:  hello \nSpeaker: hi\nCurrent partial segment: and\n\n"
        "Conversation History:\n\nUser:\nWho?\n\nAssistant:\nAna.\n\nQuestion:\nWhat next?");
    f.display.enqueuePreviewUpdate({}, {}, QList<DictationStreamingSpeakerSegment>{});
    // Waits for the segments themselves to go, because the next check builds the input from them.
    // The transcript's heading then stays with nothing under it, while the history section is left
    // out when there is no history.
    ASSERT_TRUE(test::waitUntil([&] { return f.display.speakerPreviewSegments().isEmpty(); }));
    EXPECT_EQ(f.preview->assistantInput("Q", {}), "Live Speaker-Labelled Transcript:\n\n\nQuestion:\nQ");
}

TEST(DictationPreviewWindowModelTest, AssistantInputKeepsTheNewestWithinTheBudget)
{
    PreviewFixture f;
    QList<DictationStreamingSpeakerSegment> segments;
    // At 47 characters or more a line, 2000 lines make over 94,000 characters, and the 200 turns
    // below add at least 13,400, so both parts have to be cut.
    for (int i = 0; i < 2000; ++i)
        segments.append(previewSegment(QString("S"), QStringLiteral("line %1 ").arg(i) + QString(40, 'x')));
    f.speakerLayoutWith(segments);
    QList<AIChatMessage> history;
    for (int i = 0; i < 200; ++i)
        history.append(AIChatMessage::make(QUuid::createUuid(), AIChatMessage::Role::user,
            QStringLiteral("turn %1 ").arg(i) + QString(60, 'y'), false));
    const QString input = f.preview->assistantInput("The question?", history);
    EXPECT_LE(input.size(), DictationPreviewWindowModel::assistantInputBudget);
    // The question is kept whole at the end. What gives way is the oldest of the transcript and of
    // the history, and each keeps its newest entry.
    EXPECT_TRUE(input.endsWith("Question:\nThe question?"));
    EXPECT_TRUE(input.contains("line 1999 "));
    EXPECT_FALSE(input.contains("line 0 "));
    EXPECT_TRUE(input.contains("turn 199 "));
    EXPECT_FALSE(input.contains("turn 0 "));
}

TEST(DictationPreviewWindowModelTest, AnswersStreamIntoTheChatAndJoinTheHistory)
{
    PreviewFixture f;
    f.speakerLayoutWith({previewSegment(QString("Ana"), "We ship Friday.")});
    // Ignored: blank, or in the compact layout.
    f.ask("   \n");
    EXPECT_FALSE(f.preview->isAsking());
    // The first script has an empty piece in the middle, which must neither end the answer nor
    // show. The second has nothing but empty pieces, which counts as no answer at all.
    f.models.scripts = {{{"Fri", "", "day."}}, {{"", ""}}};
    f.ask("When do we ship?");
    EXPECT_EQ(f.display.selectedTab(), Tab::aiChat);
    EXPECT_EQ(f.preview->chatInputText(), "");
    f.awaitAnswer();
    // The question and its answer are separate messages, so answers stand at the odd indexes: 1
    // for the first, 3 for the second.
    ASSERT_EQ(f.preview->chatMessages().size(), 2);
    EXPECT_EQ(f.preview->chatMessages()[1].text, "Friday.");
    EXPECT_FALSE(f.preview->chatMessages()[1].isLoading);
    EXPECT_EQ(f.models.tools[0]->name(), "Live Conversation Assistant");
    EXPECT_EQ(f.models.tools[0]->prompt(), DictationPreviewWindowModel::liveAssistantSystemPrompt());

    f.ask("And then?");
    f.awaitAnswer();
    EXPECT_EQ(f.preview->chatMessages()[3].text, "No response was returned.");
    // The first exchange is sent along with the second question, which shows that a finished
    // answer has joined the history.
    EXPECT_TRUE(f.models.inputs[1].contains("User:\nWhen do we ship?\n\nAssistant:\nFriday."));

    f.display.beginSession(false);
    EXPECT_TRUE(f.preview->chatMessages().isEmpty());
    f.ask("Anything?");
    EXPECT_FALSE(f.preview->isAsking());
    // In the compact layout the question is not sent and stays in the field, whereas a question
    // that was sent cleared it. Changing to that layout had already emptied the chat.
    EXPECT_EQ(f.preview->chatInputText(), "Anything?");
}

TEST(DictationPreviewWindowModelTest, FailuresAndTheNonStreamedFallback)
{
    const QString unsupported = "unsupported";
    // In the first row the stream fails after some text has come: the text stays and nothing else
    // is tried. The next two fail as unsupported, which alone leads to the fallback, once with an
    // answer and once without. A missing key ends in the apology with no second attempt.
    const struct {
        ScriptedLanguageModels::Script script;
        QString shown;
        int fallbacks;
    } cases[] = {
        {{{"Part"}, std::make_exception_ptr(LLMError::apiError(500, QString("boom")))}, "Part", 0},
        {{{}, std::make_exception_ptr(LLMError::unsupportedFeature(LLMFeature::streaming)), QString("Whole.")},
            "Whole.", 1},
        {{{}, std::make_exception_ptr(LLMError::unsupportedFeature(LLMFeature::streaming))},
            "Sorry, I couldn't answer that. ", 1},
        {{{}, std::make_exception_ptr(LLMError(LLMError::Kind::missingAPIKey))}, "Sorry, I couldn't answer that. ", 0},
    };
    for (const auto& c : cases) {
        PreviewFixture f;
        f.speakerLayoutWith({});
        f.models.scripts = {c.script};
        f.ask("Q?");
        f.awaitAnswer();
        ASSERT_EQ(f.preview->chatMessages().size(), 2);
        // Compared by its beginning, so the row need not spell out what may follow the apology.
        EXPECT_TRUE(f.preview->chatMessages()[1].text.startsWith(c.shown))
            << f.preview->chatMessages()[1].text.toStdString();
        EXPECT_EQ(f.models.fallbacks, c.fallbacks);
    }
    Q_UNUSED(unsupported);
}

// On the device the question is answered from the transcript's parts, so the tool carries them apart: the lines as
// heard so far, the chat without a failed answer and the question it failed on, and the question.
TEST(DictationPreviewWindowModelTest, TheQuestionGoesWithTheTranscriptsPartsForTheDevice)
{
    PreviewFixture f;
    f.speakerLayoutWith(
        {previewSegment(QString(" Ana "), " We ship Friday. "), previewSegment(std::nullopt, "Why?")}, " because of ");
    // The first question fails, the second is answered, and the third is the one whose parts are
    // looked at.
    f.models.scripts
        = {{{}, std::make_exception_ptr(LLMError::apiError(500, QString("down")))}, {{"Friday."}}, {{"Ana."}}};
    f.ask("When?");
    f.awaitAnswer();
    f.ask("  When do we ship? ");
    f.awaitAnswer();
    f.ask("Who said so?");
    f.awaitAnswer();
    ASSERT_EQ(f.models.tools.size(), 3);
    const std::optional<TranscriptQuestionParts> parts = f.models.tools[2]->transcriptQuestion();
    ASSERT_TRUE(parts.has_value());
    // Here both name and text are trimmed, and the partial text follows on a line without a label.
    // The input for a provider, checked at the end, keeps the spaces and the headings.
    EXPECT_EQ(parts->transcript, "Ana: We ship Friday.\nSpeaker: Why?\nbecause of");
    EXPECT_EQ(parts->question, "Who said so?");
    // true marks a turn of the user. The failed "When?" has gone together with its apology, the
    // second question is trimmed, and the question being asked is not among the turns.
    const QList<TranscriptQuestionTurn> history{{true, "When do we ship?"}, {false, "Friday."}};
    EXPECT_EQ(parts->history, history);
    EXPECT_FALSE(parts->reference.isEmpty());
    // The whole input a provider reads is unchanged by it.
    EXPECT_TRUE(f.models.inputs[2].startsWith("Live Speaker-Labelled Transcript:\nAna:  We ship Friday. \n"));
}

TEST(DictationPreviewWindowModelTest, AResetChatNeverReceivesTheOldAnswer)
{
    PreviewFixture f;
    f.speakerLayoutWith({});
    f.models.feedAtOnce = false;
    f.ask("First?");
    ASSERT_TRUE(f.models.open);
    f.models.open->yield(ChatCompletionStreamDelta{.content = "Old "});
    // value(1) returns an empty message while the list is shorter, so the condition can be tried
    // before the answer exists.
    ASSERT_TRUE(test::waitUntil([&] { return f.preview->chatMessages().value(1).text == "Old "; }));
    f.preview->resetChat();
    // The reset takes effect at once, although the old stream is still open and has not ended.
    EXPECT_FALSE(f.preview->isAsking());
    EXPECT_FALSE(f.preview->activeChatRequestID());
    // Copied now, because the next question replaces open with its own continuation.
    auto stale = *f.models.open;
    // A new question while the old task winds down.
    f.ask("Second?");
    auto fresh = *f.models.open;
    // The old stream speaks and ends before the new one has said anything. If its text or its end
    // were taken for the current request, the answer would begin with "answer" or the wait would
    // end too soon.
    stale.yield(ChatCompletionStreamDelta{.content = "answer"});
    stale.finish();
    fresh.yield(ChatCompletionStreamDelta{.content = "New"});
    fresh.finish();
    f.awaitAnswer();
    ASSERT_EQ(f.preview->chatMessages().size(), 2);
    EXPECT_EQ(f.preview->chatMessages()[0].text, "Second?");
    EXPECT_EQ(f.preview->chatMessages()[1].text, "New");
}

TEST(DictationPreviewWindowModelTest, StripFollowsTheDictationTabAndLayout)
{
    PreviewFixture f;
    // While recording, the chat tab of the speaker layout has no strip, but the same tab in the
    // compact layout does. Transcribing shows its progress even on the chat tab, and idle shows
    // nothing.
    const struct {
        DictationState state;
        bool speakerLayout;
        Tab tab;
        const char* strip;
    } cases[] = {
        {DictationState::recording, true, Tab::aiChat, "none"},
        {DictationState::recording, true, Tab::notes, "recorder"},
        {DictationState::paused, false, Tab::aiChat, "recorder"},
        {DictationState::transcribing, true, Tab::aiChat, "progress"},
        {DictationState::postProcessing, false, Tab::transcript, "postProcessing"},
        {DictationState::idle, false, Tab::transcript, "none"},
    };
    for (const auto& c : cases) {
        f.dictation.current = c.state;
        // The session comes before the tab, since starting a compact session puts the tab back to
        // the transcript.
        f.display.beginSession(c.speakerLayout);
        f.display.setSelectedTab(c.tab);
        EXPECT_EQ(f.preview->embeddedAccessory(), c.strip) << c.state.rawValue().toStdString();
    }
    f.preview->stripCancel();
    // Cancelling from the strip also keeps the main window from coming to the front, once, before
    // or after the command is passed on.
    EXPECT_EQ(f.suppressions, 1);
    EXPECT_EQ(f.dictation.calls, QStringList{"cancel"});
}

TEST(DictationPreviewWindowModelTest, StripTimeFollowsTheRecorderWhileTheStripShows)
{
    PreviewFixture f;
    f.recordedSeconds = 61.5;
    f.preview->elapsed()->appeared();
    // 61.5 seconds are one minute and one second, with the fraction dropped and not rounded:
    // rounding up would give 01:02.
    EXPECT_EQ(f.preview->elapsed()->text(), "01:01");
    f.recordedSeconds = 62.2;
    // A changed duration is not pushed to the strip. The one-second tick reads it, and 62.2
    // becomes 01:02.
    f.scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(f.preview->elapsed()->text(), "01:02");
    f.preview->elapsed()->disappeared();
    // The recorder still says 62.2, so the zero comes from the strip having gone and not from the
    // duration.
    EXPECT_EQ(f.preview->elapsed()->text(), "00:00");
}

TEST(DictationPreviewWindowModelTest, WindowHidesWhenTheDictationEndsAndResetsOnCompactLayout)
{
    PreviewFixture f;
    f.display.showWindow();
    f.dictation.setState(DictationState::recording);
    // Appearing during a recording leaves the window open, and so does the pause below. Both count
    // as a dictation under way.
    f.preview->appeared();
    EXPECT_EQ(f.windowHides, 0);
    f.dictation.setState(DictationState::paused);
    EXPECT_EQ(f.windowHides, 0);
    f.dictation.setState(DictationState::error);
    EXPECT_EQ(f.windowHides, 1);
    EXPECT_FALSE(f.display.isWindowVisible());
    f.display.showWindow();
    // The dictation is over by now, so there is no change of state left to wait for. A window
    // shown this late hides as soon as it appears.
    f.preview->appeared();
    EXPECT_EQ(f.windowHides, 2);

    f.speakerLayoutWith({});
    f.display.setSelectedTab(Tab::notes);
    const QString session = f.preview->notesSessionID();
    f.display.beginSession(false);
    // The compact session gives the notes a new id, so edits still on their way from the old
    // session can be told apart and dropped.
    EXPECT_NE(f.preview->notesSessionID(), session);
    EXPECT_EQ(f.display.selectedTab(), Tab::transcript);
}

TEST(DictationPreviewWindowModelTest, MeetingDraftIsMirroredWhileAMeetingRecords)
{
    PreviewFixture f;
    f.useMeetingMode();
    f.settings.setValue(SettingsKeys::meetingTypes, QList<MeetingTypeDefinition>{});
    // With no types stored there is still one to choose, so callers can rely on a first element.
    EXPECT_EQ(f.preview->availableMeetingTypes().first().id, "general");
    f.settings.setValue(SettingsKeys::meetingTypes, MeetingTypePalette::defaultMeetingTypes());
    EXPECT_EQ(f.preview->availableMeetingTypes().size(), MeetingTypePalette::defaultMeetingTypes().size());

    // Idle: edits change the view only.
    const QString session = f.preview->notesSessionID();
    // The arguments are the variant of the notes, the text, a revision that grows with each edit,
    // and the session the edit belongs to.
    f.preview->handleNotesMarkdownChange("original", "idle notes", 1, session);
    EXPECT_EQ(f.preview->notesMarkdown(), "idle notes");
    EXPECT_FALSE(f.draftStore.currentState().meetingScratchNotes);

    f.dictation.setState(DictationState::recording);
    const QString standup = MeetingTypePalette::standupMeetingType().id;
    f.preview->chooseMeetingType(standup);
    f.preview->handleNotesMarkdownChange("original", "  agenda \n", 2, session);
    EXPECT_EQ(f.draftStore.currentState().activeMeetingTypeId, standup);
    EXPECT_EQ(f.draftStore.currentState().meetingScratchNotes, QString("  agenda \n"));
    f.preview->handleNotesMarkdownChange("original", " \n ", 3, session);
    // Blank notes are stored as no draft at all, while the view keeps the text as typed. Other
    // text goes into the store untrimmed, as the check above shows.
    EXPECT_FALSE(f.draftStore.currentState().meetingScratchNotes);
    // Stale, foreign and enhanced updates change nothing.
    f.preview->handleNotesMarkdownChange("original", "older", 2, session);
    f.preview->handleNotesMarkdownChange("original", "elsewhere", 9, "another session");
    f.preview->handleNotesMarkdownChange("aiEnhanced", "enhanced", 9, session);
    // The last accepted revision was 3, so 2 is too old. The other two carry 9 and would be new
    // enough, but one comes from another session and the other belongs to the enhanced notes.
    EXPECT_EQ(f.preview->notesMarkdown(), " \n ");

    // A window that appears during the meeting shows what the shared state holds.
    f.draftStore.updateMeetingDraft(QString("no such type"), QString("from elsewhere"));
    // Appearing during a meeting reads the shared draft back in and replaces what the view had.
    f.preview->appeared();
    EXPECT_EQ(f.preview->notesMarkdown(), "from elsewhere");
    // The stored id matches none of the known types, and the choice then falls back to the general
    // one.
    EXPECT_EQ(f.preview->effectiveMeetingTypeId(), "general");
}

// A link followed in the notes leaves through the desktop's opener, to the web and to mail only.
TEST(DictationPreviewWindowModelTest, NotesLinksOpenOnlyToTheWebAndToMail)
{
    PreviewFixture f;
    for (const char* link : {"https://example.com/a", "http://example.com/b", "mailto:a@example.com"})
        EXPECT_TRUE(f.preview->openNotesLink(QUrl(link))) << link;
    // Refused are schemes that run script, read local files or carry their own content, the
    // application's own scheme, and an empty link. The return value says whether the link was
    // passed on.
    for (const char* link :
        {"javascript:alert(1)", "file:///etc/passwd", "orvix://dictation/start", "data:text/html,x", ""})
        EXPECT_FALSE(f.preview->openNotesLink(QUrl(link))) << link;
    // Also proves that nothing refused reached the opener, and that each accepted link did so
    // once.
    EXPECT_EQ(f.urlOpener.opened,
        (QList<QUrl>{QUrl("https://example.com/a"), QUrl("http://example.com/b"), QUrl("mailto:a@example.com")}));
}

// While an answer streams it carries its renderer's split, so the list renders only what no later fragment can
// change; the finished answer carries none, and its views see it whole. The list model holds the same messages.
TEST(DictationPreviewWindowModelTest, AStreamingAnswerCarriesItsSplitUntilItEnds)
{
    PreviewFixture f;
    f.speakerLayoutWith({});
    f.models.feedAtOnce = false;
    f.ask("Plan?");
    ASSERT_TRUE(f.models.open);
    f.models.open->yield(ChatCompletionStreamDelta{.content = "# Plan\n- ship **Fri"});
    ASSERT_TRUE(test::waitUntil([&] { return f.preview->chatMessages().value(1).text == "# Plan\n- ship **Fri"; }));
    const AIChatMessage streaming = f.preview->chatMessages()[1];
    // The split lies after the last complete line. The heading can no longer change, while the
    // list item is still open: its "**" has no partner yet, so rendering it as finished would show
    // it wrongly.
    EXPECT_EQ(streaming.stableText, "# Plan\n");
    EXPECT_EQ(streaming.streamingTail, "- ship **Fri");
    EXPECT_TRUE(streaming.needsParagraphSpacing);
    EXPECT_FALSE(streaming.isLoading);
    EXPECT_EQ(f.preview->chatMessageList()->messages(), f.preview->chatMessages());

    // Closes the bold text and ends the answer, after which the tail has nothing left to wait for
    // and the split is dropped.
    f.models.open->yield(ChatCompletionStreamDelta{.content = "day**"});
    f.models.open->finish();
    f.awaitAnswer();
    const AIChatMessage done = f.preview->chatMessages()[1];
    EXPECT_EQ(done.text, "# Plan\n- ship **Friday**");
    EXPECT_TRUE(done.carriesNoSplit());
    // Compared both during the stream and after it, so the list model has to follow the changed
    // text and also the dropped split.
    EXPECT_EQ(f.preview->chatMessageList()->messages(), f.preview->chatMessages());
    EXPECT_EQ(f.preview->chatQuestionMaximumLength(), 12000);
}
