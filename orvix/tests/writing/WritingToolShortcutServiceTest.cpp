/*
 * Follows a shortcut from the settings through the manager to the text a service gives for a tool.
 * The service is built over the manager alone, so each answer depends on what the manager has read
 * from the settings at that moment.
 */
#include "writing/WritingToolShortcutService.h"

#include "FakePlatform.h"
#include "GlobalInputEvents.h"
#include "dictation/DelayScheduler.h"
#include "settings/SettingsKeys.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "tray/KeySymbols.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(WritingToolShortcutServiceTest, ItsTextComesFromTheManagerWhichFollowsTheStoredShortcuts)
{
    test::FakePlatform fakes;
    FakeGlobalInputEvents input;
    ManualDelayScheduler scheduler;
    const QUuid tool = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const GlobalShortcut shortcut{9, QStringLiteral("V"), GlobalShortcut::command | GlobalShortcut::shift};
    // Stored before the manager exists: it reads them as it is made.
    fakes.settings.setValue(SettingsKeys::writingToolShortcuts,
        QHash<QString, GlobalShortcut>{{tool.toString(QUuid::WithoutBraces).toUpper(), shortcut},
            {QStringLiteral("not-an-id"), GlobalShortcut{10, QStringLiteral("B"), GlobalShortcut::command}}});
    GlobalShortcutManager manager(GlobalShortcutManager::Services{.settings = fakes.settings,
        .input = input,
        .scheduler = scheduler,
        .modelContext = fakes.modelContainer.mainContext()});
    const WritingToolShortcutService service(manager);

    // The key was stored in upper case, while QUuid writes lower case, so finding it shows that
    // the letter case of a stored id does not matter.
    EXPECT_EQ(service.shortcutDisplayText(tool), displayString(shortcut));
    EXPECT_FALSE(service.shortcutDisplayText(other).has_value());
    EXPECT_EQ(manager.writingToolShortcuts().size(), 1) << "a key that is no id matches nothing";

    // Cleared in the editor: gone the next time the panel builds its rows.
    fakes.settings.setValue(SettingsKeys::writingToolShortcuts, QHash<QString, GlobalShortcut>{});
    // The same manager and service are asked again, so neither may hold on to the text it gave
    // before the setting changed.
    EXPECT_FALSE(service.shortcutDisplayText(tool).has_value());
}
