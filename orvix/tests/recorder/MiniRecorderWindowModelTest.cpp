#include "recorder/MiniRecorderWindowModel.h"
#include "RecordingDictationCommands.h"
#include "dictation/DelayScheduler.h"
#include "modes/TranscriptionMode.h"
#include "recorder/FakeRecorderPanel.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace orvix;
using namespace std::chrono_literals;
using WindowState = MiniRecorderWindowState;

namespace {

// A dictation whose start the session may refuse: the state then stays idle.
class PillDictation final : public test::RecordingDictationCommands {
public:
    bool refuseStart = false;
    void startDictation(DictationInitiator initiator) override
    {
        if (refuseStart)
            calls << QStringLiteral("start(refused)");
        else
            RecordingDictationCommands::startDictation(initiator);
    }
};

std::shared_ptr<TranscriptionMode> pillMode(const QString& name, std::optional<QString> icon = {})
{
    TranscriptionMode::Arguments arguments;
    arguments.name = name;
    arguments.icon = std::move(icon);
    return TranscriptionMode::make(arguments);
}

struct PillFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    std::shared_ptr<FakeScreenProvider> screens = std::make_shared<FakeScreenProvider>();
    ManualDelayScheduler scheduler;
    PillDictation dictation;
    AudioRecorderState recorder = AudioRecorderState::ready;
    bool leftButton = false;
    int cursorDepth = 0;
    QList<std::shared_ptr<TranscriptionMode>> modes{
        pillMode("Dictate", "mic"), pillMode("Email", "  envelope \n"), pillMode("Notes", "  ")};
    std::shared_ptr<TranscriptionMode> active = modes[0];
    std::shared_ptr<TranscriptionMode> next;
    QList<QString> selected;
    test::FakeRecorderPanel* panel = nullptr;
    std::unique_ptr<MiniRecorderWindowManager> manager;
    std::unique_ptr<MiniRecorderWindowModel> pill;

    PillFixture()
    {
        screens->screens = {DisplayInfo{1, "one", QRectF(0, 0, 1440, 900), "one/1", QRectF(0, 0, 1440, 900)}};
        screens->main = screens->screens.first();
        manager = std::make_unique<MiniRecorderWindowManager>(MiniRecorderWindowManager::Dependencies{
            .settings = settings,
            .screens = screens,
            .scheduler = scheduler,
            .dictationState = [this] { return dictation.state(); },
            .makePanel =
                [this] {
                    auto made = std::make_unique<test::FakeRecorderPanel>();
                    panel = made.get();
                    return made;
                },
            .isLeftMouseButtonDown = [this] { return leftButton; },
        });
        QObject::connect(&dictation, &DictationCommands::stateChanged, manager.get(),
            [this] { manager->handleDictationStateChange(); });
        manager->setup();
        scheduler.advance(100ms);
        pill = std::make_unique<MiniRecorderWindowModel>(MiniRecorderWindowModel::Dependencies{
            .manager = *manager,
            .scheduler = scheduler,
            .settings = settings,
            .dictation = &dictation,
            .recorderState = [this] { return recorder; },
            .transcriptionModes = [this] { return modes; },
            .activeTranscriptionMode = [this] { return active; },
            .modeForNextDictation = [this] { return next ? next : active; },
            .selectTranscriptionMode =
                [this](const std::shared_ptr<TranscriptionMode>& mode) {
                    selected << mode->name();
                    active = mode;
                },
            .isLeftMouseButtonDown = [this] { return leftButton; },
            .pushPointingCursor = [this] { ++cursorDepth; },
            .popPointingCursor = [this] { --cursorDepth; },
            .panelScreenVisibleFrame
            = [this] { return std::optional<QRectF>(screens->screens.first().visibleFrame()); },
        });
    }
    // Lets every resize end.
    void settle() { scheduler.advance(1s); }
};

} // namespace

TEST(MiniRecorderWindowModelTest, HoverExpandsShowsTheTooltipAndCollapsesAfterLeaving)
{
    PillFixture f;
    f.pill->pointerHoverChanged(true);
    EXPECT_EQ(f.manager->currentState(), WindowState::hovering);
    EXPECT_EQ(f.cursorDepth, 1);
    f.scheduler.advance(300ms);
    EXPECT_TRUE(f.manager->tooltipWindow() == nullptr); // no tooltip window factory: nothing to show
    f.settle();

    // Leaving and coming back within 0.5 s keeps the pill expanded.
    f.pill->pointerHoverChanged(false);
    EXPECT_EQ(f.cursorDepth, 0);
    f.scheduler.advance(400ms);
    f.pill->pointerHoverChanged(true);
    f.scheduler.advance(1s);
    EXPECT_EQ(f.manager->currentState(), WindowState::hovering);

    // Leaving with the button held starts no hover exit.
    f.leftButton = true;
    f.pill->pointerHoverChanged(false);
    f.scheduler.advance(2s);
    EXPECT_EQ(f.manager->currentState(), WindowState::hovering);
    f.leftButton = false;
    f.pill->pointerHoverChanged(true);
    f.pill->pointerHoverChanged(false);
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.manager->currentState(), WindowState::idle);
    EXPECT_EQ(f.cursorDepth, 0);
}

