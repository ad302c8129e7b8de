/*
 * Exercises the writing tools controller from opening the menu to pasting or copying a result,
 * with fakes in place of the desktop, the language model and the clock. A fixture hands the
 * controller callbacks that read and record plain fields, so a test arranges the desktop by
 * setting fields and judges the outcome by the recorded calls and the records in a file-backed
 * store. A typical test shows the menu, starts a run, waits until the request has reached the fake
 * model, answers it, awaits the run and then replaces or copies. That order matters, because a
 * request can be answered only once it has arrived, and a paste moves on only as the hand-driven
 * scheduler is advanced. Panel geometry, the invocation recorder and the model service are also
 * tested directly.
 */
#include "writing/WritingToolMenuController.h"

#include "AsyncStream.h"
#include "AwaitWithin.h"
#include "LanguageModelOffers.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "routing/LLMRoutingRecords.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shortcuts/TextCursorPositionService.h"
#include "store/ModelContainer.h"
#include "tools/ToolCall.h"
#include "tools/ToolDefinition.h"
#include "writing/WritingToolInvocation.h"
#include "writing/WritingToolLLMService.h"
#include "writing/WritingToolPanelGeometry.h"
#include "writing/WritingToolStore.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

namespace geometry = WritingToolPanelGeometry;

// The panel as the coordinator sees it: frames, animations it can finish by hand, closes, the keys it holds.
struct FakeWritingToolPanel final : WritingToolPanelHost {
    // Empty while no panel is open, so it serves both as the frame and as the open flag that
    // takeKeys() relies on.
    std::optional<QRectF> current;
    // Read by the fixture's paste check: as long as this is true the check refuses, just as a
    // field that has lost the focus to a keyboard grab would.
    bool holdsKeys = false;
    QRectF screenFrame{0, 0, 1920, 1080};
    int presented = 0;
    int closed = 0;
    // The controller's callback for a panel that went away without being told to. A test calls it
    // to play Escape or a press outside; close() below does not call it.
    std::function<void()> onClosed;
    QList<QRectF> animations;
    // Completion of the latest animation. Until a test calls it, that animation counts as still
    // running for the controller.
    std::function<void()> finishAnimation;

    void present(const QRectF& frame, std::function<void()> closedByItself) override
    {
        current = frame;
        ++presented;
        holdsKeys = true;
        onClosed = std::move(closedByItself);
    }
    // The frame jumps to its target at once and the duration is ignored; only the completion is
    // held back. Tests can therefore look at the final frame while the controller still believes
    // the panel is moving.
    void animateTo(const QRectF& frame, std::chrono::milliseconds, std::function<void()> done) override
    {
        animations.append(frame);
        current = frame;
        finishAnimation = std::move(done);
    }
    std::optional<QRectF> frame() const override { return current; }
    std::optional<QRectF> screen() const override { return screenFrame; }
    void close() override
    {
        current.reset();
        holdsKeys = false;
        ++closed;
    }
    void releaseKeys() override { holdsKeys = false; }
    // A closed panel cannot hold the keys, so taking them after close() leaves this false.
    void takeKeys() override { holdsKeys = current.has_value(); }
};

struct Notice {
    WritingToolMenuController::NoticeKind kind;
    QString title;
    QString message;
    bool operator==(const Notice&) const = default;
};

// Members are built in the order written and destroyed in reverse. The settings need the defaults
// and the cloud store, the container needs the directory, and the controller refers to nearly all
// of them, so it has to stay the last data member: built once the rest exists and destroyed before
// they go.
struct WritingToolsFixture {
    test::TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    store::ModelContext& context = container.mainContext();
    WritingToolStore store{settings};
    WritingToolInvocationRecorder recorder{context};
    // Time passes here only when a test advances it, so pauses cost no real waiting and their
    // length can be checked exactly.
    ManualDelayScheduler scheduler;
    FakeWritingToolPanel panel;
    // A fixed moment that the controller receives as its clock, which lets a test compare a tool's
    // last use for equality.
    QDateTime now = QDateTime(QDate(2026, 4, 5), QTime(9, 30), Qt::UTC);

    // What the application in front shows, and where its caret is.
    ApplicationContext frontContext{.selectedText = QStringLiteral("  teh text  "),
        .focusedInputText = QStringLiteral("all of teh field"),
        .focusedInputSelectionRange = std::nullopt,
        .bundleIdentifier = QStringLiteral("org.example.Editor"),
        .applicationName = QStringLiteral("Editor"),
        .timestamp = {}};
    // With a vertical middle of 509, this caret puts a 300 by 180 panel at (588, 419) in the menu
    // test.
    std::optional<QRectF> caret = QRectF(900, 500, 2, 18);
    bool caretReadWaits = false;
    // The language model: each request waits for the test's answer.
    QStringList prompts;
    QList<AIModel> models;
    // Shares its index with prompts and models: the fake model appends to all three for a request
    // before it first waits, so number 1 is the second request to arrive.
    QList<AsyncStream<QString>::Continuation> answers;
    // The paste side.
    QList<Notice> notices;
    // What the paste check reports once the panel has let go of the keys and
    // checksBeforeFocusReturns has run out.
    PasteTargetReadiness readiness{.isReady = true};
    // As a Qt application under the panel's keyboard grab: it has lost the focus to the grab and names no focused
    // field, and once the keys are back it hears so only after this many more checks.
    int checksBeforeFocusReturns = 0;
    int selectAlls = 0;
    QStringList pasted;
    bool pasteWorks = true;
    QStringList copied;
    // Times the controller said that the input it pasted over is no longer selected.
    int selectionsReplaced = 0;
    // The window first, then the process that owns it. The controller has to find both unchanged
    // before it pastes, so a window number that now belongs to another process is refused.
    std::optional<WritingToolTarget> front = WritingToolTarget{77, 4242};
    QList<quint64> activations;
    // Lets a test move front when the controller asks for a window. Left unset, activation still
    // reports success while front stays as it was, which plays a window that will not give way.
    std::function<void()> onActivate;
    // The on-device language model offered where none is set up, and the notices that offered it.
    LanguageModelDownloadOfferSource languageModelOffer;
    struct Offer {
        QString title;
        QString message;
        QString action;
    };
    QList<Offer> offers;

