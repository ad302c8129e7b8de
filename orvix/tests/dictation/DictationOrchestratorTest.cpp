/*
 * Checks which transcription mode the orchestrator picks at start-up, for the application in front
 * and after a change, and what it records along the way. Each test stores modes first and builds
 * the orchestrator afterwards, since the initial mode is chosen from what the store then holds.
 * Time and the front application come from callbacks into the fixture, so changing a field changes
 * what the orchestrator sees at its next query. The last test runs the whole application object
 * and reaches the same logic through the tray menu.
 */
#include "dictation/DictationOrchestrator.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "dictation/DictationServices.h"
#include "modes/TranscriptionMode.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcription/TranscriptionModeContextService.h"

#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Qt takes a plain function as message handler, so the previous handler and the counter have to
// live outside the test.
QtMessageHandler orchestratorPreviousHandler = nullptr;
int orchestratorLogLines = 0;

// Counts each message and passes it on, so the log output of the test run is not lost.
void countOrchestratorLogLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    ++orchestratorLogLines;
    if (orchestratorPreviousHandler)
        orchestratorPreviousHandler(type, context, message);
}

// A fixed start makes the expected times exact, with no tolerance for the real clock.
const QDateTime orchestratorEpoch = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// An orchestrator over a store in memory, the settings' mapping, a hand-moved clock and a chosen
// application in front.
struct OrchestratorFixture {
    // Declared first because the context reference below points into it, and the orchestrator uses
    // both until it is destroyed.
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    TranscriptionModeContextService modes{fakes.defaults};
    QDateTime clock = orchestratorEpoch;
    std::optional<QString> frontmost = QStringLiteral("org.mozilla.firefox");
    // Declared last, so it is destroyed before the services and callbacks it refers to.
    std::unique_ptr<DictationOrchestrator> orchestrator;

    // Kept apart from the constructor so that a test can fill the store first. Calling it again
    // would replace the orchestrator and leave earlier references dangling.
    DictationOrchestrator& make()
    {
        orchestrator = std::make_unique<DictationOrchestrator>(DictationOrchestrator::Services{
            .contextService = modes,
            .modelContext = context,
            .crashReporter = fakes.crashReporter,
            .sharedUserDefaults = fakes.defaults,
            .settings = fakes.settings,
            .frontmostApplicationProvider = [this] { return frontmost; },
            .now = [this] { return clock; },
        });
        return *orchestrator;
    }
    // Saves at once, so the mode is in the store before the orchestrator is made. Without a date
    // the mode counts as never used.
    std::shared_ptr<TranscriptionMode> stored(const QString& name, std::optional<QDateTime> lastUsed = {})
    {
        auto mode = TranscriptionMode::make({.name = name, .lastUsed = lastUsed});
        context.insert(mode);
        context.save();
        return mode;
    }
};

} // namespace

// Each block has its own fixture, because seeding and last-use dates in one store would affect the
// next choice.
TEST(DictationOrchestratorTest, InitialModeIsTheOneUsedLastElseTheDictationSystemMode)
{
    {
        SCOPED_TRACE("fresh store: the Dictation mode is seeded");
        OrchestratorFixture f;
        auto& orchestrator = f.make();
        ASSERT_TRUE(orchestrator.activeTranscriptionMode());
        EXPECT_EQ(orchestrator.activeTranscriptionMode()->name(), "Dictation");
        // A mode attached to a context is a record in the store, not a temporary object made for
        // display.
        EXPECT_TRUE(orchestrator.activeTranscriptionMode()->modelContext()) << "a stored record";
        EXPECT_EQ(orchestrator.state(), DictationState::idle);
        EXPECT_EQ(orchestrator.currentInitiator(), DictationInitiator::app);
        EXPECT_FALSE(orchestrator.isRecordingTransitionInFlight());
        EXPECT_EQ(orchestrator.audioSamplesTimer(), nullptr);
    }
    {
        SCOPED_TRACE("the newest last use wins");
        OrchestratorFixture f;
        f.stored("Older", orchestratorEpoch.addDays(-2));
        auto newest = f.stored("Newest", orchestratorEpoch.addDays(-1));
        // A mode without a last use must not win over one that has a date.
        f.stored("Never");
        EXPECT_EQ(f.make().activeTranscriptionMode(), newest);
    }
    {
        SCOPED_TRACE("a meeting recorded last: the mode used before it");
        OrchestratorFixture f;
        auto email = f.stored("Email", orchestratorEpoch.addDays(-2));
        auto meeting = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, f.context);
        // The meeting mode is a day newer than Email, so picking Email shows that it is skipped
        // and not merely older.
        meeting->setLastUsed(orchestratorEpoch.addDays(-1));
        f.context.save();
        EXPECT_EQ(f.make().activeTranscriptionMode(), email);
    }
    {
        SCOPED_TRACE("modes never used: the Dictation mode");
        OrchestratorFixture f;
        // Email is stored but has no last use, so being present in the store is not enough to be
        // chosen.
        f.stored("Email");
        EXPECT_EQ(f.make().activeTranscriptionMode()->name(), "Dictation");
    }
}

