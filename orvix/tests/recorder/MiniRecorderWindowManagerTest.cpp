/*
 * Checks where the recorder pill sits on a screen, when it shows and resizes, and how dragging,
 * cancelling, the model loading notice and the tooltip behave. The geometry tests call the
 * manager's static functions with plain rectangles; the others go through RecorderManagerFixture,
 * whose fields the manager reads through callbacks. Writing such a field tells the manager
 * nothing, so a test must also call handleDictationStateChange() or another entry point. Delays
 * run on a manual scheduler, which lets a test stop 1 ms before a deadline. Tests that read the
 * panel's visibility first call setup() and advance 100 ms.
 */
#include "recorder/MiniRecorderWindowManager.h"
#include "dictation/DelayScheduler.h"
#include "recorder/FakeRecorderPanel.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "windows/MouseTrackingManager.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::FakeRecorderPanel;
using namespace std::chrono_literals;
using WindowState = MiniRecorderWindowState;
using Anchor = MiniRecorderSavedPosition::VerticalAnchor;

namespace {

// The same rectangle serves as the full frame and as the visible area, so no space is reserved at
// the screen edges and the expected insets can be worked out from the frame alone.
DisplayInfo recorderDisplay(quintptr id, QRectF frame, QString identifier)
{
    return DisplayInfo{id, QStringLiteral("screen-%1").arg(id), frame, std::move(identifier), frame};
}

// Only the id and the phase are set. Tests give each start-up a new id, so that the manager can
// tell one preparation from the next.
LocalModelRuntimePreparation recorderPreparation(QUuid id, LocalModelRuntimePhase phase)
{
    LocalModelRuntimePreparation preparation;
    preparation.id = id;
    preparation.phase = phase;
    return preparation;
}

// Holds everything the manager depends on, and the manager itself. Member order matters: settings
// refers to defaults and cloud, and manager comes last so that it is destroyed first, while the
// fields its callbacks read still exist. The callbacks capture this, so a fixture must stay where
// it was built.
struct RecorderManagerFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    std::shared_ptr<FakeScreenProvider> screens = std::make_shared<FakeScreenProvider>();
    // Delayed work runs when a test calls advance(), so no test waits in real time.
    ManualDelayScheduler scheduler;
    DictationState dictation = DictationState::idle;
    bool deferred = false;
    double recordedSeconds = 0;
    // The cancel callback only counts. It leaves dictation as it was, so after a cancel the
    // manager still sees a recording or paused dictation until the test changes the field.
    int cancels = 0;
    bool leftButton = false;
    // Stands for no preparation until a test assigns one; reset() brings it back to that.
    LocalModelRuntimeState runtime;
    // Borrowed pointers to the windows made last. The manager owns them, so they are valid only
    // while it keeps those windows, and they stay null until the matching factory has run.
    FakeRecorderPanel* panel = nullptr;
    FakeRecorderPanel* tooltip = nullptr;
    std::unique_ptr<MouseTrackingManager> mouse;
    std::unique_ptr<MiniRecorderWindowManager> manager;

    explicit RecorderManagerFixture(bool withMouse = false)
    {
        // On this screen the default idle pill is (701, 856.25, 38, 10): centred at x = 720, with
        // its bottom edge 1 % of 875, or 8.75, above the screen's.
        screens->screens = {recorderDisplay(1, QRectF(0, 0, 1440, 875), "A/1")};
        screens->main = screens->screens.first();
        if (withMouse)
            mouse = std::make_unique<MouseTrackingManager>(screens);
        // Comes last because make() passes on mouse.get() as it is at that moment; a tracker
        // created afterwards would not reach the manager.
        make();
    }
    // Can be called again to build a second manager over the same settings, as after a restart of
    // the program. The new manager is constructed before the assignment destroys the old one.
    void make()
    {
        // Designated initializers must follow the order in which Dependencies declares its
        // members, so a new dependency has to be added at its declared place.
        manager = std::make_unique<MiniRecorderWindowManager>(MiniRecorderWindowManager::Dependencies{
            .settings = settings,
            .screens = screens,
            .scheduler = scheduler,
            .mouseTracker = mouse.get(),
            .dictationState = [this] { return dictation; },
            .isFeedbackDeferred = [this] { return deferred; },
            .currentRecordingDuration = [this] { return recordedSeconds; },
            .cancelDictation = [this] { ++cancels; },
            .localModelRuntimeState = [this] { return runtime; },
            .makePanel =
                [this] {
                    // The raw pointer is taken before the unique_ptr is returned, since ownership
                    // leaves with it and the test would have no other way to reach the fake.
                    auto made = std::make_unique<FakeRecorderPanel>();
                    panel = made.get();
                    return made;
                },
            .makeTooltipWindow =
                [this] {
                    auto made = std::make_unique<FakeRecorderPanel>();
                    tooltip = made.get();
                    return made;
                },
            .isLeftMouseButtonDown = [this] { return leftButton; },
        });
    }
    // The field is written first because the manager asks for the state through its callback while
    // it handles the change; the other way round it would act on the old state.
    void setDictation(DictationState state)
    {
        dictation = state;
        manager->handleDictationStateChange();
    }
};

} // namespace