TEST(MiniRecorderWindowModelTest, TapStartsADictationAndShowsTheControlsLateFromTheExpandedPill)
{
    PillFixture f;
    // From the resting pill the controls show at once.
    f.pill->tap();
    EXPECT_EQ(f.dictation.calls, QStringList{"start"});
    EXPECT_TRUE(f.pill->showRecordingContent());
    EXPECT_FALSE(f.pill->isStartingDictation());
    f.settle();
    EXPECT_EQ(f.manager->currentState(), WindowState::recording);
    // Clicks while recording are the controls' business.
    f.pill->tap();
    EXPECT_EQ(f.dictation.calls.size(), 1);
    f.dictation.setState(DictationState::idle);
    EXPECT_FALSE(f.pill->showRecordingContent());
    f.settle();

    // From the expanded pill they follow 0.12 s after the dictation records.
    f.pill->pointerHoverChanged(true);
    f.settle();
    f.pill->tap();
    EXPECT_FALSE(f.pill->showRecordingContent());
    f.scheduler.advance(120ms);
    EXPECT_TRUE(f.pill->showRecordingContent());
}

TEST(MiniRecorderWindowModelTest, ARefusedStartIsGivenUpAfterTheGuardAndThePillCollapsesAgain)
{
    PillFixture f;
    f.dictation.refuseStart = true;
    f.pill->pointerHoverChanged(true);
    f.settle();
    f.pill->tap();
    EXPECT_TRUE(f.pill->isStartingDictation());
    f.pill->pointerHoverChanged(false);
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.manager->currentState(), WindowState::hovering);
    f.scheduler.advance(400ms);
    EXPECT_FALSE(f.pill->isStartingDictation());
    f.pill->pointerHoverChanged(true);
    f.pill->pointerHoverChanged(false);
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.manager->currentState(), WindowState::idle);
}

TEST(MiniRecorderWindowModelTest, TransportGoesThroughTheOrchestrator)
{
    PillFixture f;
    f.recorder = AudioRecorderState::recording;
    f.pill->togglePauseResume();
    f.recorder = AudioRecorderState::paused;
    f.pill->togglePauseResume();
    f.recorder = AudioRecorderState::ready;
    f.pill->togglePauseResume();
    f.pill->handleStop();
    f.recorder = AudioRecorderState::recording;
    f.pill->handleStop();
    f.manager->setCancelConfirmationVisible(true);
    f.pill->handleCancel();
    EXPECT_FALSE(f.manager->isCancelConfirmationVisible());
    EXPECT_EQ(f.dictation.calls, (QStringList{"pause", "resume", "cancel", "stop", "cancel"}));
}

TEST(MiniRecorderWindowModelTest, ShownModeAndDropdownOrder)
{
    PillFixture f;
    EXPECT_EQ(f.pill->modeIconName(), "mic");
    // Idle: the mode the next dictation would use; a summarizer falls back to the current mode.
    f.next = f.modes[1];
    EXPECT_EQ(f.pill->modeIconName(), "envelope");
    // The symbol is drawn in white; a name without a drawing leaves the source empty for the mode's initial.
    EXPECT_EQ(f.pill->modeSymbolSource(), "image://symbol/envelope?color=ffffff");
    f.next = pillMode("Prompt Improver", "brain");
    EXPECT_EQ(f.pill->modeSymbolSource(), "image://symbol/brain?color=ffffff");
    f.next = pillMode("Own", "customLogo");
    EXPECT_EQ(f.pill->modeSymbolSource(), "");
    f.next = pillMode("Summary");
    f.next->setKind(TranscriptionModeKind::summarizer);
    EXPECT_EQ(f.pill->modeIconName(), "mic");
    f.next = f.modes[2];
    EXPECT_EQ(f.pill->modeIconName(), "app.dashed");
    const QVariantList rows = f.pill->dropdownModes();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value("name"), "Notes");
    EXPECT_TRUE(rows[0].toMap().value("isSelected").toBool());
    EXPECT_FALSE(rows[1].toMap().value("isSelected").toBool());
    // While recording the active mode shows, whatever is in front.
    f.dictation.setState(DictationState::recording);
    EXPECT_EQ(f.pill->modeIconName(), "mic");
}