    std::unique_ptr<WritingToolMenuController> controller = makeController(true);

    // Without a caret the caretRect callback stays empty. The controller takes that as a desktop
    // where text cannot be replaced, and Replace is then refused with a notice of its own.
    std::unique_ptr<WritingToolMenuController> makeController(bool hasCaret)
    {
        // The callbacks capture the fixture and read its fields when called, not when built. That
        // is why a test can change front, readiness, frontContext or the download offer after the
        // controller exists.
        WritingToolMenuController::Dependencies deps{.settings = settings,
            .context = context,
            .store = store,
            .recorder = recorder,
            .llm = createLLMServiceAdapter([this](QString prompt, AIModel model) -> QCoro::Task<QString> {
                prompts.append(prompt);
                models.append(model);
                // One stream per request keeps overlapping runs apart: answering the second leaves
                // the first still waiting.
                auto [stream, continuation] = AsyncStream<QString>::makeStream();
                answers.append(continuation);
                QCoro::Task<std::optional<QString>> waiting = stream.next();
                // Suspends until the test calls answer() or fail(). An error given to fail() comes
                // out of this wait as an exception, and so reaches the controller as a failed
                // request.
                const std::optional<QString> answer = co_await std::move(waiting);
                // A stream that ends without a value counts as an empty answer.
                co_return answer.value_or(QString());
            }),
            .scheduler = scheduler,
            .panel = panel,
            .gatherContext = [this]() -> QCoro::Task<ApplicationContext> {
                // A copy: co_return of a member would move it away.
                ApplicationContext gathered = frontContext;
                co_return gathered;
            },
            .caretRect = {},
            .screens = [this] { return QList<QRectF>{panel.screenFrame}; },
            .notify =
                [this](WritingToolMenuController::NoticeKind kind, const QString& title, const QString& message) {
                    notices.append({kind, title, message});
                },
            .checkPasteTarget =
                [this] {
                    // The order of the two conditions matters: while the panel holds the keys the
                    // counter is not touched, so only checks made after their release use it up.
                    // With a count of 4, four such checks are refused and the fifth reads
                    // readiness.
                    if (panel.holdsKeys || checksBeforeFocusReturns-- > 0)
                        return PasteTargetReadiness{
                            .isReady = false, .reason = QStringLiteral("No focused UI element found")};
                    return readiness;
                },
            .selectAll =
                [this] {
                    ++selectAlls;
                    return true;
                },
            .paste = [this](QString text) -> QCoro::Task<bool> {
                // Recorded before the outcome is returned, so the list holds attempts and not only
                // successful pastes.
                pasted.append(text);
                co_return pasteWorks;
            },
            .copy = [this](const QString& text) { copied.append(text); },
            .selectionReplaced = [this] { ++selectionsReplaced; },
            .frontTarget = [this] { return front; },
            .activate =
                [this](quint64 window) {
                    activations.append(window);
                    if (onActivate)
                        onActivate();
                    return true;
                },
            .shortcutText = {},
            .now = [this] { return now; },
            .languageModelOffer = [this] { return languageModelOffer ? languageModelOffer() : std::nullopt; },
            .offerLanguageModel =
                [this](const QString& title, const QString& message, const LanguageModelDownloadOffer& offer) {
                    offers.append({title, message, offer.actionTitle()});
                }};
        if (hasCaret) {
            deps.caretRect = [this]() -> QCoro::Task<QRectF> {
                // As the desktop's accessibility answers: on a later turn of the event loop.
                if (caretReadWaits) {
                    // Passing through the event loop makes the caret arrive after the caller has
                    // gone on, which is the order of events a shortcut run has to survive.
                    QCoro::Task<> pausing = QCoro::sleepFor(std::chrono::milliseconds(1));
                    co_await std::move(pausing);
                }
                if (!caret)
                    throw TextCursorPositionService::CursorError(
                        TextCursorPositionService::CursorError::Kind::noFocusedElement);
                co_return *caret;
            };
        }
        return std::make_unique<WritingToolMenuController>(std::move(deps));
    }

