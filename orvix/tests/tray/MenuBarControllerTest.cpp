/*
 * Drives the tray menu through its actions and signals, with fakes behind it, and checks its
 * entries and the requests they pass on. A triggered entry reaches the navigator, the window
 * coordinator, the dictation commands, the updater or the quit callback, and the tests read the
 * effect there. In the other direction, signals from dictation and the updater change an entry's
 * text, symbol or enabled state. Further tests look at the status images pixel by pixel and at the
 * shortcut beside the record entry, which is read again at each opening.
 */
#include "tray/MenuBarController.h"
#include "ApplicationUpdater.h"
#include "TestSupport.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/DictationCommands.h"
#include "symbols/SymbolIcons.h"
#include "tray/MenuSymbols.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// Notes the commands by name and carries none of them out: the state does not follow a command. A
// test sets current itself and then emits stateChanged.
class FakeDictation : public DictationCommands {
public:
    DictationState current = DictationState::idle;
    QStringList calls;
    DictationState state() const override { return current; }
    void startDictation(DictationInitiator) override { calls << "start"; }
    // The co_return is what makes this a coroutine that yields a task. QCoro starts a task at
    // once, so "stop" is in the list by the time the caller gets the task back, even if nobody
    // awaits it.
    QCoro::Task<void> stopDictation(DictationInitiator) override
    {
        calls << "stop";
        co_return;
    }
    void pauseDictation() override { calls << "pause"; }
    void resumeDictation() override { calls << "resume"; }
    void cancelDictation(DictationInitiator) override { calls << "cancel"; }
};

// The menu is declared last because it is built from references to the members before it. The quit
// callback captures this, so a fixture has to stay where it was built.
struct MenuBarFixture {
    AppState state;
    int shown = 0;
    MainWindowCoordinator coordinator{state, {[] { return QList<QWindow*>{}; }, [] { return false; }, [] {}}};
    FakeApplicationUpdater updater;
    Navigator navigator;
    int quits = 0;
    MenuBarController menu{
        {.navigator = navigator, .coordinator = coordinator, .updater = updater, .quit = [this] { ++quits; }}};

    MenuBarFixture()
    {
        // Stands in for creating a window: the coordinator knows of no windows here, and each
        // request to open one only raises the count.
        coordinator.setOpenWindow([this](const QString&) { ++shown; });
    }
};

} // namespace