// The sides keep a margin of 24, so a 150 wide pill at the right starts at 1440 - 24 - 150 = 1266,
// and a centred 38 wide one at (1440 - 38) / 2 = 701. The idle pill keeps 8.75 from the top or
// bottom edge; the larger states in the table keep 2.75, which is 6 less.
TEST(MiniRecorderGeometryTest, DefaultFramesFollowThePlacementOnTheVisibleFrame)
{
    // The worked example, turned to a y axis that grows downwards: y = 875 - upward y - height.
    const DisplayInfo screen = recorderDisplay(1, QRectF(0, 0, 1440, 875), "1");
    const struct {
        MiniRecorderWindowPlacement placement;
        WindowState state;
        QRectF frame;
    } cases[] = {
        {MiniRecorderWindowPlacement::bottomCenter, WindowState::idle, {701, 875 - 8.75 - 10, 38, 10}},
        {MiniRecorderWindowPlacement::bottomCenter, WindowState::recording, {585, 875 - 2.75 - 36, 270, 36}},
        {MiniRecorderWindowPlacement::topRight, WindowState::hovering, {1266, 875 - 836.25 - 36, 150, 36}},
        {MiniRecorderWindowPlacement::topLeft, WindowState::transcribing, {24, 875 - 840.25 - 32, 100, 32}},
        {MiniRecorderWindowPlacement::bottomLeft, WindowState::idle, {24, 875 - 8.75 - 10, 38, 10}},
        {MiniRecorderWindowPlacement::topCenter, WindowState::idle, {701, 8.75, 38, 10}},
        {MiniRecorderWindowPlacement::bottomRight, WindowState::hovering, {1266, 875 - 2.75 - 36, 150, 36}},
    };
    for (const auto& c : cases) {
        const QRectF frame = MiniRecorderWindowManager::defaultFrame(c.placement, c.state, screen);
        // Positions come from fractional sums and get a tolerance. Sizes are fixed whole numbers
        // for each state and must match exactly.
        EXPECT_NEAR(frame.x(), c.frame.x(), 1e-9) << c.placement.rawValue().toStdString();
        EXPECT_NEAR(frame.y(), c.frame.y(), 1e-9) << c.placement.rawValue().toStdString();
        EXPECT_EQ(frame.size(), c.frame.size());
    }
    // The inset is 1 % up to a visible height of 1600, 2 % above.
    const DisplayInfo tall = recorderDisplay(2, QRectF(0, 0, 2000, 1600), "2");
    EXPECT_NEAR(
        MiniRecorderWindowManager::defaultFrame(MiniRecorderWindowPlacement::topLeft, WindowState::idle, tall).y(), 16,
        1e-9);
    // One more point of height doubles the rate: 1600 gives 1600 * 0.01 = 16, while 1601 gives
    // 1601 * 0.02 = 32.02.
    const DisplayInfo taller = recorderDisplay(3, QRectF(0, 0, 2000, 1601), "3");
    EXPECT_NEAR(
        MiniRecorderWindowManager::defaultFrame(MiniRecorderWindowPlacement::topLeft, WindowState::idle, taller).y(),
        32.02, 1e-9);
}