    // The prompt is made from the name, so "Fix spelling" gets "Fix spelling it", which the run
    // test looks for in the record.
    std::shared_ptr<ToolDefinition> tool(const QString& name, ToolTypeCase type = ToolTypeCase::textEnhancement)
    {
        auto made = ToolDefinition::make({.name = name,
            .prompt = name + QStringLiteral(" it"),
            .toolType = type,
            .scope = ToolScope::writing,
            .isWritingToolEligible = true});
        context.insert(made);
        // Saved straight away so that a later hasChanges() check speaks of the controller's writes
        // and not of this setup.
        context.save();
        return made;
    }
    void showMenu() { test::awaitWithin(controller->showMenu()); }
    // The request is an index in order of arrival. Starting a run does not mean its request has
    // arrived, so wait for answers to grow before calling this.
    void answer(int request, const QString& text)
    {
        ASSERT_GT(answers.size(), request);
        answers[request].yield(text);
    }
    // The request must already be in answers; unlike answer(), this does not check the index.
    void fail(int request, const std::exception_ptr& error) { answers[request].finish(error); }
    // Waits for the run the controller currently holds. A run that was replaced by a newer one has
    // to be watched through its stored record instead.
    void awaitRun() { test::awaitWithin(controller->takeRun()); }
    // Drives a replace() to its end, whether it pastes or refuses. Call it after replace(), which
    // only starts the delivery.
    void awaitDelivery()
    {
        QCoro::Task<void> delivering = controller->takeDelivery();
        // The select-all pause and the wait for the window go through the scheduler, which moves by hand.
        for (int step = 0; step < 100 && !delivering.isReady(); ++step) {
            // Posted events go first so that the delivery can reach its next pause and register it
            // before the clock moves.
            test::handlePostedEvents();
            scheduler.advance(std::chrono::milliseconds(25));
        }
        test::awaitWithin(std::move(delivering));
    }
    QList<std::shared_ptr<WritingToolInvocation>> invocations() { return context.fetch<WritingToolInvocation>(); }
    // Joins title and message so that one comparison checks the wording, the number and the order
    // of the notices. The kind is left out and is checked separately where it matters.
    QStringList titles() const
    {
        QStringList list;
        for (const Notice& notice : notices)
            list.append(notice.title + QStringLiteral(": ") + notice.message);
        return list;
    }
};

} // namespace

// A selection of nothing but white space counts as no selection and gives way to the field. An
// overlong selection is refused outright and not cut short: 100,001 characters yield a notice and
// no input.
TEST(WritingToolMenuControllerTest, TheInputIsTheTrimmedSelectionElseTheWholeFieldElseNothing)
{
    // No text means that the input is refused, and an empty notice means that nothing may be
    // shown.
    struct Case {
        std::optional<QString> selected;
        std::optional<QString> field;
        std::optional<QString> text;
        bool usedFullText;
        QString notice;
    };
    const QList<Case> cases{
        {QStringLiteral(" chosen "), QStringLiteral("field text"), QStringLiteral("chosen"), false, {}},
        {QStringLiteral(" \n\t"), QStringLiteral(" field text\n"), QStringLiteral("field text"), true, {}},
        {std::nullopt, std::nullopt, std::nullopt, false,
            QStringLiteral("Select Text: Please select some text to use writing tools.")},
        {QString(100001, QLatin1Char('a')), std::nullopt, std::nullopt, false,
            QStringLiteral("Select Text: The selection is too long.")},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so the notices compared below come from this case alone.
        WritingToolsFixture f;
        SCOPED_TRACE(c.text.value_or(QStringLiteral("(none)")).left(20).toStdString());
        const auto input = f.controller->resolveInput(ApplicationContext{.selectedText = c.selected,
            .focusedInputText = c.field,
            .focusedInputSelectionRange = std::nullopt,
            .bundleIdentifier = std::nullopt,
            .applicationName = std::nullopt,
            .timestamp = {}});
        ASSERT_EQ(input.has_value(), c.text.has_value());
        if (input) {
            EXPECT_EQ(input->text, *c.text);
            EXPECT_EQ(input->usedFullText, c.usedFullText);
            EXPECT_EQ(input->selectionAvailable, !c.usedFullText);
        }
        EXPECT_EQ(f.titles(), c.notice.isEmpty() ? QStringList{} : QStringList{c.notice});
    }
}

