/*
 * Checks how a transcript's text is cut to an opening message, and follows a global key chord
 * through to the main window. The application runs on fake platform services, so the test can feed
 * it key events and store transcripts directly. The outcome is read back from the application's
 * state. Transcripts have to be saved before the chord is pressed, because the shortcut picks
 * among those stored.
 */
#include "shortcuts/LatestTranscriptShortcutManager.h"

#include "FakePlatform.h"
#include "GlobalInputEvents.h"
#include "TestSupport.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/MiddleClickManager.h"
#include "store/ModelContainer.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

TEST(LatestTranscriptShortcutTest, OpeningMessageIsTheFirstLineCutAtAHundred)
{
    const QString hundred(100, QLatin1Char('a'));
    EXPECT_EQ(LatestTranscriptShortcutManager::openingMessage(""), "No transcript text available");
    // A first line of exactly 100 characters is returned whole, and dropping the second line adds
    // no dots.
    EXPECT_EQ(LatestTranscriptShortcutManager::openingMessage(hundred + "\nmore"), hundred);
    // The dots come on top of the limit: 150 characters give 100 plus 3, so 103.
    EXPECT_EQ(LatestTranscriptShortcutManager::openingMessage(QString(150, QLatin1Char('b'))),
        QString(100, QLatin1Char('b')) + "...");
}

// The application starts the triggers at launch: ⇧⌘T (Shift+Super+T) opens the newest active transcript.
TEST(LatestTranscriptShortcutTest, ShortcutOfTheRunningApplicationOpensTheNewestActiveTranscript)
{
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    // Set before start(), so that launch already finds onboarding completed.
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    EXPECT_TRUE(fakes.globalInput.running);
    ASSERT_NE(app.mouseShortcut(), nullptr);
    EXPECT_EQ(app.mouseShortcut()->mouseButtonNumber(), std::nullopt);

    auto& context = fakes.modelContainer.mainContext();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto older = Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "older", .createdAt = now.addSecs(-60)},
        fakes.settings);
    auto newer = Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "newer", .createdAt = now}, fakes.settings);
    // Dated 60 seconds after "newer" but inactive, so choosing by date alone would pick this one
    // and fail the test.
    auto hidden = Transcript::make({.audioRecording = nullptr,
                                       .transcriptionMode = nullptr,
                                       .text = "hidden",
                                       .isActive = false,
                                       .createdAt = now.addSecs(60)},
        fakes.settings);
    for (const auto& transcript : {older, newer, hidden})
        context.insert(transcript);
    context.save();

    fakes.globalInput.press(0xffeb); // Super_L
    fakes.globalInput.press(0xffe1); // Shift_L
    fakes.globalInput.press('t', "t");
    fakes.globalInput.release('t');
    fakes.globalInput.release(0xffe1);
    fakes.globalInput.release(0xffeb);
    // Read without waiting: the selection must be in place once the key calls return, while the
    // window may appear later.
    EXPECT_EQ(app.appState()->selectedTranscriptId(), newer->id());
    EXPECT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
}