// A saved position holds a display identifier, a centre x and an edge inset, both as fractions of
// the screen, and the edge the inset is measured from. It holds no size, which is why frameAt()
// needs the window state as well.
TEST(MiniRecorderGeometryTest, SavedPositionsAreRelativeAndConvertBackUnchanged)
{
    // The origin is not zero, so a conversion that forgot to subtract or add the screen's offset
    // would fail. The idle pill's inset is 8.75 / 875 = 0.01.
    const DisplayInfo screen = recorderDisplay(1, QRectF(100, 50, 1440, 875), "1");
    const QRectF idle
        = MiniRecorderWindowManager::defaultFrame(MiniRecorderWindowPlacement::bottomCenter, WindowState::idle, screen);
    const MiniRecorderSavedPosition position = MiniRecorderWindowManager::savedPosition(idle, screen);
    EXPECT_EQ(position.displayIdentifier, QString("1"));
    EXPECT_NEAR(position.normalizedCenterX, 0.5, 1e-9);
    EXPECT_NEAR(position.normalizedEdgeInset, 0.01, 1e-9);
    EXPECT_EQ(position.verticalAnchor, Anchor::bottom);
    // Each state is saved from its own frame, because the centre moves with the width when the
    // right margin is fixed: 1397 from the screen's left edge for the 38 wide pill, 1281 for the
    // 270 wide one.
    for (WindowState state : WindowState::allCases()) {
        const QRectF frame
            = MiniRecorderWindowManager::defaultFrame(MiniRecorderWindowPlacement::topRight, state, screen);
        const auto saved = MiniRecorderWindowManager::savedPosition(frame, screen);
        const QRectF back = MiniRecorderWindowManager::frameAt(saved, state, screen);
        EXPECT_NEAR(back.x(), frame.x(), 1e-6);
        EXPECT_NEAR(back.y(), frame.y(), 1e-6);
    }
    // Equal gaps anchor to the top; a frame partly off the screen is clamped first.
    const QRectF middle(700, 50 + (875 - 36) / 2.0, 150, 36);
    EXPECT_EQ(MiniRecorderWindowManager::savedPosition(middle, screen).verticalAnchor, Anchor::top);
    // Clamping moves the frame to x = 1540 - 150 = 1390 and y = 925 - 36 = 889. Its centre is then
    // 1390 + 75 - 100 = 1365 from the left edge of the screen, and it touches the bottom, so the
    // inset is 0.
    const auto off = MiniRecorderWindowManager::savedPosition(QRectF(1500, 1000, 150, 36), screen);
    EXPECT_NEAR(off.normalizedCenterX, (1440 - 75) / 1440.0, 1e-9);
    EXPECT_EQ(off.verticalAnchor, Anchor::bottom);
    EXPECT_NEAR(off.normalizedEdgeInset, 0, 1e-9);
    // The same relative place on a display of another size.
    const DisplayInfo small = recorderDisplay(2, QRectF(0, 0, 1000, 500), "2");
    // The inset saved from the idle pill is used for the recording size too: 0.01 * 500 = 5, so
    // the bottom edge lies at 495. The centre is 0.5 * 1000 = 500.
    const QRectF there = MiniRecorderWindowManager::frameAt(position, WindowState::recording, small);
    EXPECT_NEAR(there.center().x(), 500, 1e-9);
    EXPECT_NEAR(there.bottom(), 495, 1e-9);
}