// The panel keeps 12 points from the caret and from the screen edges, and is centred on the
// caret's middle. For the caret at x 600, 600 - 12 - 300 gives 288 and 410 - 100 gives 310. At x
// 100 the left side would be negative, so it goes to the right: 102 + 12 gives 114. Near the
// bottom, y is held at 800 - 200 - 12 = 588, and near the top at 12.
TEST(WritingToolMenuControllerTest, ThePanelsPlaceAndSize)
{
    // The height has a floor and a ceiling. An empty list still gets 140, and although 4 rows (180
    // in the menu test) to 8 rows (324) grow by 36 a row, the ninth adds only 26.
    EXPECT_EQ(geometry::estimatedHeight(0), 140);
    EXPECT_EQ(geometry::estimatedHeight(8), 324);
    EXPECT_EQ(geometry::estimatedHeight(9), 350);
    const QRectF screen(0, 0, 1000, 800);
    const QSizeF size(300, 200);
    struct Case {
        const char* name;
        std::optional<QRectF> caret;
        std::optional<QRectF> screen;
        QPointF origin;
    };
    const QList<Case> cases{
        {"left of the caret", QRectF(600, 400, 2, 20), screen, QPointF(288, 310)},
        {"right of a caret near the left edge", QRectF(100, 400, 2, 20), screen, QPointF(114, 310)},
        {"raised above the bottom edge", QRectF(600, 780, 2, 18), screen, QPointF(288, 588)},
        {"kept below the top edge", QRectF(600, 5, 2, 18), screen, QPointF(288, 12)},
        {"centred without a caret", std::nullopt, screen, QPointF(350, 300)},
        {"at the origin without a screen", QRectF(600, 400, 2, 20), std::nullopt, QPointF(0, 0)},
        {"on a second screen", QRectF(1500, 400, 2, 20), QRectF(1000, 0, 1000, 800), QPointF(1188, 310)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(geometry::panelOrigin(c.caret, c.screen, size), c.origin);
    }
    EXPECT_EQ(geometry::screenContaining(QPointF(1500, 10), {screen, QRectF(1000, 0, 1000, 800)}),
        QRectF(1000, 0, 1000, 800));
    // A point on no screen falls back to the first in the list, so the caller gets a usable frame
    // even for a stray caret.
    EXPECT_EQ(geometry::screenContaining(QPointF(5000, 10), {screen}), screen) << "the primary one";
}

TEST(WritingToolMenuControllerTest, TheMenuOpensBesideTheCaretAndASecondOneClosesTheFirst)
{
    WritingToolsFixture f;
    f.showMenu();
    ASSERT_EQ(f.panel.presented, 1);
    EXPECT_TRUE(f.controller->isMenuPresented());
    EXPECT_EQ(f.controller->initialInputText(), QStringLiteral("teh text"));
    EXPECT_EQ(f.controller->tools().size(), 4) << "the built-in tools";
    // The caret starts at x 900, so 900 - 12 - 300 gives 588; its middle is at y 509, and half of
    // the 180 high panel above that gives 419.
    EXPECT_EQ(*f.panel.current, QRectF(588, 419, 300, 180)) << "left of the caret, 4 rows high";

    f.showMenu();
    EXPECT_EQ(f.panel.closed, 1) << "no panel is left behind";
    EXPECT_EQ(f.panel.presented, 2);

    // Calls the callback from the second present(). The controller must forget the panel here
    // without having closed it itself.
    f.panel.onClosed();
    EXPECT_FALSE(f.controller->isMenuPresented()) << "Escape or a press outside";

    // With no caret the fixture's read throws, and the panel lands in the middle of the 1920 by
    // 1080 screen.
    f.caret.reset();
    f.showMenu();
    EXPECT_EQ(f.panel.current->center(), QPointF(960, 540)) << "an unreadable caret centres it";
}

// Follows one run from start to finish. The record is written as in progress before the answer and
// completed afterwards, so a run that never gets an answer still leaves a trace.
TEST(WritingToolMenuControllerTest, ARunIsRecordedShownAndMarksTheToolUsed)
{
    WritingToolsFixture f;
    auto tool = f.tool(QStringLiteral("Fix spelling"));
    f.showMenu();
    ASSERT_TRUE(f.controller->runToolById(tool->id().toString(QUuid::WithoutBraces)));
    EXPECT_EQ(f.controller->stage(), QStringLiteral("running"));
    EXPECT_EQ(f.controller->runningToolName(), QStringLiteral("Fix spelling"));
    // The request reaches the model on its own time, and answering before that would fail for lack
    // of a request.
    ASSERT_TRUE(test::waitUntil([&] { return f.answers.size() == 1; }));
    ASSERT_EQ(f.invocations().size(), 1);
    EXPECT_EQ(f.invocations().first()->state(), ToolCallState::inProgress) << "saved before the model answers";
    EXPECT_TRUE(f.prompts.first().contains(QStringLiteral("teh text")));
    EXPECT_EQ(f.models.first().id(), ModelConfig::defaultLLMModel().modelId) << "no model of its own: the default";
    f.answer(0, QStringLiteral(" the text "));
    f.awaitRun();

    EXPECT_EQ(f.controller->stage(), QStringLiteral("result"));
    // The model's spaces are kept in the shown and the stored result; trimming happens later, when
    // the text is pasted.
    EXPECT_EQ(f.controller->outputText(), QStringLiteral(" the text "));
    EXPECT_EQ(f.controller->lastToolName(), QStringLiteral("Fix spelling"));
    const auto invocation = f.invocations().first();
    EXPECT_EQ(invocation->state(), ToolCallState::completed);
    EXPECT_EQ(invocation->toolDefinitionId(), tool->id());
    EXPECT_EQ(invocation->inputText(), QStringLiteral("teh text"));
    EXPECT_EQ(invocation->outputText(), QStringLiteral(" the text "));
    EXPECT_EQ(invocation->promptText(), QStringLiteral("Fix spelling it"));
    EXPECT_EQ(invocation->sourceAppBundleId(), QStringLiteral("org.example.Editor"));
    EXPECT_EQ(invocation->sourceAppName(), QStringLiteral("Editor"));
    EXPECT_EQ(invocation->modelId(), ModelConfig::defaultLLMModel().modelId);
    ASSERT_TRUE(invocation->toolCallId().has_value());
    EXPECT_EQ(f.context.fetch<ToolCall>().size(), 1) << "the tracking call is kept";
    EXPECT_TRUE(invocation->durationMs().has_value());
    EXPECT_EQ(tool->lastUsedAt(), f.now);
    // The controller must have saved the completed record and the tool's last use by itself.
    EXPECT_FALSE(f.context.hasChanges());
}

TEST(WritingToolMenuControllerTest, AOneOffInstructionIsNotStoredAndLeavesTheToolsUnused)
{
    WritingToolsFixture f;
    // Without a bundle identifier the record falls back to "unknown", which is checked at the end.
    f.frontContext.bundleIdentifier.reset();
    f.showMenu();
    // The instruction and the input are both blank here, and a single notice about the instruction
    // is expected, not two.
    EXPECT_FALSE(f.controller->runOneOffPrompt(QStringLiteral("  "), QStringLiteral(" ")));
    EXPECT_EQ(f.titles(), QStringList{QStringLiteral("Prompt Needed: Describe the change you want to apply.")})
        << "only the instruction is asked for";
    // A blank instruction is answered with a notice, but one that is too long sets promptMessage
    // instead. The next accepted run clears that message again.
    EXPECT_FALSE(f.controller->runOneOffPrompt(QString(4001, QLatin1Char('x'))));
    EXPECT_EQ(f.controller->promptMessage(), QStringLiteral("Keep the instruction under 4,000 characters."));
    EXPECT_TRUE(f.invocations().isEmpty()) << "nothing is sent or stored";

    ASSERT_TRUE(f.controller->runOneOffPrompt(QStringLiteral(" Make it rhyme ")));
    EXPECT_EQ(f.controller->runningToolName(), QStringLiteral("Custom prompt"));
    EXPECT_TRUE(f.controller->promptMessage().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return f.answers.size() == 1; }));
    f.answer(0, QStringLiteral("Rhymed"));
    f.awaitRun();
    const auto invocation = f.invocations().first();
    EXPECT_EQ(invocation->promptText(), QStringLiteral("Make it rhyme"));
    EXPECT_EQ(invocation->toolType(), ToolTypeCase::prompt);
    EXPECT_EQ(invocation->sourceAppBundleId(), QStringLiteral("unknown"));
    // Looks through the stored tools to show that a one-off run neither refers to one of them nor
    // marks one as used.
    for (const auto& tool : f.context.fetch<ToolDefinition>()) {
        EXPECT_NE(std::optional(tool->id()), invocation->toolDefinitionId());
        EXPECT_FALSE(tool->lastUsedAt().has_value());
    }
}