// Each row prepares one reason for or against switching, with Email mapped to the front
// application and Dictation active.
TEST(DictationOrchestratorTest, ModeByFrontmostApplication)
{
    enum Setup {
        none,
        onboarding,
        suppressed,
        manual29s,
        manual30s,
        manualInFuture,
        mappedToActive,
        staleMapping,
        noApp
    };
    const struct {
        const char* name;
        Setup setup;
        // True for a real start, which uses up a one-time suppression; false for a query, which
        // must leave it in place.
        bool consume;
        const char* use; // the mode to use
        const char* switchTo; // "" for none
        // Onboarding leaves the suppression set even with consume true, because the override is
        // decided before the suppression is looked at.
        bool suppressionAfter;
    } cases[] = {
        {"mapping applies", none, true, "Email", "Email", false},
        {"onboarding wins, suppression untouched", onboarding, true, "Onboarding", "Onboarding", true},
        {"a real start consumes the suppression", suppressed, true, "Dictation", "", false},
        {"a query keeps the suppression", suppressed, false, "Dictation", "", true},
        {"manual change 29 s ago", manual29s, true, "Dictation", "", false},
        {"manual change 30 s ago", manual30s, true, "Email", "Email", false},
        {"manual change in the future", manualInFuture, true, "Dictation", "", false},
        {"mapping to the active mode", mappedToActive, true, "Dictation", "", false},
        {"mapping to a deleted mode", staleMapping, true, "Dictation", "", false},
        {"no application in front", noApp, true, "Dictation", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrchestratorFixture f;
        auto email = f.stored("Email");
        auto& orchestrator = f.make();
        auto dictation = orchestrator.activeTranscriptionMode();
        // Copied because the noApp case clears the provider's value, while the mapping check at
        // the end of the loop still needs the identifier.
        const QString app = *f.frontmost;
        // Every case starts from a valid mapping to Email, so a result of Dictation has to come
        // from the setup and not from a missing mapping.
        f.modes.saveLastUsedMode(email->id(), app);
        switch (c.setup) {
        case onboarding:
            orchestrator.setOnboardingVoiceModeOverride(TranscriptionMode::make({.name = "Onboarding"}));
            orchestrator.setSuppressContextAutoSwitchForNextStart(true);
            break;
        case suppressed:
            orchestrator.setSuppressContextAutoSwitchForNextStart(true);
            break;
        case manual29s:
            // A manual choice holds off automatic switching for less than 30 seconds: 29 is still
            // inside, 30 is already outside.
            orchestrator.setLastUserInitiatedChangeTime(f.clock.addSecs(-29));
            break;
        case manual30s:
            orchestrator.setLastUserInitiatedChangeTime(f.clock.addSecs(-30));
            break;
        case manualInFuture:
            // A change time 60 seconds ahead, as after the clock was set back, still counts as
            // recent and blocks the switch.
            orchestrator.setLastUserInitiatedChangeTime(f.clock.addSecs(60));
            break;
        case mappedToActive:
            // Replaces the Email mapping. The mode to use is then already active, so there is
            // nothing to switch to.
            f.modes.saveLastUsedMode(dictation->id(), app);
            break;
        case staleMapping:
            // The mapping keeps the id of a mode that no longer exists. The lookup has to fall
            // back to the active mode and delete the entry.
            f.context.remove(email);
            f.context.save();
            break;
        case noApp:
            f.frontmost.reset();
            break;
        case none:
            break;
        }
        // With nullopt the application comes from the provider; the last argument turns logging
        // on.
        const auto decision = orchestrator.switchModeForFrontmostApplication(std::nullopt, c.consume, true);
        ASSERT_TRUE(decision.modeToUse);
        EXPECT_EQ(decision.modeToUse->name(), c.use);
        // No mode to switch to becomes an empty string, matching the "" in the table.
        EXPECT_EQ(decision.modeToSwitchTo ? decision.modeToSwitchTo->name() : QString(), c.switchTo);
        EXPECT_EQ(orchestrator.suppressContextAutoSwitchForNextStart(), c.suppressionAfter);
        EXPECT_EQ(f.modes.getLastUsedMode(app).has_value(), c.setup != staleMapping) << "only a stale mapping goes";
    }

    // A given identifier wins over the provider; an empty one asks the provider.
    OrchestratorFixture f;
    auto notes = f.stored("Notes");
    auto& orchestrator = f.make();
    f.modes.saveLastUsedMode(notes->id(), "org.gnome.TextEditor");
    // A view asks without logging at every redraw; the dictation's own decision is logged.
    orchestratorLogLines = 0;
    orchestratorPreviousHandler = qInstallMessageHandler(countOrchestratorLogLines);
    EXPECT_EQ(
        orchestrator.switchModeForFrontmostApplication("org.gnome.TextEditor", false, false).modeToSwitchTo, notes);
    // The provider answers with Firefox, which has no mapping in this fixture, so no switch is
    // proposed.
    EXPECT_FALSE(orchestrator.switchModeForFrontmostApplication(QString(), false, false).modeToSwitchTo);
    EXPECT_FALSE(orchestrator.switchModeForFrontmostApplication("org.kde.kate", false, false).modeToSwitchTo);
    // Taken before the logging call below, so the two counts can be compared separately.
    const int quietLines = orchestratorLogLines;
    orchestrator.switchModeForFrontmostApplication("org.gnome.TextEditor", false, true);
    // Restored before the expectations, so that later output and other tests do not go through the
    // counter.
    qInstallMessageHandler(orchestratorPreviousHandler);
    EXPECT_EQ(quietLines, 0);
    EXPECT_GT(orchestratorLogLines, 0);
}

TEST(DictationOrchestratorTest, ChangingTheActiveMode)
{
    OrchestratorFixture f;
    auto email = f.stored("Email");
    auto notes = f.stored("Notes");
    auto& orchestrator = f.make();
    // Each announcement carries the mode as argument 0 and whether the user made the change as
    // argument 1.
    QSignalSpy announced(&orchestrator, &DictationOrchestrator::transcriptionModeDidChange);

    // The user's choice: last use, the time, the mapping to the application in front, one announcement.
    orchestrator.setActiveTranscriptionMode(email, true);
    EXPECT_EQ(orchestrator.activeTranscriptionMode(), email);
    EXPECT_EQ(email->lastUsed(), f.clock);
    EXPECT_EQ(orchestrator.lastUserInitiatedChangeTime(), f.clock);
    EXPECT_EQ(f.modes.getLastUsedMode("org.mozilla.firefox"), email->id());
    ASSERT_EQ(announced.size(), 1);
    EXPECT_TRUE(announced[0][1].toBool());

    // An automatic change records none of that.
    f.clock = f.clock.addSecs(5);
    orchestrator.setActiveTranscriptionMode(notes, false);
    EXPECT_FALSE(notes->lastUsed());
    // The clock has moved on by 5 seconds, so a time wrongly updated by the automatic change would
    // differ from the epoch.
    EXPECT_EQ(orchestrator.lastUserInitiatedChangeTime(), orchestratorEpoch);
    // Still Email although Notes is now active: an automatic switch must not teach the mapping.
    EXPECT_EQ(f.modes.getLastUsedMode("org.mozilla.firefox"), email->id());
    EXPECT_FALSE(announced.last()[1].toBool());

    // While recording, a running dictation keeps its mode; one without a mode takes the new one.
    orchestrator.setState(DictationState::recording);
    // Set after the state, to stand for a dictation that is already running with Notes.
    orchestrator.setCurrentDictationMode(notes);
    orchestrator.setActiveTranscriptionMode(email, true);
    // The active mode changes at once even during a recording; it is the running dictation's mode
    // that stays.
    EXPECT_EQ(orchestrator.activeTranscriptionMode(), email);
    EXPECT_EQ(orchestrator.currentDictationMode(), notes) << "deferred to the next recording";
    // Without a mode of its own the recording adopts the next active one, even from an automatic
    // change.
    orchestrator.setCurrentDictationMode(nullptr);
    orchestrator.setActiveTranscriptionMode(notes, false);
    EXPECT_EQ(orchestrator.currentDictationMode(), notes);

    // Idle or error clears the running dictation's mode and start, even when set again.
    orchestrator.setCurrentRecordingStartedAt(f.clock);
    orchestrator.setState(DictationState::error);
    EXPECT_FALSE(orchestrator.currentDictationMode());
    EXPECT_FALSE(orchestrator.currentRecordingStartedAt());
    orchestrator.setCurrentDictationMode(email);
    // The state is already error, so the clearing cannot depend on the state actually changing.
    orchestrator.setState(DictationState::error);
    EXPECT_FALSE(orchestrator.currentDictationMode());

    // No mode: nothing to mark, no mapping, an announcement without a mode.
    orchestrator.setActiveTranscriptionMode(nullptr, true);
    EXPECT_FALSE(orchestrator.activeTranscriptionMode());
    EXPECT_FALSE(announced.last()[0].value<std::shared_ptr<TranscriptionMode>>());
}

TEST(DictationOrchestratorTest, TheTrayModeSubmenuSetsTheApplicationsMode)
{
    test::FakePlatform fakes;
    auto email = TranscriptionMode::make({.name = "Email"});
    fakes.modelContainer.mainContext().insert(email);
    fakes.modelContainer.mainContext().save();
    // The mapping is stored under this bundle-style identifier, not under the process id or the
    // display name.
    fakes.applications.frontmost = RunningApplication{42, "org.gnome.TextEditor", "Text Editor"};
    OrvixApp app(fakes.platform());
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    QMenu* modes = app.menuBar().modeMenu();
    // Email has no last use, so the seeded Dictation mode is active and gives the submenu its
    // title.
    EXPECT_EQ(modes->title(), "Dictation") << "the first mode is the Dictation system mode";
    QAction* choice = nullptr;
    // The entry is looked up by its text, because its position depends on the other entries in the
    // menu.
    for (QAction* action : modes->actions()) {
        if (action->text() == "Email")
            choice = action;
    }
    ASSERT_TRUE(choice);
    // Triggering the action emits the same signal as a click, so the real menu connection is
    // tested.
    choice->trigger();
    EXPECT_EQ(orchestrator.activeTranscriptionMode(), email);
    // The title follows the orchestrator's change, which shows that the menu is updated by the
    // announcement or by the choice itself.
    EXPECT_EQ(modes->title(), "Email");
    // A choice from the tray is the user's: it is remembered for the application in front.
    EXPECT_TRUE(orchestrator.lastUserInitiatedChangeTime());
    EXPECT_EQ(app.dictation().modeContexts.getLastUsedMode("org.gnome.TextEditor"), email->id());
}