TEST(MiniRecorderGeometryTest, ClampMovesInsideAndPinsOversizeToTheLeftAndBottom)
{
    const QRectF container(0, 0, 100, 100);
    // Each axis is corrected by itself: 90 + 20 passes 100, so x becomes 80, and -5 becomes 0. The
    // size is never changed here, not even for the oversize frame below, whose bottom stays at 100
    // while its top goes to -50.
    EXPECT_EQ(MiniRecorderWindowManager::clamp(QRectF(90, -5, 20, 20), container), QRectF(80, 0, 20, 20));
    EXPECT_EQ(MiniRecorderWindowManager::clamp(QRectF(-10, 95, 20, 20), container), QRectF(0, 80, 20, 20));
    EXPECT_EQ(MiniRecorderWindowManager::clamp(QRectF(30, 30, 20, 20), container), QRectF(30, 30, 20, 20));
    // Too big: the left edge and (on the screen) the bottom edge win.
    EXPECT_EQ(MiniRecorderWindowManager::clamp(QRectF(50, 10, 150, 150), container), QRectF(0, -50, 150, 150));
    const QList<DisplayInfo> screens{
        recorderDisplay(1, QRectF(0, 0, 100, 100), ""), recorderDisplay(2, QRectF(100, 0, 100, 100), "B")};
    // The centre is (100, 10), exactly on the border between the two screens, and it belongs to
    // the one that starts there. A centre on no screen, like an unknown identifier, gives an empty
    // result that callers have to check.
    EXPECT_EQ(MiniRecorderWindowManager::screenContainingCenterOf(screens, QRectF(90, 0, 20, 20))->id, 2u);
    EXPECT_FALSE(MiniRecorderWindowManager::screenContainingCenterOf(screens, QRectF(300, 300, 2, 2)));
    EXPECT_EQ(MiniRecorderWindowManager::screenWithDisplayIdentifier(screens, "B")->id, 2u);
    EXPECT_FALSE(MiniRecorderWindowManager::screenWithDisplayIdentifier(screens, "C"));
}

// While a resize runs, a new request waits in a single slot and replaces the one already there.
// The state therefore jumps from hovering to transcribing, and recording is never entered.
TEST(MiniRecorderWindowManagerTest, TransitionsQueueTheNewestRequestDuringAResize)
{
    RecorderManagerFixture f;
    QSignalSpy changes(f.manager.get(), &MiniRecorderWindowManager::currentStateChanged);
    // Before the panel exists the state changes without a resize.
    f.manager->transition(WindowState::hovering);
    EXPECT_EQ(f.manager->currentState(), WindowState::hovering);
    EXPECT_FALSE(f.manager->isAnimating());
    f.manager->transition(WindowState::idle);
    f.manager->setup();
    f.scheduler.advance(100ms);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer and the test has
    // to stop here if no panel was made.
    ASSERT_NE(f.panel, nullptr);
    EXPECT_TRUE(f.panel->visible);

    f.manager->transition(WindowState::hovering);
    EXPECT_TRUE(f.manager->isAnimating());
    EXPECT_EQ(f.panel->animations.last().duration, 0.5);
    f.manager->transition(WindowState::recording);
    f.manager->transition(WindowState::transcribing);
    EXPECT_EQ(f.manager->pendingTransition(), WindowState::transcribing);
    // Ends the 0.5 s resize, and the waiting request starts at that moment. The state is already
    // transcribing although its own resize still runs for up to 250 ms more.
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.manager->currentState(), WindowState::transcribing);
    EXPECT_EQ(f.panel->currentFrame.size(), QSizeF(100, 32));
    f.scheduler.advance(250ms);
    EXPECT_FALSE(f.manager->isAnimating());
    // The four changes are hovering and idle before the panel existed, then hovering and
    // transcribing. A fifth would mean that the replaced recording request had been carried out.
    EXPECT_EQ(changes.count(), 4);

    // The same state again, or idle while a dictation is active, is refused.
    f.manager->transition(WindowState::transcribing);
    // The field is written without telling the manager, so what is tested is transition() asking
    // for the dictation state itself. Paused counts as active and blocks idle; error does not.
    f.dictation = DictationState::paused;
    f.manager->transition(WindowState::idle);
    EXPECT_EQ(f.manager->currentState(), WindowState::transcribing);
    f.dictation = DictationState::error;
    f.manager->transition(WindowState::idle);
    EXPECT_EQ(f.manager->currentState(), WindowState::idle);
}