TEST(WritingToolMenuControllerTest, AFailedRunSaysSoAndOnlyTheLatestRunCounts)
{
    WritingToolsFixture f;
    auto first = f.tool(QStringLiteral("First"));
    auto second = f.tool(QStringLiteral("Second"), ToolTypeCase::prompt);
    f.showMenu();
    ASSERT_TRUE(f.controller->run(first, f.controller->initialInputText()));
    // Starting a second run while the first still waits replaces it for the panel but does not
    // cancel it: both requests reach the model.
    ASSERT_TRUE(f.controller->run(second, f.controller->initialInputText()));
    ASSERT_TRUE(test::waitUntil([&] { return f.answers.size() == 2; }));
    f.answer(0, QStringLiteral("Stale"));
    // Polls the store, because the first run is no longer the one that awaitRun() would wait for.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::ranges::any_of(
            f.invocations(), [](const auto& i) { return i->outputText() == QStringLiteral("Stale"); });
    })) << "the replaced run is still recorded as it ended";
    EXPECT_EQ(f.controller->stage(), QStringLiteral("running")) << "the replaced run changes nothing";
    EXPECT_EQ(f.controller->runningToolName(), QStringLiteral("Second"));
    EXPECT_FALSE(first->lastUsedAt().has_value());

    // Failing the current run returns the panel to the tool list with one error notice, and the
    // same message goes into the record.
    f.fail(1, std::make_exception_ptr(ToolError::executionFailed(QStringLiteral("model is down"))));
    f.awaitRun();
    EXPECT_EQ(f.controller->stage(), QStringLiteral("menu"));
    ASSERT_EQ(f.notices.size(), 1);
    EXPECT_EQ(f.notices.first().kind, WritingToolMenuController::NoticeKind::error);
    EXPECT_EQ(f.notices.first().title, QStringLiteral("Writing Tool Failed"));
    // Kept in a variable because the iterator found below points into this list and is used after
    // the search.
    const auto all = f.invocations();
    const auto failed = std::ranges::find_if(all, [&](const auto& i) { return i->toolDefinitionId() == second->id(); });
    ASSERT_NE(failed, all.end());
    EXPECT_EQ((*failed)->state(), ToolCallState::failed);
    EXPECT_EQ((*failed)->errorMessage(), f.notices.first().message);
    // A duration belongs to a completed run; a failed one leaves it empty.
    EXPECT_FALSE((*failed)->durationMs().has_value());

    // Dismissed while running: idle at once, and the late answer shows nothing.
    ASSERT_TRUE(f.controller->run(first, f.controller->initialInputText()));
    // Dismissing frees the controller at once but does not hold back the request, which still
    // arrives as number 2. Its answer must open no result and add no notice to the one from the
    // failed run.
    f.controller->dismiss();
    EXPECT_FALSE(f.controller->isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return f.answers.size() == 3; }));
    f.answer(2, QStringLiteral("Late"));
    f.awaitRun();
    EXPECT_FALSE(f.controller->showsResult());
    EXPECT_EQ(f.notices.size(), 1);
}