TEST(MiniRecorderWindowModelTest, ModeSelectorOpensByHoverAndCollapsesAfterTheGracePeriod)
{
    PillFixture f;
    f.pill->pointerHoverChanged(true);
    f.settle();
    f.pill->handleModeIconHover(true);
    f.scheduler.advance(300ms);
    f.pill->handleModeIconHover(false);
    f.scheduler.advance(1s);
    EXPECT_FALSE(f.pill->showModeSelector());
    f.pill->handleModeIconHover(true);
    f.scheduler.advance(350ms);
    EXPECT_TRUE(f.pill->showModeSelector());
    EXPECT_TRUE(f.pill->isModeIconHovering());

    f.pill->selectMode(f.modes[1]->id().toString());
    EXPECT_EQ(f.selected, QList<QString>{"Email"});
    EXPECT_FALSE(f.pill->showModeSelector());
    // With the pointer back on the pill, no collapse; outside, 2.5 s after the choice.
    f.pill->pointerHoverChanged(false);
    f.scheduler.advance(600ms);
    EXPECT_EQ(f.manager->currentState(), WindowState::hovering);
    f.scheduler.advance(1900ms);
    EXPECT_EQ(f.manager->currentState(), WindowState::idle);
    EXPECT_EQ(f.cursorDepth, 0);
}

TEST(MiniRecorderWindowModelTest, AClickOnTheModeButtonIsNotUndoneByTheHoverActionWaitingBeforeIt)
{
    PillFixture f;
    f.pill->pointerHoverChanged(true);
    f.settle();
    // Opened by a click as the pointer comes onto the button: the entry's action that follows keeps it open.
    f.pill->handleModeIconHover(true);
    f.pill->toggleModeSelector();
    EXPECT_TRUE(f.pill->showModeSelector());
    f.scheduler.advance(350ms);
    EXPECT_TRUE(f.pill->showModeSelector());
    EXPECT_TRUE(f.pill->isModeIconHovering());

    // The pointer slips off the button and back, and clicks to close the list: the entry's action, due after the
    // click, highlights the button and leaves the list closed.
    f.pill->handleModeIconHover(false);
    f.scheduler.advance(200ms);
    f.pill->handleModeIconHover(true);
    f.pill->toggleModeSelector();
    EXPECT_FALSE(f.pill->showModeSelector());
    f.scheduler.advance(1s);
    EXPECT_FALSE(f.pill->showModeSelector()) << "the hover reopened the list the click had closed";
    EXPECT_TRUE(f.pill->isModeIconHovering());

    // Opened by a press that is not the pointer's (the accessibility action) while the leave's action waits: the
    // list stays open.
    f.pill->handleModeIconHover(false);
    f.pill->toggleModeSelector();
    f.scheduler.advance(1s);
    EXPECT_TRUE(f.pill->showModeSelector()) << "the leave closed the list the press had opened";
    EXPECT_FALSE(f.pill->isModeIconHovering());

    // Without a click, hovering still opens and leaving still closes it.
    f.pill->closeModeSelector();
    f.pill->handleModeIconHover(true);
    f.scheduler.advance(350ms);
    EXPECT_TRUE(f.pill->showModeSelector());
    f.pill->handleModeIconHover(false);
    f.scheduler.advance(400ms);
    EXPECT_FALSE(f.pill->showModeSelector());
}