TEST(MiniRecorderWindowManagerTest, FollowsTheDictationAndKeepsAHoveredPill)
{
    RecorderManagerFixture f;
    f.manager->setup();
    f.scheduler.advance(100ms);
    const struct {
        DictationState dictation;
        WindowState window;
    } steps[] = {
        {DictationState::recording, WindowState::recording},
        {DictationState::paused, WindowState::recording},
        {DictationState::recording, WindowState::recording},
        {DictationState::transcribing, WindowState::transcribing},
        {DictationState::postProcessing, WindowState::transcribing},
        {DictationState::error, WindowState::idle},
    };
    // The full second lets each resize end. Otherwise the next step would only be queued and
    // currentState() would still show the one before.
    for (const auto& step : steps) {
        f.setDictation(step.dictation);
        f.scheduler.advance(1s);
        EXPECT_EQ(f.manager->currentState(), step.window) << step.dictation.rawValue().toStdString();
    }
    // Possible because the dictation is in error, which is not active. The idle dictation that
    // follows would normally shrink the pill, but a hovered pill stays expanded until a recording
    // takes it over.
    f.manager->transition(WindowState::hovering);
    f.scheduler.advance(1s);
    f.setDictation(DictationState::idle);
    EXPECT_EQ(f.manager->currentState(), WindowState::hovering);
    f.setDictation(DictationState::recording);
    f.scheduler.advance(1s);
    EXPECT_EQ(f.manager->currentState(), WindowState::recording);
}

TEST(MiniRecorderWindowManagerTest, ADeferredStartShowsThePillOnlyWhenItsFeedbackIsDue)
{
    RecorderManagerFixture f;
    f.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::showWhileRecording));
    f.manager->setup();
    f.scheduler.advance(100ms);
    EXPECT_FALSE(f.panel->visible);
    f.deferred = true;
    f.setDictation(DictationState::recording);
    EXPECT_EQ(f.manager->currentState(), WindowState::idle);
    EXPECT_FALSE(f.panel->visible);
    // A silent cancel: the dictation ends while still held back, and nothing ever showed.
    f.setDictation(DictationState::idle);
    EXPECT_FALSE(f.panel->visible);
    // This start is held back as well. Clearing the flag reaches nobody, so the manager is called
    // again with the dictation state unchanged, and only then does it read the flag and show the
    // pill.
    f.setDictation(DictationState::recording);
    f.deferred = false;
    f.manager->handleDictationStateChange();
    EXPECT_EQ(f.manager->currentState(), WindowState::recording);
    EXPECT_TRUE(f.panel->visible);
}

TEST(MiniRecorderWindowManagerTest, VisibilityFollowsTheSettingTheDictationAndThePreview)
{
    // An open preview hides the pill whatever the other two columns say. With showWhileRecording,
    // paused and post-processing still count as a dictation in progress, while error counts as
    // none.
    const struct {
        MiniRecorderVisibility setting;
        DictationState dictation;
        bool previewOpen;
        bool shown;
    } cases[] = {
        {MiniRecorderVisibility::alwaysShow, DictationState::idle, false, true},
        {MiniRecorderVisibility::alwaysShow, DictationState::recording, true, false},
        {MiniRecorderVisibility::showWhileRecording, DictationState::idle, false, false},
        {MiniRecorderVisibility::showWhileRecording, DictationState::error, false, false},
        {MiniRecorderVisibility::showWhileRecording, DictationState::paused, false, true},
        {MiniRecorderVisibility::showWhileRecording, DictationState::postProcessing, false, true},
        {MiniRecorderVisibility::showWhileRecording, DictationState::recording, true, false},
        {MiniRecorderVisibility::alwaysHide, DictationState::recording, false, false},
    };
    for (const auto& c : cases) {
        // A new fixture for each row, so that no setting or suppression carries over. The
        // dictation is set before setup(), which has to pick up a state it was never told about.
        RecorderManagerFixture f;
        f.settings.setValue(SettingsKeys::miniRecorderVisibility, c.setting);
        f.dictation = c.dictation;
        f.manager->setup();
        f.manager->setSuppressedByDictationPreview(c.previewOpen);
        f.scheduler.advance(100ms);
        EXPECT_EQ(f.manager->shouldShowMiniRecorder(), c.shown);
        EXPECT_EQ(f.panel->visible, c.shown)
            << c.setting.rawValue().toStdString() << " " << c.dictation.rawValue().toStdString();
        if (c.previewOpen) {
            // Closing the preview shows the pill again where the setting allows it.
            f.manager->setSuppressedByDictationPreview(false);
            // Checked without advancing the scheduler: lifting the suppression takes effect at
            // once and does not wait for the settings debounce.
            EXPECT_EQ(f.panel->visible, c.setting != MiniRecorderVisibility::alwaysHide);
        }
    }
}

