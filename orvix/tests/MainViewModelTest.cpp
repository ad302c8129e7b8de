/*
 * Checks how the main window's model follows navigation requests and sidebar clicks. AppState
 * carries the requests as flags: raising one while a model exists changes the selection and clears
 * the flag within the same call, while flags raised earlier wait for
 * applyPendingNavigationRequests(). In the other direction, selecting the entry that is already
 * selected makes the model raise a reset flag on AppState for that screen.
 */
#include "shell/AppState.h"
#include "windows/MainViewModel.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(MainViewModelTest, NavigationRequestsSelectAndAreCleared)
{
    // Pointers to the setter and getter let one loop run the same check on each flag.
    struct Case {
        void (AppState::*raise)(bool);
        bool (AppState::*flag)() const;
        NavigationItem expected;
    };
    const Case cases[] = {
        {&AppState::setShouldNavigateToTranscripts, &AppState::shouldNavigateToTranscripts, NavigationItem::transcripts},
        {&AppState::setShouldNavigateToMeetings, &AppState::shouldNavigateToMeetings, NavigationItem::meetings},
        {&AppState::setShouldNavigateToSettings, &AppState::shouldNavigateToSettings, NavigationItem::settings},
        // The home screen holds the transcription modes.
        {&AppState::setShouldNavigateToTranscriptionModes, &AppState::shouldNavigateToTranscriptionModes,
         NavigationItem::transcribe},
    };
    AppState state;
    MainViewModel model(state);
    // Starts from an entry no case expects, so the first request has to change the selection as
    // well.
    model.selectSidebarItem(NavigationItem::vocabulary);
    for (const Case& c : cases) {
        (state.*c.raise)(true);
        EXPECT_EQ(model.selectedItem(), c.expected) << c.expected.rawValue().toStdString();
        EXPECT_FALSE((state.*c.flag)());
    }
}

TEST(MainViewModelTest, PendingRequestsApplyInOrderAndTheLastWins)
{
    AppState state;
    state.setShouldNavigateToMeetings(true);
    state.setShouldNavigateToSettings(true);
    // Transcripts is raised last, yet settings ends up selected: the order that counts is the one
    // in which the model applies the flags, not the one in which they were raised.
    state.setShouldNavigateToTranscripts(true);
    // Created after the requests, as when the window was closed while they were posted.
    MainViewModel model(state);
    // Construction alone applies nothing, so the selection is still the initial one.
    EXPECT_EQ(model.selectedItem(), NavigationItem::transcribe);
    model.applyPendingNavigationRequests();
    EXPECT_EQ(model.selectedItem(), NavigationItem::settings);
    EXPECT_FALSE(state.shouldNavigateToMeetings());
    EXPECT_FALSE(state.shouldNavigateToSettings());
    EXPECT_FALSE(state.shouldNavigateToTranscripts());
}

TEST(MainViewModelTest, ClickingTheSelectedEntryAsksItsScreenToReset)
{
    AppState state;
    MainViewModel model(state);
    // Home is selected from the start, so this first call already counts as a second click.
    model.selectSidebarItem(NavigationItem::transcribe);
    EXPECT_TRUE(state.shouldResetHomeNavigation());

    model.selectSidebarItem(NavigationItem::transcripts);
    EXPECT_FALSE(state.shouldResetTranscriptSelection());
    // The overload taking a string finds the entry by its raw value and counts as a repeated click
    // too.
    model.selectSidebarItem(QStringLiteral("transcripts"));
    EXPECT_TRUE(state.shouldResetTranscriptSelection());

    model.selectSidebarItem(NavigationItem::meetings);
    model.selectSidebarItem(NavigationItem::meetings);
    EXPECT_TRUE(state.shouldResetMeetingsNavigation());

    model.selectSidebarItem(NavigationItem::settings);
    model.selectSidebarItem(NavigationItem::settings);
    EXPECT_EQ(model.selectedItem(), NavigationItem::settings);

    // An unknown name leaves the selection as it was.
    model.selectSidebarItem(QStringLiteral("nowhere"));
    EXPECT_EQ(model.selectedItem(), NavigationItem::settings);
}

TEST(MainViewModelTest, DestinationsShowTheSelectedIconAndDownloadPanelOffHome)
{
    AppState state;
    MainViewModel model(state);
    const QVariantList destinations = model.destinations();
    ASSERT_EQ(destinations.size(), 6);
    EXPECT_EQ(destinations[0].toMap()["title"], "Home");
    // Home is selected and gets the filled icon; the entry at index 2 is not and keeps the plain
    // one.
    EXPECT_EQ(destinations[0].toMap()["icon"], "house.fill");
    EXPECT_EQ(destinations[2].toMap()["icon"], "person.2");
    EXPECT_FALSE(model.isModelDownloadPanelVisible());
    model.selectSidebarItem(NavigationItem::writingTools);
    EXPECT_TRUE(model.isModelDownloadPanelVisible());
}

TEST(MainViewModelTest, ScreensAndBranchLabel)
{
    AppState state;
    // Surrounding whitespace is trimmed, so a name of blanks alone becomes empty.
    MainViewModel blank(state, QStringLiteral("  \n"));
    EXPECT_EQ(blank.devBranchName(), QString());
    MainViewModel named(state, QStringLiteral(" feature/x \n"));
    EXPECT_EQ(named.devBranchName(), "feature/x");

    // A destination without a screen has no source: the view shows "not available yet".
    EXPECT_TRUE(named.screenSource().isEmpty());
    // Home is the current selection, so registering its screen changes the source without another
    // click.
    named.registerScreen(NavigationItem::transcribe, QUrl("qrc:/Home.qml"));
    EXPECT_EQ(named.screenSource(), QUrl("qrc:/Home.qml"));
}