TEST(MiniRecorderWindowModelTest, KeyboardSelectorMovesSelectsAndTimesOut)
{
    PillFixture f;
    // Ordered list: Dictate first among never-used modes, then by name.
    f.active = f.modes[1];
    f.pill->showKeyboardModeSelector();
    EXPECT_EQ(f.manager->currentState(), WindowState::hovering);
    EXPECT_TRUE(f.pill->isKeyboardTriggered());
    const int start = f.pill->selectedModeIndex();
    EXPECT_EQ(f.pill->orderedModes()[start]->name(), "Email");
    EXPECT_TRUE(f.pill->handleKeyDown(Qt::Key_Up));
    EXPECT_TRUE(f.pill->handleKeyDown(Qt::Key_Up));
    EXPECT_TRUE(f.pill->handleKeyDown(Qt::Key_Up));
    EXPECT_EQ(f.pill->selectedModeIndex(), 0);
    for (int i = 0; i < 5; ++i)
        f.pill->handleKeyDown(Qt::Key_Down);
    EXPECT_EQ(f.pill->selectedModeIndex(), 2);
    EXPECT_FALSE(f.pill->handleKeyDown(Qt::Key_A));
    EXPECT_TRUE(f.pill->handleKeyDown(Qt::Key_Return));
    EXPECT_EQ(f.selected, QList<QString>{f.pill->orderedModes()[2]->name()});
    EXPECT_FALSE(f.pill->isKeyboardTriggered());
    EXPECT_FALSE(f.pill->handleKeyDown(Qt::Key_Down));
    f.settle();

    // Escape ends keyboard mode and collapses 0.25 s later with the pointer outside.
    f.pill->showKeyboardModeSelector();
    f.pill->handleKeyDown(Qt::Key_Escape);
    f.scheduler.advance(3s);
    EXPECT_EQ(f.manager->currentState(), WindowState::idle);

    // No key for 10 s ends it too; a recording pill ignores the request.
    f.pill->showKeyboardModeSelector();
    f.scheduler.advance(9999ms);
    EXPECT_TRUE(f.pill->isKeyboardTriggered());
    f.scheduler.advance(1ms);
    EXPECT_FALSE(f.pill->isKeyboardTriggered());
    f.settle();
    f.dictation.setState(DictationState::recording);
    f.settle();
    f.pill->showKeyboardModeSelector();
    EXPECT_FALSE(f.pill->isKeyboardTriggered());
}

TEST(MiniRecorderWindowModelTest, EndOfDictationClosesTheSelectorAndTheTranscribingPillHostsNone)
{
    PillFixture f;
    f.pill->tap();
    f.settle();
    f.pill->handleModeIconHover(true);
    f.scheduler.advance(350ms);
    EXPECT_TRUE(f.pill->showModeSelector());
    f.dictation.setState(DictationState::transcribing);
    f.settle();
    EXPECT_FALSE(f.pill->showModeSelector());
    EXPECT_FALSE(f.pill->isSelectorHost());
    f.pill->toggleModeSelector();
    EXPECT_FALSE(f.pill->showModeSelector());
    f.dictation.setState(DictationState::error);
    EXPECT_EQ(f.cursorDepth, 0);
    EXPECT_FALSE(f.pill->isKeyboardTriggered());
}

TEST(MiniRecorderWindowModelTest, DropdownOpensBelowOrAboveThePillInsideTheScreen)
{
    PillFixture f;
    // The default pill sits at the bottom: the list opens above it, ending 5 pt over it.
    const QRectF pill = f.panel->currentFrame;
    const QRectF above = f.pill->dropdownContentRect();
    EXPECT_EQ(above.bottom(), pill.top() - 5);
    EXPECT_EQ(above.x(), pill.right() - 208);
    // Near the top left corner: below the pill and 8 pt inside the left edge.
    f.panel->currentFrame = QRectF(0, 10, 150, 36);
    const QRectF below = f.pill->dropdownContentRect();
    EXPECT_EQ(below.top(), 51);
    EXPECT_EQ(below.left(), 8);
    // As high as its three rows and their padding, not a fixed square.
    EXPECT_EQ(below.size(), QSizeF(200, 100));
    EXPECT_EQ(above.height(), 100);
}

TEST(MiniRecorderWindowModelTest, DropdownIsAsHighAsItsRowsUpToItsLimit)
{
    // Rows of 28 pt, 2 pt apart, 6 pt of padding above and below; past 200 pt the list scrolls.
    const struct {
        qsizetype rows;
        double height;
    } cases[] = {{0, 12}, {1, 40}, {3, 100}, {6, 190}, {7, 200}, {40, 200}};
    for (const auto& c : cases)
        EXPECT_EQ(MiniRecorderWindowModel::dropdownHeight(c.rows), c.height) << c.rows << " rows";
    // Near the bottom of the screen the list ends 5 pt above the pill whatever its height.
    PillFixture f;
    f.panel->currentFrame = QRectF(600, 850, 150, 36);
    EXPECT_EQ(f.pill->dropdownContentRect(), QRectF(542, 745, 200, 100));
}