// Every request restarts the 100 ms wait. Counted from the first one, the requests come at 0, 50
// and 149 ms, so the deadline moves from 100 to 150 and then to 249 ms.
TEST(MiniRecorderWindowManagerTest, SettingChangesWithinTheDebounceApplyOnce)
{
    RecorderManagerFixture f;
    f.manager->setup();
    f.scheduler.advance(100ms);
    ASSERT_TRUE(f.panel->visible);
    f.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::alwaysHide));
    f.manager->updateVisibilityBasedOnSettings();
    f.scheduler.advance(50ms);
    f.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::alwaysShow));
    f.manager->updateVisibilityBasedOnSettings();
    f.scheduler.advance(99ms);
    EXPECT_TRUE(f.panel->visible);
    f.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::alwaysHide));
    f.manager->updateVisibilityBasedOnSettings();
    // Now at 248 ms, past the second request's deadline of 150. A wait that was not restarted
    // would have hidden the pill by now, since the setting has said alwaysHide since 149 ms.
    f.scheduler.advance(99ms);
    EXPECT_TRUE(f.panel->visible);
    f.scheduler.advance(1ms);
    EXPECT_FALSE(f.panel->visible);
}

// Only a stored boolean true turns into showWhileRecording; the text "yes" is treated like false.
// A visibility that is already stored wins over the old setting.
TEST(MiniRecorderWindowManagerTest, LegacySettingSeedsTheVisibilityOnce)
{
    const struct {
        QVariant legacy;
        std::optional<MiniRecorderVisibility> stored;
        MiniRecorderVisibility expected;
    } cases[] = {
        {true, std::nullopt, MiniRecorderVisibility::showWhileRecording},
        {false, std::nullopt, MiniRecorderVisibility::alwaysShow},
        {QStringLiteral("yes"), std::nullopt, MiniRecorderVisibility::alwaysShow},
        {true, MiniRecorderVisibility::alwaysHide, MiniRecorderVisibility::alwaysHide},
    };
    for (const auto& c : cases) {
        RecorderManagerFixture f;
        f.defaults.setObject(SettingsKeys::hideMiniRecorder.key(), c.legacy);
        // The fixture has already built one manager, so the new key is cleared before the second
        // one is made. With a value left there, nothing would be seeded from the old setting.
        f.defaults.removeObject(SettingsKeys::miniRecorderVisibility.key());
        if (c.stored)
            f.settings.setValue(SettingsKeys::miniRecorderVisibility, *c.stored);
        f.make();
        EXPECT_EQ(f.manager->miniRecorderVisibility(), c.expected);
    }
}

// The saved position names a display. As long as that display is connected, showing the pill
// elsewhere leaves the entry alone; once it is gone, applying a frame rewrites the entry for the
// display in use.
TEST(MiniRecorderWindowManagerTest, SavedPositionIsSeededRestoredAndRebound)
{
    RecorderManagerFixture f;
    f.manager->setup();
    const auto seeded = f.manager->miniRecorderSavedPosition();
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->displayIdentifier, QString("A/1"));
    EXPECT_EQ(seeded->verticalAnchor, Anchor::bottom);
    EXPECT_NEAR(f.panel->currentFrame.center().x(), 720, 1e-9);

    // Another display of another size with the saved one still connected: same relative place, not rewritten.
    const DisplayInfo second = recorderDisplay(2, QRectF(1440, 0, 1000, 500), "B/2");
    f.screens->screens.append(second);
    // The centre fraction 0.5 on the second display gives 1440 + 0.5 * 1000 = 1940.
    EXPECT_NEAR(f.manager->targetFrame(WindowState::idle, second).center().x(), 1940, 1e-9);
    EXPECT_EQ(f.manager->miniRecorderSavedPosition(), seeded);

    // The saved display unplugged: the next frame names the display in use.
    f.screens->screens.removeFirst();
    f.screens->main = second;
    QSignalSpy saved(f.manager.get(), &MiniRecorderWindowManager::savedPositionChanged);
    f.manager->applyFrameForCurrentState(false);
    EXPECT_EQ(f.manager->miniRecorderSavedPosition()->displayIdentifier, QString("B/2"));
    EXPECT_EQ(saved.count(), 1);
    // Storing the same position again writes nothing.
    f.manager->persistSavedPosition(*f.manager->miniRecorderSavedPosition());
    EXPECT_EQ(saved.count(), 1);
}