TEST(MenuBarControllerTest, EntriesInOrderWithTheirKeys)
{
    MenuBarFixture f;
    QStringList titles;
    // Separators are written as a dash, so their places are compared together with the titles.
    for (QAction* action : f.menu.menu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(titles,
        (QStringList{"Start Recording", "Transcribe File", "Show Orvix", "Settings", "—", "System Default", "Mode", "—",
            "Check for Updates...", "Quit Orvix"}));
    QStringList symbols;
    for (QAction* action : f.menu.menu()->actions()) {
        symbols << symbolName(action);
        // Every symbol the menu names is drawn.
        EXPECT_EQ(action->icon().isNull(), symbolName(action).isEmpty()) << qPrintable(action->text());
    }
    // The list runs parallel to the titles. The empty strings at positions 4 and 7 are the
    // separators, and the last two are the update and quit entries, which have no symbol.
    EXPECT_EQ(symbols,
        (QStringList{
            "record.circle", "waveform.badge.plus", "macwindow", "gearshape", "", "mic", "app.dashed", "", "", ""}));
    EXPECT_EQ(f.menu.showAction()->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(f.menu.settingsAction()->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(f.menu.quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
}

TEST(MenuBarControllerTest, WindowEntriesShowTheMainWindowAndPostRequests)
{
    MenuBarFixture f;
    f.menu.settingsAction()->trigger();
    EXPECT_EQ(f.shown, 1);
    EXPECT_EQ(f.navigator.pendingDestination(), NavigationItem(NavigationItem::settings));

    // This entry does two things: it posts the destination, and it leaves a pending request for a
    // file, which the settings entry has no need of.
    f.menu.transcribeFileAction()->trigger();
    EXPECT_EQ(f.navigator.pendingDestination(), NavigationItem(NavigationItem::transcribe));
    EXPECT_TRUE(f.navigator.isFileTranscriptionPending());

    f.menu.quitAction()->trigger();
    EXPECT_EQ(f.quits, 1);
}

TEST(MenuBarControllerTest, RecordToggleFollowsTheDictationState)
{
    MenuBarFixture f;
    EXPECT_FALSE(f.menu.recordAction()->isEnabled()); // nothing to record with yet
    FakeDictation dictation;
    f.menu.setDictationCommands(&dictation);
    EXPECT_TRUE(f.menu.recordAction()->isEnabled());

    struct Case {
        DictationState state;
        const char* title;
        const char* symbol;
        QStringList calls;
    };
    // An empty call list means that triggering the entry does nothing. While transcribing or
    // paused there is neither a start nor a stop to give, so the title names both and the fake
    // must stay untouched.
    const Case cases[] = {
        {DictationState::idle, "Start Recording", "record.circle", {"start"}},
        {DictationState::recording, "Stop Recording", "stop.circle", {"stop"}},
        {DictationState::transcribing, "Start/Stop Recording", "record.circle", {}},
        {DictationState::paused, "Start/Stop Recording", "record.circle", {}},
    };
    for (const Case& c : cases) {
        // The state has to be set before the signal, since the signal carries no state and the
        // menu asks for it through state(). The calls are cleared so that each row sees only its
        // own.
        dictation.current = c.state;
        dictation.calls.clear();
        emit dictation.stateChanged();
        EXPECT_EQ(f.menu.recordAction()->text(), c.title);
        EXPECT_EQ(symbolName(f.menu.recordAction()), c.symbol);
        EXPECT_TRUE(SymbolIcons::resolves(c.symbol)) << c.symbol;
        f.menu.recordAction()->trigger();
        EXPECT_EQ(dictation.calls, c.calls) << c.title;
    }
}

TEST(MenuBarControllerTest, UpdateEntryReportsWhatTheUpdaterSays)
{
    MenuBarFixture f;
    // The entry is disabled until the updater reports that it is ready.
    EXPECT_FALSE(f.menu.updatesAction()->isEnabled());
    f.updater.setReady(true);
    EXPECT_TRUE(f.menu.updatesAction()->isEnabled());

    f.menu.updatesAction()->trigger();
    EXPECT_EQ(f.updater.userChecks, 1);
    // Nothing is claimed until the updater answers.
    EXPECT_EQ(f.menu.updatesAction()->text(), MenuBarController::defaultMessage);
    // The answer replaces the entry's text and disables it for a while. The menu restores both by
    // itself later, so the test has to wait for the text to change back.
    emit f.updater.foundNoUpdate();
    EXPECT_EQ(f.menu.updatesAction()->text(), MenuBarController::successMessage);
    EXPECT_FALSE(f.menu.updatesAction()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return f.menu.updatesAction()->text() == MenuBarController::defaultMessage; }));
    EXPECT_TRUE(f.menu.updatesAction()->isEnabled());

    // A quiet background finding is not reported as the answer to a check nobody started.
    emit f.updater.foundNoUpdate();
    EXPECT_EQ(f.menu.updatesAction()->text(), MenuBarController::defaultMessage);
}

TEST(MenuBarControllerTest, WithoutAnUpdaterTheEntrySaysWhereUpdatesComeFrom)
{
    AppState state;
    MainWindowCoordinator coordinator{state, {[] { return QList<QWindow*>{}; }, [] { return false; }, [] {}}};
    NoApplicationUpdater updater;
    Navigator navigator;
    // With the development flag set, the quit entry carries "(Dev)" after its name.
    MenuBarController menu{{.navigator = navigator,
        .coordinator = coordinator,
        .updater = updater,
        .quit = [] {},
        .isDevelopmentBuild = true}};
    EXPECT_EQ(menu.updatesAction()->text(), MenuBarController::noUpdaterMessage);
    EXPECT_FALSE(menu.updatesAction()->isEnabled());
    EXPECT_EQ(menu.quitAction()->text(), "Quit Orvix (Dev)");
}

TEST(MenuBarControllerTest, StatusImageNamesAndSizes)
{
    // Paused and error have no image of their own and share the plain one.
    EXPECT_EQ(menuBarImageName(DictationState::paused), "menu-bar");
    EXPECT_EQ(menuBarImageName(DictationState::error), "menu-bar");
    EXPECT_EQ(menuBarImageName(DictationState::postProcessing), "menu-bar-processing");
    EXPECT_EQ(menuBarImageName(DictationState::recording), "menu-bar-recording");
    // The height is fixed at 18 and the width follows the proportions: 40 by 20 becomes 40 * 18 /
    // 20 = 36 by 18. An empty size has no proportions to keep, so it gives a square of 18.
    EXPECT_EQ(menuBarImageSize(QSize(36, 36)), QSize(18, 18));
    EXPECT_EQ(menuBarImageSize(QSize(40, 20)), QSize(36, 18));
    EXPECT_EQ(menuBarImageSize(QSize(0, 0)), QSize(18, 18));
}

TEST(MenuBarControllerTest, SmallTrayImagesAreAMicrophoneWithoutTheRing)
{
    // Light means nearly white and mostly opaque. The margins let slightly blended pixels count,
    // while the coloured fill and faint edge pixels do not.
    const auto isLight = [&](const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.alpha() > 160 && c.red() > 200 && c.green() > 200 && c.blue() > 200;
    };
    for (const DictationState state : {DictationState::idle, DictationState::recording}) {
        const QIcon icon = menuBarIcon(state);
        for (const int size : {16, 22, 24}) {
            SCOPED_TRACE(size);
            // Drawn at the panel's size itself, not scaled down from the large image.
            EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
            const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
            // The checks below compute their coordinates from size, so an image of another size
            // has to end the test here.
            ASSERT_EQ(image.size(), QSize(size, size));
            // No light ring at the edges: the top and side middles are the state's fill.
            EXPECT_FALSE(isLight(image, size / 2, 0));
            EXPECT_FALSE(isLight(image, 0, size / 2));
            EXPECT_FALSE(isLight(image, size - 1, size / 2));
            // A microphone, not a "!": across the capsule's lower part the cradle shows on both sides, apart
            // from it, and the stand's foot is wider than its stem.
            const int row = int(size * 0.45);
            // A run begins at a light pixel that follows one that is not light. At size 16 the row
            // is int(7.2) = 7, and crossing cradle, capsule and cradle there gives three runs; if
            // the shapes touched, they would merge into fewer.
            int runs = 0;
            for (int x = 0, previous = false; x < size; ++x) {
                const bool now = isLight(image, x, row);
                runs += now && !previous;
                previous = now;
            }
            EXPECT_GE(runs, 3) << "light runs across row " << row;
            int footWidth = 0;
            // Scans the bottom rows, from row 12 down at size 16, and keeps the largest number of
            // light pixels found in one row. A quarter of the size, 4 pixels at 16 and 6 at 24, is
            // more than a bare stem would give.
            for (int y = int(size * 0.78); y < size; ++y) {
                int width = 0;
                for (int x = 0; x < size; ++x)
                    width += isLight(image, x, y);
                footWidth = std::max(footWidth, width);
            }
            EXPECT_GE(footWidth, size / 4);
        }
    }
}

namespace {

// The shortcut is handed to the menu as a callback that reads toggle, so a test can change it
// after the menu is built. As in the other fixture, the menu comes after the members it refers to.
struct FirstRunFixture {
    AppState state;
    MainWindowCoordinator coordinator{state, {[] { return QList<QWindow*>{}; }, [] { return false; }, [] {}}};
    NoApplicationUpdater updater;
    int quits = 0;
    std::optional<GlobalShortcut> toggle;
    Navigator navigator;
    MenuBarController menu{{.navigator = navigator,
        .coordinator = coordinator,
        .updater = updater,
        .quit = [this] { ++quits; },
        .toggleShortcut = [this] { return toggle; }}};
};

} // namespace

// The menu's first use is the user's: nothing is asked when it closes, and the item chosen in it runs.
TEST(MenuBarControllerTest, TheFirstUseRunsTheChosenItemAndReadsTheKeyEquivalentEachTime)
{
    FirstRunFixture f;
    f.toggle = GlobalShortcut{49, "space", GlobalShortcut::option};
    // Emitting the signal stands for opening the menu, which is when the shortcut is read. No menu
    // appears on a screen.
    emit f.menu.menu()->aboutToShow();
    EXPECT_EQ(f.menu.recordAction()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Space));
    emit f.menu.menu()->aboutToHide();
    f.menu.quitAction()->trigger();
    // The menu has closed before its item is triggered, as in real use. Posted events are run
    // first so that a deferred call to quit would be counted too, and a second one would be
    // noticed.
    test::handlePostedEvents();
    EXPECT_EQ(f.quits, 1);

    // A shortcut that has been removed must also vanish from the entry. Skipping the update for an
    // empty value would leave Alt+Space standing there.
    f.toggle.reset();
    emit f.menu.menu()->aboutToShow();
    EXPECT_TRUE(f.menu.recordAction()->shortcut().isEmpty());

    // The menu writes the shortcut as the settings do, Super and not Qt's Meta.
    f.toggle = KeyboardShortcutDefaults::pasteLastTranscription;
    emit f.menu.menu()->aboutToShow();
    EXPECT_EQ(f.menu.recordAction()->shortcut().toString(QKeySequence::NativeText), "Super+Shift+V");
}