// An open list is told its new place whenever the pill goes elsewhere, and that place is beside the pill where it
// is now: the list would otherwise stay where the pill was when it opened.
TEST(MiniRecorderWindowModelTest, AnOpenModeListIsToldItsPlaceBesideThePillWheneverThePillMoves)
{
    const auto besideThePill = [](const QRectF& list, const QRectF& pill) {
        return list.bottom() == pill.top() - 5 && list.x() == pill.right() - 208;
    };
    const struct {
        const char* move;
        std::function<void(PillFixture&)> apply;
    } moves[] = {
        {"the display grows",
            [](PillFixture& f) {
                f.screens->screens.first().frame = QRectF(0, 0, 1920, 1080);
                f.screens->screens.first().visibleArea = QRectF(0, 0, 1920, 1080);
                f.manager->applyFrameForCurrentState(false);
            }},
        {"the pill goes to another display",
            [](PillFixture& f) {
                DisplayInfo other{2, "two", QRectF(1440, 0, 1280, 800), "two/2", QRectF(1440, 0, 1280, 800)};
                f.screens->screens = {other};
                f.screens->main = other;
                f.manager->applyFrameForCurrentState(true);
            }},
    };
    for (const auto& move : moves) {
        PillFixture f;
        f.pill->pointerHoverChanged(true);
        f.settle();
        f.pill->handleModeIconHover(true);
        f.pill->toggleModeSelector();
        ASSERT_TRUE(f.pill->showModeSelector());
        const QRectF before = f.panel->currentFrame;
        ASSERT_TRUE(besideThePill(f.pill->dropdownContentRect(), before));
        // What the list was last told, as the binding of its place reads it.
        QRectF told = f.pill->dropdownContentRect();
        QObject::connect(f.pill.get(), &MiniRecorderWindowModel::dropdownContentRectChanged, f.pill.get(),
            [&] { told = f.pill->dropdownContentRect(); });
        move.apply(f);
        ASSERT_NE(f.panel->currentFrame, before) << move.move << ": the pill did not move";
        ASSERT_TRUE(f.pill->showModeSelector()) << move.move << ": the list closed";
        EXPECT_TRUE(besideThePill(told, f.panel->currentFrame))
            << move.move << ": the list was last told " << told.x() << "," << told.y() << " for the pill at "
            << f.panel->currentFrame.x() << "," << f.panel->currentFrame.y();
    }
}

TEST(MiniRecorderWindowModelTest, ElapsedTimeReadsAsMinutesAndSeconds)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {59.9, "00:59"}, {60, "01:00"}, {3600, "60:00"}, {75 * 60 + 3, "75:03"}, {-1, "00:00"},
        {std::nan(""), "00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(MiniRecorderWindowModel::formatElapsed(c.seconds), c.text);
}

TEST(MiniRecorderWindowModelTest, IdleMicrophoneLightsUnderThePointerUnlessTheModeListIsOpen)
{
    const MiniRecorderMicButtonLook unlit;
    MiniRecorderMicButtonLook lit = unlit;
    lit.symbolTopOpacity = 1.0;
    lit.symbolBottomOpacity = 0.92;
    lit.fillTopOpacity = 0.28;
    lit.fillBottomOpacity = 0.16;
    // Under the pointer with the list open: the border, shadow and size still answer the pointer.
    MiniRecorderMicButtonLook pointedAt = unlit;
    pointedAt.borderTopOpacity = 0.75;
    pointedAt.borderBottomOpacity = 0.45;
    pointedAt.borderWidth = 1.3;
    pointedAt.shadowOpacity = 0.30;
    pointedAt.shadowRadius = 4;
    pointedAt.shadowOffsetY = 2;
    pointedAt.scale = 1.02;
    MiniRecorderMicButtonLook litAndPointedAt = pointedAt;
    litAndPointedAt.symbolTopOpacity = lit.symbolTopOpacity;
    litAndPointedAt.symbolBottomOpacity = lit.symbolBottomOpacity;
    litAndPointedAt.fillTopOpacity = lit.fillTopOpacity;
    litAndPointedAt.fillBottomOpacity = lit.fillBottomOpacity;

    PillFixture f;
    // The pointer on the pill expands it to the microphone and the mode button.
    f.pill->pointerHoverChanged(true);
    f.settle();
    QSignalSpy changes(f.pill.get(), &MiniRecorderWindowModel::micLookChanged);
    EXPECT_EQ(f.pill->micButtonLook(), unlit);
    f.pill->micHoverChanged(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(f.pill->micButtonLook(), litAndPointedAt);
    EXPECT_EQ(f.pill->micButtonLookForDisplay().value("scale").toDouble(), 1.02);
    // The same news twice tells nobody.
    f.pill->micHoverChanged(true);
    EXPECT_EQ(changes.count(), 1);

    f.pill->setShowModeSelector(true);
    EXPECT_EQ(f.pill->micButtonLook(), pointedAt);
    f.pill->micHoverChanged(false);
    EXPECT_EQ(f.pill->micButtonLook(), unlit);
    f.pill->setShowModeSelector(false);
    EXPECT_EQ(f.pill->micButtonLook(), unlit);
}