TEST(MiniRecorderWindowManagerTest, ADragEndsWhenTheButtonIsUpAndSnapsInsideTheScreen)
{
    RecorderManagerFixture f;
    f.manager->setup();
    f.scheduler.advance(100ms);
    // The manager's own moves never start a drag.
    f.manager->applyFrameForCurrentState(true);
    f.manager->handlePanelDidMove();
    EXPECT_FALSE(f.manager->isPlacementDragging());
    f.scheduler.advance(200ms);

    f.leftButton = true;
    // The right edge is at 1420 + 38 = 1458, which is 18 past the screen, so the snap at the end
    // has to bring x back to 1402.
    f.panel->currentFrame = QRectF(1420, 20, 38, 10);
    f.manager->handlePanelDidMove();
    EXPECT_TRUE(f.manager->isPlacementDragging());
    // The button is looked at again as time passes, not reported by an event. It is still down 120
    // and 200 ms after the move, so the drag goes on; at 280 ms it is up and the drag ends.
    f.scheduler.advance(120ms);
    f.scheduler.advance(80ms);
    EXPECT_TRUE(f.manager->isPlacementDragging());
    f.leftButton = false;
    f.scheduler.advance(80ms);
    EXPECT_FALSE(f.manager->isPlacementDragging());
    EXPECT_EQ(f.panel->currentFrame, QRectF(1402, 20, 38, 10));
    EXPECT_EQ(f.panel->animations.last().duration, 0.18);
    const auto saved = f.manager->miniRecorderSavedPosition();
    // The pill's top is 20 from the top of the screen and its bottom 845 from the lower edge, so
    // the nearer top edge becomes the anchor.
    EXPECT_EQ(saved->verticalAnchor, Anchor::top);
    // Later resizes keep the distance from the top edge.
    f.scheduler.advance(200ms);
    f.manager->transition(WindowState::hovering);
    EXPECT_NEAR(f.panel->currentFrame.top(), 20, 1e-9);
    // The saved centre is 1402 + 19 = 1421. A 150 wide pill around it would reach 1496, so it is
    // moved left until its right edge is at 1440.
    EXPECT_NEAR(f.panel->currentFrame.right(), 1440, 1e-9);
}

// Without an active dictation the shortcut does nothing. Below 60 s it cancels at once; from 60 s
// on, that value included, the first press only shows the confirmation, and a second press while
// it is visible cancels. Paused recordings follow the same rule.
TEST(MiniRecorderWindowManagerTest, CancelShortcutAsksForASecondPressOnLongRecordings)
{
    RecorderManagerFixture f;
    f.manager->setup();
    f.manager->handleCancelShortcut();
    EXPECT_EQ(f.cancels, 0);

    f.dictation = DictationState::recording;
    f.recordedSeconds = 59.9;
    f.manager->handleCancelShortcut();
    EXPECT_EQ(f.cancels, 1);

    f.recordedSeconds = 60;
    f.dictation = DictationState::paused;
    f.manager->handleCancelShortcut();
    EXPECT_EQ(f.cancels, 1);
    EXPECT_TRUE(f.manager->isCancelConfirmationVisible());
    // After 4 s the confirmation has lapsed, so the next press counts as a first one again. The
    // press after a further 3 s still finds it open and cancels.
    f.scheduler.advance(4s);
    EXPECT_FALSE(f.manager->isCancelConfirmationVisible());
    f.manager->handleCancelShortcut();
    EXPECT_TRUE(f.manager->isCancelConfirmationVisible());
    f.scheduler.advance(3s);
    f.manager->handleCancelShortcut();
    EXPECT_EQ(f.cancels, 2);
    EXPECT_FALSE(f.manager->isCancelConfirmationVisible());

    // Stopping while the confirmation shows drops it.
    f.manager->handleCancelShortcut();
    f.setDictation(DictationState::transcribing);
    EXPECT_FALSE(f.manager->isCancelConfirmationVisible());
}

