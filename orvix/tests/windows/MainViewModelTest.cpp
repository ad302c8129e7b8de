#include "windows/MainViewModel.h"
#include "symbols/SymbolIcons.h"
#include "windows/Navigator.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(MainViewModelTest, NavigationRequestsSelectAndAreTaken)
{
    Navigator navigator;
    MainViewModel model(navigator);
    model.selectSidebarItem(NavigationItem::vocabulary);
    for (NavigationItem item : {NavigationItem::transcripts, NavigationItem::meetings, NavigationItem::settings}) {
        navigator.open(item);
        EXPECT_EQ(model.selectedItem(), item) << item.rawValue().toStdString();
        EXPECT_FALSE(navigator.pendingDestination());
    }

    // A file transcription opens Home and waits for Home's screen to take it.
    navigator.requestFileTranscription();
    EXPECT_EQ(model.selectedItem(), NavigationItem::transcribe);
    EXPECT_TRUE(navigator.takeFileTranscriptionRequest());
    EXPECT_FALSE(navigator.isFileTranscriptionPending());
}

TEST(MainViewModelTest, ARequestMadeBeforeTheViewWaitsAndTheLatestWins)
{
    Navigator navigator;
    navigator.open(NavigationItem::meetings);
    navigator.open(NavigationItem::transcripts);
    navigator.open(NavigationItem::settings);
    // Created after the requests, as when the window was closed while they were made.
    MainViewModel model(navigator);
    EXPECT_EQ(model.selectedItem(), NavigationItem::transcribe);
    model.applyPendingNavigationRequests();
    EXPECT_EQ(model.selectedItem(), NavigationItem::settings);
    EXPECT_FALSE(navigator.pendingDestination());
}

TEST(MainViewModelTest, ClickingTheSelectedEntryAsksItsScreenToReturnToStart)
{
    Navigator navigator;
    MainViewModel model(navigator);
    model.selectSidebarItem(NavigationItem::transcribe);
    EXPECT_TRUE(navigator.isReturnToStartPending(NavigationItem::transcribe));

    model.selectSidebarItem(NavigationItem::transcripts);
    EXPECT_FALSE(navigator.isReturnToStartPending(NavigationItem::transcripts));
    model.selectSidebarItem(QStringLiteral("transcripts"));
    EXPECT_TRUE(navigator.takeReturnToStart(NavigationItem::transcripts));
    EXPECT_FALSE(navigator.isReturnToStartPending(NavigationItem::transcripts)) << "taken once";

    model.selectSidebarItem(NavigationItem::meetings);
    model.selectSidebarItem(NavigationItem::meetings);
    EXPECT_TRUE(navigator.isReturnToStartPending(NavigationItem::meetings));

    model.selectSidebarItem(NavigationItem::settings);
    model.selectSidebarItem(NavigationItem::settings);
    EXPECT_EQ(model.selectedItem(), NavigationItem::settings);
    EXPECT_FALSE(navigator.isReturnToStartPending(NavigationItem::settings)) << "Settings has no start to return to";

    model.selectSidebarItem(QStringLiteral("nowhere"));
    EXPECT_EQ(model.selectedItem(), NavigationItem::settings);
}

TEST(MainViewModelTest, DestinationsShowTheSelectedIconAndDownloadPanelOffHome)
{
    Navigator navigator;
    MainViewModel model(navigator);
    const QVariantList destinations = model.destinations();
    ASSERT_EQ(destinations.size(), 6);
    EXPECT_EQ(destinations[0].toMap()["title"], "Home");
    EXPECT_EQ(destinations[0].toMap()["icon"], "house.fill");
    EXPECT_EQ(destinations[2].toMap()["icon"], "person.2");
    // Every destination's symbol is drawn, selected or not; Home's selected one is its filled drawing.
    for (NavigationItem item : NavigationItem::allCases()) {
        for (bool selected : {false, true})
            EXPECT_TRUE(SymbolIcons::resolves(item.icon(selected))) << qPrintable(item.icon(selected));
    }
    EXPECT_NE(SymbolIcons::drawingPath(NavigationItem(NavigationItem::transcribe).icon(true)),
        SymbolIcons::drawingPath(NavigationItem(NavigationItem::transcribe).icon(false)));
    EXPECT_FALSE(model.isModelDownloadPanelVisible());
    model.selectSidebarItem(NavigationItem::writingTools);
    EXPECT_TRUE(model.isModelDownloadPanelVisible());
}

TEST(MainViewModelTest, ScreensAndBranchLabel)
{
    Navigator navigator;
    MainViewModel blank(navigator, QStringLiteral("  \n"));
    EXPECT_EQ(blank.devBranchName(), QString());
    MainViewModel named(navigator, QStringLiteral(" feature/x \n"));
    EXPECT_EQ(named.devBranchName(), "feature/x");

    // A destination without a screen has no source: the view shows "not available yet".
    EXPECT_TRUE(named.screenSource().isEmpty());
    named.registerScreen(NavigationItem::transcribe, QUrl("qrc:/Home.qml"));
    EXPECT_EQ(named.screenSource(), QUrl("qrc:/Home.qml"));
}