// A tool whose model this computer has no way to reach has not failed: the notice says where a language model is
// set up, offering the on-device one's download when there is one to offer.
TEST(WritingToolMenuControllerTest, AToolWithNoLanguageModelOffersTheDownloadBesideTheKey)
{
    const QString key = QStringLiteral("add a provider API key in Settings → Advanced → Custom Models.");
    // These routing errors leave the user with something to set up, so they are told apart from a
    // failed run. The same error reads differently depending on whether a download can be offered
    // at that moment.
    const struct {
        const char* name;
        LLMRoutingError error;
        bool offered;
        QString message;
    } cases[] = {
        {"no backend, offered", LLMRoutingError::noLanguageModelSetUp(), true,
            "For this writing tool, download SmolLM2 360M (720 MB), which runs on this computer, or " + key},
        {"no backend, nothing to offer", LLMRoutingError::noLanguageModelSetUp(), false,
            "For this writing tool, " + key},
        {"the on-device model chosen, nothing to offer", LLMRoutingError::onDeviceModelNotDownloaded(), false,
            "For this writing tool, download a language model in Settings › Advanced › On-Device Models, or " + key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WritingToolsFixture f;
        int downloads = 0;
        f.languageModelOffer = test::smolLM2OfferWhile(c.offered, downloads);
        auto tool = f.tool(QStringLiteral("Fix"));
        f.showMenu();
        ASSERT_TRUE(f.controller->run(tool, f.controller->initialInputText()));
        ASSERT_TRUE(test::waitUntil([&] { return f.answers.size() == 1; }));
        f.fail(0, std::make_exception_ptr(c.error));
        f.awaitRun();
        // Either the offer with its download action or a plain notice appears, not both; otherwise
        // the user would be told the same thing twice.
        if (c.offered) {
            EXPECT_TRUE(f.notices.isEmpty());
            ASSERT_EQ(f.offers.size(), 1);
            EXPECT_EQ(f.offers[0].title, "No Language Model Set Up");
            EXPECT_EQ(f.offers[0].message, c.message);
            EXPECT_EQ(f.offers[0].action, "Download SmolLM2 360M (720 MB)");
        } else {
            EXPECT_TRUE(f.offers.isEmpty());
            ASSERT_EQ(f.notices.size(), 1);
            // A warning, where a run that really failed is reported as an error.
            EXPECT_EQ(f.notices[0].kind, WritingToolMenuController::NoticeKind::warning);
            EXPECT_EQ(f.notices[0].title, "No Language Model Set Up");
            EXPECT_EQ(f.notices[0].message, c.message);
        }
    }
}

TEST(WritingToolMenuControllerTest, ReplacePastesOverTheWholeFieldAfterSelectingItAndCopyKeepsTheResult)
{
    WritingToolsFixture f;
    // With no selection the input is the whole field, so Replace has to select everything before
    // it pastes.
    f.frontContext.selectedText.reset();
    auto tool = f.tool(QStringLiteral("Polish"));
    f.showMenu();
    f.controller->run(tool, f.controller->initialInputText());
    ASSERT_TRUE(test::waitUntil([&] { return f.answers.size() == 1; }));
    f.answer(0, QStringLiteral("  All of the field.\n"));
    f.awaitRun();
    f.controller->replace();
    // The select-all happens within replace() itself, while the paste waits for the scheduler,
    // which has not moved yet.
    EXPECT_EQ(f.selectAlls, 1);
    EXPECT_TRUE(f.pasted.isEmpty()) << "the paste waits for the select-all to land";
    f.awaitDelivery();
    // The text is trimmed on its way to the field: the two leading spaces and the final line break
    // of the answer are gone.
    EXPECT_EQ(f.pasted, QStringList{QStringLiteral("All of the field.")});
    EXPECT_EQ(f.selectionsReplaced, 1) << "what Replace selected and pasted over is no selection any more";
    // Read from the scheduler's clock, so this shows that the pause was really waited for before
    // the paste.
    EXPECT_GE(f.scheduler.now(), WritingToolMenuController::selectAllPause);
    EXPECT_FALSE(f.controller->isMenuPresented());
    EXPECT_TRUE(f.notices.isEmpty());

    // A second fixture because Replace has closed the first panel; Copy likewise closes the panel
    // after handing over the text.
    WritingToolsFixture g;
    g.showMenu();
    g.controller->run(g.tool(QStringLiteral("Polish")), g.controller->initialInputText());
    ASSERT_TRUE(test::waitUntil([&] { return g.answers.size() == 1; }));
    g.answer(0, QStringLiteral("Copied"));
    g.awaitRun();
    EXPECT_TRUE(g.controller->copyResult());
    EXPECT_EQ(g.copied, QStringList{QStringLiteral("Copied")});
    EXPECT_FALSE(g.controller->isMenuPresented());
}

// The field in front is read for the paste only once the panel has given the keys back, and given a moment to hear
// that it has the focus again; a field that never comes back is refused as one without the focus.
TEST(WritingToolMenuControllerTest, ReplaceReadsTheFieldOnceThePanelHasGivenTheKeysBack)
{
    // Counts of refused checks after the keys are back: 0 pastes at the first check, 4 needs a
    // fifth, and 1000 outlasts the controller's patience, so it must give up by itself.
    const struct {
        const char* name;
        int checksBeforeFocusReturns;
        bool pastes;
    } cases[] = {{"the focus back at once", 0, true}, {"the focus back a moment later", 4, true},
        {"the focus never back", 1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WritingToolsFixture f;
        f.showMenu();
        // Guards the test's premise: if the panel did not hold the keys, a paste check made too
        // early would go unnoticed.
        ASSERT_TRUE(f.panel.holdsKeys);
        f.controller->run(f.tool(QStringLiteral("Polish")), f.controller->initialInputText());
        ASSERT_TRUE(test::waitUntil([&] { return f.answers.size() == 1; }));
        f.answer(0, QStringLiteral("Result"));
        f.awaitRun();
        // Set just before Replace, so the count applies to the checks that Replace makes.
        f.checksBeforeFocusReturns = c.checksBeforeFocusReturns;
        f.controller->replace();
        f.awaitDelivery();
        if (c.pastes) {
            EXPECT_EQ(f.pasted, QStringList{QStringLiteral("Result")});
            EXPECT_TRUE(f.notices.isEmpty()) << qPrintable(f.titles().join(u'\n'));
            EXPECT_FALSE(f.controller->isMenuPresented());
        } else {
            EXPECT_TRUE(f.pasted.isEmpty());
            // The wording after the colon is the reason given by the last refused check, passed on
            // to the user.
            EXPECT_EQ(f.titles(), QStringList{QStringLiteral("Paste Unavailable: No focused UI element found")});
            EXPECT_TRUE(f.controller->isMenuPresented()) << "the panel stays with its result";
            EXPECT_TRUE(f.panel.holdsKeys) << "and takes the keys again";
        }
    }
}

TEST(WritingToolMenuControllerTest, ReplaceRefusesWhatItCannotPasteSafelyAndKeepsTheResult)
{
    // The arrangement is made after the result exists and right before Replace, so the refusal can
    // come only from the state at paste time and not from the run.
    struct Case {
        const char* name;
        std::function<void(WritingToolsFixture&)> arrange;
        QString notice;
        bool hasCaret = true;
    };
    const QList<Case> cases{
        {"no focused field",
            [](WritingToolsFixture& f) {
                f.readiness = {.isReady = false, .reason = QStringLiteral("No focused UI element found")};
            },
            QStringLiteral("Paste Unavailable: No focused UI element found")},
        {"a focus that takes no text",
            [](WritingToolsFixture& f) { f.readiness = {.isReady = false, .reason = std::nullopt}; },
            QStringLiteral("Paste Unavailable: Paste the result manually.")},
        {"another window in front that will not give way",
            [](WritingToolsFixture& f) {
                // Another window of the same process. Activation reports success but front does
                // not change, so the controller has to look at the front again instead of relying
                // on that answer.
                f.front = WritingToolTarget{99, 4242};
            },
            QStringLiteral("Paste Unavailable: The original window is no longer available. Use Copy instead.")},
        {"the same window now another process's",
            [](WritingToolsFixture& f) {
                // The window number matches but the process does not, as when a number is used
                // again after its window closed.
                f.front = WritingToolTarget{77, 5000};
            },
            QStringLiteral("Paste Unavailable: The original window is no longer available. Use Copy instead.")},
        {"a desktop without a caret to read", [](WritingToolsFixture&) {},
            QStringLiteral("Paste Unavailable: Replacing text is not available on this desktop. Use Copy instead."),
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritingToolsFixture f;
        // Built anew because the caret callback is fixed when the controller is made; this has to
        // come before the menu is shown.
        f.controller = f.makeController(c.hasCaret);
        f.showMenu();
        f.controller->run(f.tool(QStringLiteral("Polish")), f.controller->initialInputText());
        ASSERT_TRUE(test::waitUntil([&] { return f.answers.size() == 1; }));
        f.answer(0, QStringLiteral("Result"));
        f.awaitRun();
        c.arrange(f);
        f.controller->replace();
        f.awaitDelivery();
        // A refusal has to leave things as they were: one notice, nothing selected or pasted, and
        // the result still in a panel that has the keys, so that Copy remains possible.
        EXPECT_EQ(f.titles(), QStringList{c.notice});
        EXPECT_TRUE(f.pasted.isEmpty());
        EXPECT_EQ(f.selectAlls, 0);
        EXPECT_EQ(f.selectionsReplaced, 0) << "the selection stands";
        EXPECT_TRUE(f.controller->isMenuPresented()) << "the panel stays with its result";
        EXPECT_TRUE(f.panel.holdsKeys) << "and with the keys";
        EXPECT_EQ(f.controller->outputText(), QStringLiteral("Result"));
    }

    // A window that comes back to the front when asked gets the paste.
    WritingToolsFixture f;
    f.showMenu();
    f.controller->run(f.tool(QStringLiteral("Polish")), f.controller->initialInputText());
    ASSERT_TRUE(test::waitUntil([&] { return f.answers.size() == 1; }));
    f.answer(0, QStringLiteral("Result"));
    f.awaitRun();
    f.front = WritingToolTarget{99, 1};
    // Plays a window manager that obeys: the front goes from window 99 back to window 77, the one
    // the menu was opened over.
    f.onActivate = [&] { f.front = WritingToolTarget{77, 4242}; };
    f.controller->replace();
    f.awaitDelivery();
    // Asked for once, and by the number of the original window.
    EXPECT_EQ(f.activations, QList<quint64>{77});
    EXPECT_EQ(f.pasted, QStringList{QStringLiteral("Result")});
}

TEST(WritingToolMenuControllerTest, APerToolShortcutRunsInTheOpenPanelAndAnUnknownToolIsReported)
{
    WritingToolsFixture f;
    auto tool = f.tool(QStringLiteral("Shorten"));
    // An identifier that no tool has must end in a notice before a panel is opened.
    test::awaitWithin(f.controller->runTool(QUuid::createUuid()));
    EXPECT_EQ(f.titles(), QStringList{QStringLiteral("Tool Not Found: The selected writing tool no longer exists.")});
    EXPECT_EQ(f.panel.presented, 0);

    f.showMenu();
    test::awaitWithin(f.controller->runTool(tool->id()));
    EXPECT_EQ(f.panel.presented, 1) << "the open panel shows the run";
    EXPECT_EQ(f.controller->runningToolName(), QStringLiteral("Shorten"));

    // Without a panel: one opens at the caret for the run, though the run began while the caret was read.
    f.controller->dismiss();
    // The caret now arrives on a later turn, by which time the run is already going. Opening the
    // panel then must not reset the running tool.
    f.caretReadWaits = true;
    test::awaitWithin(f.controller->runTool(tool->id()));
    EXPECT_EQ(f.panel.presented, 2) << "the tool's shortcut shows its run in a panel";
    EXPECT_TRUE(f.controller->isMenuPresented());
    EXPECT_EQ(f.controller->runningToolName(), QStringLiteral("Shorten"));
}

// Resizes are measured from the last requested height, and while an animation runs just the newest
// request is remembered.
TEST(WritingToolMenuControllerTest, ThePanelFollowsItsContentOneAnimationAtATime)
{
    WritingToolsFixture f;
    f.showMenu();
    const QPointF center = f.panel.current->center();
    f.controller->updatePanelContentHeight(250);
    // Only 0.4 points from the height already asked for, too little to be worth a resize; without
    // such a tolerance rounding in the layout could keep the panel moving.
    f.controller->updatePanelContentHeight(250.4);
    ASSERT_EQ(f.panel.animations.size(), 1) << "within half a point: no second resize";
    EXPECT_EQ(f.panel.animations.first().center(), center) << "it grows about its centre";
    EXPECT_EQ(f.panel.animations.first().height(), 250);
    f.controller->updatePanelContentHeight(200);
    f.controller->updatePanelContentHeight(400);
    f.controller->updatePanelContentHeight(160);
    EXPECT_EQ(f.panel.animations.size(), 1) << "none while one runs";
    // Finishing the first animation starts the next one towards 160. The heights 200 and 400,
    // asked for in between, are never animated to.
    f.panel.finishAnimation();
    ASSERT_EQ(f.panel.animations.size(), 2);
    EXPECT_EQ(f.panel.animations.last().height(), 160) << "the latest request wins";
}

// Durations are cut down to whole milliseconds, not rounded: 1.2345 s is 1234.5 ms and is kept as
// 1234, and 0.0009 s is 0.9 ms and becomes 0. A call without a duration leaves the field empty,
// which is not the same as 0.
TEST(WritingToolMenuControllerTest, TheRecorderKeepsWholeMillisecondsAndNoDurationWithoutOne)
{
    WritingToolsFixture f;
    struct Case {
        std::optional<double> seconds;
        std::optional<qint64> durationMs;
    };
    for (const Case& c : {Case{1.2345, 1234}, Case{0.0009, 0}, Case{std::nullopt, std::nullopt}}) {
        auto invocation = WritingToolInvocation::make({.promptText = QStringLiteral("p"),
            .modelConfig = ModelConfig::defaultLLMModel(),
            .sourceAppBundleId = QStringLiteral("unknown"),
            .state = ToolCallState::inProgress});
        // The first save puts the record into the context; complete() then works on the same
        // record, so three rounds must leave three records and not six.
        EXPECT_TRUE(f.recorder.save(invocation));
        auto call = std::make_shared<ToolCall>();
        // The recorder takes the duration from the tracking call and does no timing of its own.
        call->setDuration(c.seconds);
        EXPECT_TRUE(f.recorder.complete(invocation, QStringLiteral("out"), call));
        EXPECT_EQ(invocation->durationMs(), c.durationMs);
        EXPECT_EQ(invocation->toolCallId(), call->id());
        EXPECT_EQ(invocation->state(), ToolCallState::completed);
    }
    EXPECT_EQ(f.invocations().size(), 3) << "a record already in the context is not inserted twice";
    EXPECT_FALSE(f.context.hasChanges());
}

// The prompt travels as the prompt of a temporary tool while the text to process stays empty, so
// the instruction and input already combined in it are not sent twice.
TEST(WritingToolMenuControllerTest, TheLanguageModelServiceSendsTheWholePromptAsAWritingTool)
{
    std::shared_ptr<ToolDefinition> seen;
    // Starts with a marker so that the check for an empty text below can pass only if the service
    // really passed one.
    QString seenText = QStringLiteral("(unset)");
    WritingToolLLMService service([&](QString text, std::shared_ptr<ToolDefinition> tool,
                                      std::optional<LLMProcessingContext> context) -> QCoro::Task<LLMProcessingResult> {
        seen = tool;
        seenText = text;
        EXPECT_FALSE(context.has_value());
        // The spaces around the answer show that the service returns the processed text untouched.
        co_return LLMProcessingResult{.processedText = QStringLiteral(" answer "), .modelId = QStringLiteral("m")};
    });
    const AIModel model = AIModel::defaultLLMModel();
    EXPECT_EQ(
        test::awaitWithin(service.processText(QStringLiteral("Whole prompt"), model)), QStringLiteral(" answer "));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seenText.isEmpty());
    EXPECT_EQ(seen->name(), QStringLiteral("Writing Tool Execution"));
    EXPECT_EQ(seen->prompt(), QStringLiteral("Whole prompt"));
    EXPECT_EQ(seen->scope(), ToolScope::writing);
    EXPECT_EQ(seen->toolType(), ToolTypeCase::prompt);
    EXPECT_EQ(seen->modelConfig(), ModelConfig(model));
    // The temporary tool belongs to no context, so a later save cannot add it to the user's tools.
    EXPECT_FALSE(seen->modelContext()) << "never stored";
}