// The notice needs a recording dictation and a preparation in its start-up phase, both still there
// one second later. Pausing removes it although the preparation is still running.
TEST(MiniRecorderWindowManagerTest, ModelLoadingNoticeShowsAfterOneSecondOfStartUp)
{
    RecorderManagerFixture f;
    f.manager->setup();
    const QUuid first = QUuid::createUuid();
    f.runtime = recorderPreparation(first, LocalModelRuntimePhase::streamingStartup);
    f.setDictation(DictationState::recording);
    f.scheduler.advance(999ms);
    EXPECT_FALSE(f.manager->localModelPreparationNotification());
    f.scheduler.advance(1ms);
    ASSERT_TRUE(f.manager->localModelPreparationNotification());
    EXPECT_EQ(f.manager->localModelPreparationNotification()->title, "Loading speech model on this computer");
    // Repeated changes during one preparation keep the same notice.
    const QUuid shown = f.manager->localModelPreparationNotification()->id;
    f.manager->handleDictationStateChange();
    EXPECT_EQ(f.manager->localModelPreparationNotification()->id, shown);
    // Pausing takes it away.
    f.setDictation(DictationState::paused);
    EXPECT_FALSE(f.manager->localModelPreparationNotification());

    // A start-up that ends within the second shows nothing; a prewarm never does.
    f.runtime = recorderPreparation(QUuid::createUuid(), LocalModelRuntimePhase::streamingStartup);
    f.setDictation(DictationState::recording);
    f.scheduler.advance(500ms);
    // The wait begun 500 ms ago is still open when the preparation vanishes. Running 2 s past that
    // point shows that it does not bring up a notice for a start-up that is over.
    f.runtime.reset();
    f.manager->handleDictationStateChange();
    f.scheduler.advance(2s);
    EXPECT_FALSE(f.manager->localModelPreparationNotification());
    f.runtime = recorderPreparation(QUuid::createUuid(), LocalModelRuntimePhase::batchPrewarm);
    f.manager->handleDictationStateChange();
    f.scheduler.advance(2s);
    EXPECT_FALSE(f.manager->localModelPreparationNotification());
}

// The tooltip is centred on the pill and then kept 10 inside the sides of the screen. Its height
// is 54 even when its content asks for 20.
TEST(MiniRecorderWindowManagerTest, TooltipSitsUnderThePillOrAboveItAndInsideTheScreen)
{
    RecorderManagerFixture f;
    f.manager->setup();
    f.scheduler.advance(100ms);
    // Default place: bottom centre, so the tooltip goes above the pill.
    f.manager->showTooltip();
    ASSERT_NE(f.tooltip, nullptr);
    EXPECT_EQ(f.manager->tooltipSize(), QSizeF(180, 54));
    const QRectF pill = f.panel->currentFrame;
    // With the pill at (701, 856.25) this is (630, 806.25, 180, 54). The tooltip's bottom is at
    // 860.25, so it overlaps the pill by 4.
    EXPECT_EQ(f.tooltip->currentFrame, QRectF(pill.center().x() - 90, pill.top() + 4 - 54, 180, 54));
    EXPECT_TRUE(f.tooltip->visible);
    f.manager->hideTooltip();
    f.scheduler.advance(100ms);
    EXPECT_FALSE(f.tooltip->visible);

    // At the top right corner: under the pill, 10 pt inside the right edge.
    f.panel->currentFrame = QRectF(1400, 0, 38, 10);
    // The width becomes 200 + 20 = 220. Centred on the pill at x = 1419 it would reach 1529, so it
    // is moved to 1440 - 220 - 10 = 1210. Its top meets the pill's bottom edge at 10.
    f.tooltip->fitting = QSizeF(200, 20);
    f.manager->showTooltip();
    EXPECT_EQ(f.tooltip->currentFrame, QRectF(1440 - 220 - 10, 10, 220, 54));
}
