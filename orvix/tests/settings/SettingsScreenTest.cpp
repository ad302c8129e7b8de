// The settings screen in the real main window: its sections, each section's page, without QML warnings.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainViewModel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

QStringList settingsScreenWarnings;
QtMessageHandler settingsScreenPreviousHandler = nullptr;

void collectSettingsScreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool fromQml = QByteArray(context.category).startsWith("qml") || QByteArray(context.category) == "js"
        || message.contains(QLatin1String(".qml"));
    if (type >= QtWarningMsg && fromQml)
        settingsScreenWarnings << message;
    settingsScreenPreviousHandler(type, context, message);
}

QQuickItem* settingsScreenItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = settingsScreenItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

TEST(SettingsScreenTest, SettingsDestinationShowsItsSectionsAndEachSectionsPage)
{
    settingsScreenWarnings.clear();
    settingsScreenPreviousHandler = qInstallMessageHandler(collectSettingsScreenWarnings);
    {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app.start();
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);

        app.mainViewModel()->selectSidebarItem(NavigationItem::settings);
        ASSERT_TRUE(waitUntil([&] { return settingsScreenItem(window->contentItem(), "settingsView"); }));
        QQuickItem* page = settingsScreenItem(window->contentItem(), "settingsPage");
        ASSERT_NE(page, nullptr);
        for (const char* section : {"General", "Audio & Mic", "Shortcuts", "Advanced"}) {
            QQuickItem* row = settingsScreenItem(
                window->contentItem(), QStringLiteral("settingsSection ") + QString::fromUtf8(section));
            ASSERT_NE(row, nullptr) << section;
            QMetaObject::invokeMethod(row, "clicked");
            EXPECT_EQ(app.settingsWindow()->selectedSectionRaw(), QString::fromUtf8(section));
            EXPECT_TRUE(waitUntil([&] { return page->property("status").toInt() == 1; }))
                << section << ": Loader.Ready";
        }

        // Both sheets open over the screen.
        for (const char* sheetName : {"feedbackSheet", "exportSettingsSheet"}) {
            app.settingsWindow()->selectSection(SettingsSection::general);
            QObject* sheet = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                sheet = window->findChild<QObject*>(QString::fromLatin1(sheetName));
                return sheet != nullptr;
            })) << sheetName;
            QMetaObject::invokeMethod(sheet, "open");
            EXPECT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); })) << sheetName;
            QMetaObject::invokeMethod(sheet, "close");
            EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); })) << sheetName;
        }

        // With ORVIX_SETTINGS_SCREENSHOTS, each section and sheet is saved there in both schemes.
        if (const QString folder = qEnvironmentVariable("ORVIX_SETTINGS_SCREENSHOTS"); !folder.isEmpty()) {
            const auto grab = [&](const QString& name) {
                QSignalSpy rendered(window, &QQuickWindow::frameSwapped);
                window->update();
                EXPECT_TRUE(test::waitForSignal(rendered));
                test::handlePostedEvents(3);
                rendered.clear();
                window->update();
                EXPECT_TRUE(test::waitForSignal(rendered));
                EXPECT_TRUE(window->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
            };
            for (const char* scheme : {"light", "dark"}) {
                app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
                const QString suffix = QLatin1Char('-') + QString::fromLatin1(scheme);
                const struct {
                    SettingsSection section;
                    const char* name;
                    const char* sheet;
                } shots[] = {
                    {SettingsSection::general, "settings-general", nullptr},
                    {SettingsSection::audioMic, "settings-audio", nullptr},
                    {SettingsSection::shortcuts, "settings-shortcuts", nullptr},
                    {SettingsSection::general, "export-sheet", "exportSettingsSheet"},
                    {SettingsSection::general, "feedback-sheet", "feedbackSheet"},
                };
                for (const auto& shot : shots) {
                    app.settingsWindow()->selectSection(shot.section);
                    QObject* sheet
                        = shot.sheet ? window->findChild<QObject*>(QString::fromLatin1(shot.sheet)) : nullptr;
                    if (sheet) {
                        QMetaObject::invokeMethod(sheet, "open");
                        EXPECT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
                    }
                    grab(QString::fromLatin1(shot.name) + suffix);
                    if (sheet) {
                        QMetaObject::invokeMethod(sheet, "close");
                        EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
                    }
                }
            }
        }

        // Coming back to the screen starts at General again.
        app.mainViewModel()->selectSidebarItem(NavigationItem::transcripts);
        app.mainViewModel()->selectSidebarItem(NavigationItem::settings);
        ASSERT_TRUE(waitUntil([&] { return settingsScreenItem(window->contentItem(), "settingsView"); }));
        EXPECT_EQ(app.settingsWindow()->selectedSectionRaw(), "General");
    }
    qInstallMessageHandler(settingsScreenPreviousHandler);
    EXPECT_TRUE(settingsScreenWarnings.isEmpty()) << settingsScreenWarnings.join('\n').toStdString();
}

TEST(SettingsScreenTest, TheSettingsLinkOpensTheScreenOnTheSectionItNames)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_NE(app.mainViewModel()->selectedItem(), NavigationItem::settings);

    app.handleArguments({QStringLiteral("orvix://settings?section=advanced")});
    ASSERT_TRUE(waitUntil([&] { return settingsScreenItem(window->contentItem(), "advancedSettingsPage"); }));
    EXPECT_EQ(app.mainViewModel()->selectedItem(), NavigationItem::settings);
    EXPECT_EQ(app.settingsWindow()->selectedSection(), SettingsSection::advanced);

    // On the screen already: the section changes in place.
    app.handleArguments({QStringLiteral("orvix://settings?section=Shortcuts")});
    ASSERT_TRUE(waitUntil([&] { return app.settingsWindow()->selectedSection() == SettingsSection::shortcuts; }));
    app.handleArguments({QStringLiteral("orvix://settings")});
    test::handlePostedEvents(2);
    EXPECT_EQ(app.settingsWindow()->selectedSection(), SettingsSection::shortcuts) << "no section: as it was";
    EXPECT_TRUE(app.appState()->isMainWindowVisible());
}
