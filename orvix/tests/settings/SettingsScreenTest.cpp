// The settings screen in the real main window: its sections, each section's page, without QML warnings; the
// settings link; and, in a desktop session of their own (SettingsPagesDesktopTest.InAPrivateDesktop), the
// General, Audio & Mic, export and feedback pages used by the pointer, the keys and the accessibility bus.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "XdgAutostartLaunchAtLogin.h"
#include "files/FileServices.h"
#include "modes/TranscriptionMode.h"
#include "providers/LocalTranscriptionModelId.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "transcripts/Transcript.h"
#include "windows/MainViewModel.h"
#include "windows/NavigationItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// A Qt message handler is a plain function pointer and cannot capture, so the list and the handler
// it replaces live at file scope. The list also outlasts the application, which lets messages from
// its teardown count.
QStringList settingsScreenWarnings;
QtMessageHandler settingsScreenPreviousHandler = nullptr;

// Keeps warnings that come from QML and passes every message on to the previous handler, so the
// test's log stays complete. It must be installed before anything can log through it, because it
// calls the previous handler without a null check.
void collectSettingsScreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The category catches messages of the QML engine and of console calls; the text search
    // catches those logged under another category that still name a .qml file.
    const bool fromQml = QByteArray(context.category).startsWith("qml") || QByteArray(context.category) == "js"
        || message.contains(QLatin1String(".qml"));
    if (type >= QtWarningMsg && fromQml)
        settingsScreenWarnings << message;
    settingsScreenPreviousHandler(type, context, message);
}

// Depth-first search through the visual children, with the root itself tried first; the first
// match wins and null means none. It follows childItems() rather than QObject children because
// items made by loaders and repeaters hang in the visual tree. The root must not be null.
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
    // The list is shared by the whole process, so a repeated run of this test must not inherit the
    // last one's warnings.
    settingsScreenWarnings.clear();
    settingsScreenPreviousHandler = qInstallMessageHandler(collectSettingsScreenWarnings);
    {
        // The application lives in this inner scope so that it is torn down while the collecting
        // handler is still installed. Only then is the old handler put back and the list checked,
        // so a warning raised during destruction fails the test too.
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        // Set before start(), so the application finds onboarding already completed and goes on to
        // the main window awaited below.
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
            // Emits the row's own signal without a pointer. The call is direct on this thread, so
            // the selected section can be compared at once, while the page behind it is loaded by
            // a Loader and has to be waited for.
            QMetaObject::invokeMethod(row, "clicked");
            EXPECT_EQ(app.settingsWindow()->selectedSectionRaw(), QString::fromUtf8(section));
            EXPECT_TRUE(waitUntil([&] { return page->property("status").toInt() == 1; }))
                << section << ": Loader.Ready";
            // Keys are named as on Linux: the shortcuts' key caps, labels and accessible names alike.
            const QStringList texts = test::visibleQuickItemTexts(window->contentItem());
            // Compared with an empty list instead of tested for emptiness, so that a failure
            // prints the offending texts.
            EXPECT_EQ(test::textsWithForeignKeyGlyphs(texts), QStringList()) << section;
            if (QString::fromUtf8(section) == QLatin1String("Shortcuts")) {
                for (const char* name : {"Right Ctrl", "Esc", "Super", "Shift", "V", "Ctrl", "Alt", "W"})
                    EXPECT_TRUE(texts.contains(QString::fromUtf8(name))) << name;
            }
        }

        // Every other screen too.
        for (const NavigationItem item : NavigationItem::allCases()) {
            if (item == NavigationItem::settings)
                continue;
            app.mainViewModel()->selectSidebarItem(item);
            // Lets queued work from the switch run before the texts are read; there is no single
            // item to wait for that all these screens share.
            test::handlePostedEvents(5);
            EXPECT_EQ(
                test::textsWithForeignKeyGlyphs(test::visibleQuickItemTexts(window->contentItem())), QStringList())
                << item.title().toStdString();
        }
        app.mainViewModel()->selectSidebarItem(NavigationItem::settings);
        ASSERT_TRUE(waitUntil([&] { return settingsScreenItem(window->contentItem(), "settingsView"); }));

        // The language picker shows the choice when its list changes with it: the built-in English model made the
        // speech model, then Spanish chosen, which only that choice keeps in the list.
        {
            ModelConfig builtIn;
            builtIn.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
            builtIn.providerId = QStringLiteral("orvix");
            builtIn.accessTypeRaw = QStringLiteral("local");
            app.settingsWindow()->selectSection(SettingsSection::general);
            QQuickItem* picker = nullptr;
            ASSERT_TRUE(
                waitUntil([&] { return (picker = settingsScreenItem(window->contentItem(), "languagePicker")); }));
            // The model goes first: the choice of Spanish has to be made while the list is already
            // the one of the English model, or the picker would not meet the case under test.
            app.settings().setValue(SettingsKeys::defaultSTTModelConfig, std::optional(builtIn));
            app.settingsWindow()->general()->chooseLanguage(QStringLiteral("es"));
            EXPECT_TRUE(waitUntil([&] { return picker->property("currentText").toString() == "Spanish (Español)"; }))
                << picker->property("currentText").toString().toStdString();
            // Spanish with an English-only model is allowed but explained, so the note must have
            // text while the two disagree.
            EXPECT_FALSE(app.settingsWindow()->general()->languageNote().isEmpty());
            // Puts back English and an empty model configuration, so the sheets and screenshots
            // below do not show the note.
            app.settingsWindow()->general()->chooseLanguage(QStringLiteral("en"));
            app.settings().setValue(SettingsKeys::defaultSTTModelConfig, std::optional<ModelConfig>());
        }

        // Both sheets open over the screen.
        for (const char* sheetName : {"feedbackSheet", "exportSettingsSheet"}) {
            // The sheets are reached with General selected, and the wait below covers the time its
            // page takes to load.
            app.settingsWindow()->selectSection(SettingsSection::general);
            QObject* sheet = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                // A popup is a QObject but not an item, so settingsScreenItem() cannot return it;
                // findChild() walks the object tree instead.
                sheet = window->findChild<QObject*>(QString::fromLatin1(sheetName));
                return sheet != nullptr;
            })) << sheetName;
            QMetaObject::invokeMethod(sheet, "open");
            // "opened" turns true only after the enter transition has ended, and "visible" turns
            // false only after the exit transition. Waiting for both keeps one sheet's animation
            // from running into the next sheet's opening.
            EXPECT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); })) << sheetName;
            QMetaObject::invokeMethod(sheet, "close");
            EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); })) << sheetName;
        }

        // With ORVIX_SETTINGS_SCREENSHOTS, each section and sheet is saved there in both schemes.
        if (const QString folder = qEnvironmentVariable("ORVIX_SETTINGS_SCREENSHOTS"); !folder.isEmpty()) {
            // Saves the window after two fresh frames. The first lets bindings and layout settle
            // and the events it posts are handled; the spy is then cleared so that only a frame
            // drawn after them ends the second wait. update() is needed each time because an
            // unchanged window draws no frame, and the wait would time out.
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
                // The scheme is switched through its stored setting in the running application, so
                // one window serves both passes.
                app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
                const QString suffix = QLatin1Char('-') + QString::fromLatin1(scheme);
                // A null sheet means the bare page. The sheet rows name General because that is
                // the section the sheets are opened from, and the loop selects the section before
                // it looks for the sheet.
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
                    // The name and scheme are joined, so the export sheet in the dark pass is
                    // saved as "export-sheet-dark.png" and the light pass is not overwritten.
                    grab(QString::fromLatin1(shot.name) + suffix);
                    if (sheet) {
                        // Closed and gone before the next shot, which would otherwise show this
                        // sheet or its fading overlay.
                        QMetaObject::invokeMethod(sheet, "close");
                        EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
                    }
                }
                // The Shortcuts page at the smallest screen it is laid out for and at a larger one.
                const QSize before = window->size();
                app.settingsWindow()->selectSection(SettingsSection::shortcuts);
                // Each size goes into the file name: the first one in the light pass gives
                // "settings-shortcuts-1366x768-light.png".
                for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
                    window->resize(size);
                    // The windowing system may apply a resize later than the call, so the grab
                    // waits until the window reports the size asked for.
                    EXPECT_TRUE(waitUntil([&] { return window->size() == size; }));
                    QTest::qWait(400); // the sidebar's selection moving to its row
                    grab(QStringLiteral("settings-shortcuts-%1x%2").arg(size.width()).arg(size.height()) + suffix);
                }
                // Back to the first size, so the dark pass takes its section and sheet shots at
                // the same size as the light one.
                window->resize(before);
                EXPECT_TRUE(waitUntil([&] { return window->size() == before; }));
                // A language the built-in English model does not recognise, with the note that says so.
                ModelConfig builtIn;
                builtIn.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
                builtIn.providerId = QStringLiteral("orvix");
                builtIn.accessTypeRaw = QStringLiteral("local");
                // Same order as in the picker check above: the model first, then the language it
                // does not recognise. Both are undone after the grab, or the note would appear in
                // the General shots of the next scheme.
                app.settings().setValue(SettingsKeys::defaultSTTModelConfig, std::optional(builtIn));
                app.settingsWindow()->general()->chooseLanguage(QStringLiteral("es"));
                app.settingsWindow()->selectSection(SettingsSection::general);
                grab(QStringLiteral("settings-general-language-note") + suffix);
                app.settingsWindow()->general()->chooseLanguage(QStringLiteral("en"));
                app.settings().setValue(SettingsKeys::defaultSTTModelConfig, std::optional<ModelConfig>());
            }
        }

        // Coming back to the screen starts at General again.
        app.mainViewModel()->selectSidebarItem(NavigationItem::transcripts);
        app.mainViewModel()->selectSidebarItem(NavigationItem::settings);
        ASSERT_TRUE(waitUntil([&] { return settingsScreenItem(window->contentItem(), "settingsView"); }));
        EXPECT_EQ(app.settingsWindow()->selectedSectionRaw(), "General");
    }
    // Runs after the application is gone, and before the check, so a failure message does not pass
    // through the collector.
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
    // The starting point has to be another screen; otherwise the link below could seem to work
    // without navigating.
    ASSERT_NE(app.mainViewModel()->selectedItem(), NavigationItem::settings);

    // The section is named in lower case here and as "Shortcuts" with a capital further down; both
    // spellings must be understood.
    app.handleArguments({QStringLiteral("orvix://settings?section=advanced")});
    ASSERT_TRUE(waitUntil([&] { return settingsScreenItem(window->contentItem(), "advancedSettingsPage"); }));
    EXPECT_EQ(app.mainViewModel()->selectedItem(), NavigationItem::settings);
    EXPECT_EQ(app.settingsWindow()->selectedSection(), SettingsSection::advanced);

    // On the screen already: the section changes in place.
    app.handleArguments({QStringLiteral("orvix://settings?section=Shortcuts")});
    ASSERT_TRUE(waitUntil([&] { return app.settingsWindow()->selectedSection() == SettingsSection::shortcuts; }));
    app.handleArguments({QStringLiteral("orvix://settings")});
    // Nothing is expected to change, so there is no condition to wait for. Handling the posted
    // events first gives a wrong change of section the chance to happen before the comparison.
    test::handlePostedEvents(2);
    EXPECT_EQ(app.settingsWindow()->selectedSection(), SettingsSection::shortcuts) << "no section: as it was";
    EXPECT_TRUE(app.appState()->isMainWindowVisible());
}

// The preview's folders and files are drawn with the application's symbols, and no text of the sheet holds a
// character the desktop's fonts lack: Debian's default fonts have no emoji, which showed there as empty boxes.
TEST(SettingsScreenTest, TheExportSheetsPreviewDrawsEveryFolderAndFileSymbol)
{
    test::FakePlatform platform;
    OrvixApp app(platform.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    // Grouping adds a folder for the mode and splitting turns one file into two, so the preview
    // has 2 folders and 2 files. With either switched off the count of four symbols below would
    // not hold.
    app.settings().setValue(SettingsKeys::transcriptionGroupByMode, true);
    app.settings().setValue(SettingsKeys::transcriptionSplitFiles, true);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    app.mainViewModel()->selectSidebarItem(NavigationItem::settings);
    app.settingsWindow()->selectSection(SettingsSection::general);
    QObject* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<QObject*>("exportSettingsSheet")) != nullptr; }));
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
    // The sheet's content is fetched from the popup and both searches start there, so symbols and
    // texts of the page underneath are not counted.
    auto* content = sheet->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);

    const QStringList boxed = test::visibleTextsWithoutGlyphs(content);
    EXPECT_TRUE(boxed.isEmpty()) << "drawn as empty boxes: " << boxed.join(QStringLiteral("; ")).toStdString();
    // A folder, its mode's folder and the two split files, each line with its own symbol.
    QList<QQuickItem*> symbols;
    // Gathers every match, where settingsScreenItem() stops at the first. The lambda calls itself,
    // so it needs a named std::function type and captures itself by reference.
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("exportPreviewSymbol"))
            symbols << item;
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(content);
    // Asserted before the loop, since an empty list would let the loop pass without checking any
    // symbol.
    ASSERT_EQ(symbols.size(), 4);
    for (QQuickItem* symbol : symbols) {
        const std::string source = symbol->property("source").toString().toStdString();
        // 1 is Image.Ready. Grabbing earlier could catch an image that is still loading and count
        // it as empty.
        ASSERT_TRUE(waitUntil([&] { return symbol->property("status").toInt() == 1; })) << source;
        // A name the symbol provider has no drawing for loads as well, as a transparent image: count what it draws.
        const QSharedPointer<QQuickItemGrabResult> grab = symbol->grabToImage();
        ASSERT_TRUE(grab);
        QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
        ASSERT_TRUE(test::waitForSignal(ready)) << source;
        // Valid only once ready has been emitted; the spy's wait above guarantees that.
        const QImage drawn = grab->image();
        // Counts the pixels that are not fully transparent, whatever their colour, so the result
        // does not depend on the scheme. A blank image gives 0, and at least 16 such pixels are
        // needed to pass, which leaves a few stray ones short of a drawing.
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += qAlpha(drawn.pixel(x, y)) > 0;
        EXPECT_GT(inked, 15) << source << ": its place is empty";
    }
    QMetaObject::invokeMethod(sheet, "close");
}

namespace {

// Tells whether this process runs in the desktop session set up for these tests. The test below
// moves the pointer and presses keys for real, so it is skipped when this is false.
bool settingsPagesDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_SETTINGS_PAGES_DESKTOP");
}

// Presses and releases one key, in that order. If the press fails the release is not sent and the
// result is false, so callers can chain several keys with && and stop at the first failure.
bool settingsPagesPress(const QString& key)
{
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

// The files of a folder and its subfolders with that suffix.
QStringList settingsPagesFiles(const QString& folder, const QString& suffix)
{
    // An empty suffix matches every file, because every path ends with the empty string; the
    // export step uses that to clear the folder. A folder that does not exist gives an empty list.
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix))
            found << path;
    }
    return found;
}

// Scrolls the settings page so that the item stands in the window, and waits for the frame that shows it.
void settingsPagesReveal(QQuickWindow* window, QQuickItem* item)
{
    // The assertions here leave only this helper, not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    QQuickItem* content = settingsScreenItem(window->contentItem(), "settingsContent");
    ASSERT_NE(content, nullptr);
    auto* flick = qobject_cast<QQuickItem*>(content->property("contentItem").value<QObject*>());
    ASSERT_NE(flick, nullptr);
    // Mapped to the flickable's first child, which carries the scrolled content, so the position
    // is the same however far the page is scrolled already.
    const QPointF at = item->mapToItem(flick->childItems().value(0), QPointF(0, 0));
    // Leaves 120 pixels above the item. One at 500 scrolls the page to 380; one at 80 would give
    // -40 and is held at 0, the top of the page.
    flick->setProperty("contentY", std::max(0.0, at.y() - 120));
    // The item's place on the screen changes only with the next laid-out frame, and a click aimed
    // before it would use the old position.
    ASSERT_TRUE(test::waitForLaidOutFrame(window));
}

} // namespace

TEST(SettingsPagesDesktopTest, AMicrophoneTheLoginItemAnExportAndFeedbackReachTheStoreTheDesktopAndTheServer)
{
    if (!settingsPagesDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (SettingsPagesDesktopTest.InAPrivateDesktop)";
    // The login item is the desktop's own autostart entry, in a configuration folder of the test's.
    test::TempDir configHome;
    // Kept to be put back at the end. A null value means the variable was not set, which differs
    // from one set to an empty string.
    const QByteArray previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    // Set before the login item and the application are created, so the entry path they work with
    // lies in the temporary folder.
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    XdgAutostartLaunchAtLogin login(QStringLiteral("/usr/bin/orvix"));
    const QString entry = configHome.filePath(QStringLiteral("autostart/com.brentavox.orvix.desktop"));
    // Checked before anything is flipped: if the path pointed elsewhere, the steps below would
    // write and delete an entry in the user's own configuration.
    ASSERT_EQ(login.entryPath(), entry);

    test::LoopbackHttpServer telegram;
    // Every request gets the same success reply, so the feedback sheet can treat the message as
    // sent.
    telegram.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{.status = 200, .body = R"({"ok":true})"};
    });
    const AudioInputDevice builtIn{
        .id = 1, .name = "Built-in Microphone", .deviceID = 1, .isDefault = true, .uid = "builtin"};
    const AudioInputDevice usb{.id = 2, .name = "USB Microphone", .deviceID = 2, .uid = "usb-mic"};
    test::FakePlatform fakes;
    // Two microphones, with the built-in one as the system default, so choosing the USB one is a
    // real change from what would be used otherwise.
    fakes.inputDevices->setSnapshot({{builtIn, usb}, builtIn.deviceID});
    Platform platform = fakes.platform();
    // Screens and the login item are swapped for the real X11 and autostart ones, since the
    // pointer and the entry file are checked outside the application; the rest stays fake.
    platform.screens = std::make_shared<X11ScreenProvider>();
    platform.launchAtLogin = login;
    // The base address points feedback at the loopback server, so no message leaves the machine.
    OrvixApp app(platform,
        {.feedback = {.botToken = QStringLiteral("bot-token"),
             .channelUsername = QStringLiteral("@orvix_feedback"),
             .apiBaseURL = telegram.url()}});
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    {
        // One transcript with a mode gives Export Now exactly one file to write. It is saved
        // before the application starts, so the data is in place from the beginning.
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(QStringLiteral("Notes from the exported meeting"));
        transcript->setCreatedAt(QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC));
        auto mode = std::make_shared<TranscriptionMode>();
        mode->setName(QStringLiteral("Export"));
        transcript->setTranscriptionMode(mode);
        fakes.modelContainer.mainContext().insert(transcript);
        fakes.modelContainer.mainContext().save();
    }
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    app.mainViewModel()->selectSidebarItem(NavigationItem::settings);
    ASSERT_TRUE(waitUntil([&] { return settingsScreenItem(window->contentItem(), "settingsView"); }));
    // Bound to this process by its id, so controls of the same role and name in another program on
    // the bus are not picked up.
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    // A microphone chosen from the Audio & Mic page's list with the keys: the choice is stored and in use.
    app.settingsWindow()->selectSection(SettingsSection::audioMic);
    QQuickItem* picker = nullptr;
    // The picker is looked up again on each try, because the page may still be loading and the
    // pointer is null until it has.
    ASSERT_TRUE(waitUntil([&] {
        picker = settingsScreenItem(window->contentItem(), "microphonePicker");
        return picker && picker->property("count").toInt() == 3;
    })) << "the page lists the system default and both microphones";
    ASSERT_TRUE(client.click("combo box", "Microphone")) << client.tree().toStdString();
    // The keys go to whatever has the focus, so they are sent only once the list has finished
    // opening.
    ASSERT_TRUE(waitUntil([&] { return picker->property("popup").value<QObject*>()->property("opened").toBool(); }));
    // The list opens on the system default, its first entry. The first Down moves to the built-in
    // microphone, the second to the USB one, and Return takes it.
    ASSERT_TRUE(settingsPagesPress("Down") && settingsPagesPress("Down") && settingsPagesPress("Return"));
    ASSERT_TRUE(waitUntil([&] { return app.shell().inputDevices.selectedInputDevice() == usb; }));
    // The choice is stored by the device's uid, "usb-mic", and not by its number or displayed
    // name.
    EXPECT_EQ(fakes.settings.value(SettingsKeys::preferredAudioInputDeviceUID), "usb-mic");
    EXPECT_EQ(picker->property("currentText").toString(), "USB Microphone");

    // Launch at login, flipped on and off on the General page: the autostart entry comes and goes.
    app.settingsWindow()->selectSection(SettingsSection::general);
    QQuickItem* loginRow = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (loginRow = settingsScreenItem(window->contentItem(), "launchAtLogin")); }));
    // The row may lie below the visible part of the page, where a click would miss it.
    ASSERT_NO_FATAL_FAILURE(settingsPagesReveal(window, loginRow));
    ASSERT_TRUE(client.click("check box", "Launch at Startup")) << client.tree().toStdString();
    // The entry is awaited before the second click, so that click is known to switch off something
    // that was on.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(entry); }));
    EXPECT_TRUE(QFile(entry).open(QIODevice::ReadOnly));
    ASSERT_TRUE(client.click("check box", "Launch at Startup"));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(entry); }));

    // The export sheet: the file type staged, Export Now writes with the stored one, Save stores the new one.
    const QString folder = app.files().transcriptFiles.resolveStorageFolderURL().value_or(QString());
    ASSERT_FALSE(folder.isEmpty());
    // Whatever the folder already holds is removed, so the file counts below speak of this export
    // alone.
    for (const QString& old : settingsPagesFiles(folder, QString()))
        QFile::remove(old);
    ASSERT_TRUE(client.act("push button", "Export Settings"));
    // A segment is a button, which Qt 6.4 puts on the bus as a push button whatever its role says.
    ASSERT_TRUE(client.act("push button", "Plain Text (.txt)")) << client.tree().toStdString();
    // The sheet's model holds the new type while the store still says Markdown. Waiting for it
    // here makes sure the export starts with the two in disagreement.
    ASSERT_TRUE(waitUntil([&] { return app.settingsWindow()->exporting()->outputFormat() == "plaintext"; }));
    ASSERT_TRUE(client.act("push button", "Export Now"));
    ASSERT_TRUE(waitUntil([&] { return settingsPagesFiles(folder, ".md").size() == 1; }))
        << "Export Now before Save writes the stored file type";
    EXPECT_TRUE(settingsPagesFiles(folder, ".txt").isEmpty());
    EXPECT_EQ(fakes.settings.value(SettingsKeys::transcriptionOutputFormat), "markdown");
    // Save is pressed only after the export has ended, so the change of the stored type cannot
    // reach a run still in progress.
    ASSERT_TRUE(waitUntil([&] { return !app.settingsWindow()->exporting()->isRunningExportNow(); }));
    ASSERT_TRUE(client.act("push button", "Save"));
    // Only Save moves the staged type into the store; until then the stored value was still
    // "markdown".
    ASSERT_TRUE(
        waitUntil([&] { return fakes.settings.value(SettingsKeys::transcriptionOutputFormat) == "plaintext"; }));

    // Feedback typed into the sheet and sent to the loopback bot server.
    QObject* sheet = window->findChild<QObject*>(QStringLiteral("feedbackSheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(client.act("link", "Send Feedback"));
    ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
    ASSERT_TRUE(client.setText("text", "Message", QStringLiteral("The pill is lovely.")));
    // Looked up after the sheet has opened, when its content is part of the window's visual tree
    // and the button has its final place.
    QQuickItem* send = settingsScreenItem(window->contentItem(), "feedbackSend");
    ASSERT_NE(send, nullptr);
    // The text arrives through the accessibility bus, so the model may learn of it a little later;
    // a click before that would hit a button that cannot send.
    ASSERT_TRUE(waitUntil([&] { return app.settingsWindow()->feedback()->canSend(); }));
    // Attached before the click, so the close request cannot come before the spy is listening.
    QSignalSpy sent(app.settingsWindow()->feedback(), &FeedbackSheetModel::closeRequested);
    // The pointer is moved in screen coordinates, so the middle of the button is mapped out of the
    // window first. Move, press and release then make a real click.
    const QPoint at = send->mapToGlobal(QPointF(send->width() / 2, send->height() / 2)).toPoint();
    ASSERT_TRUE(x11MovePointer(at.x(), at.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false));
    ASSERT_TRUE(waitUntil([&] { return telegram.requests().size() == 1; }));
    const QJsonObject posted = QJsonDocument::fromJson(telegram.requests()[0].body).object();
    EXPECT_EQ(posted.value("chat_id"), "@orvix_feedback");
    // Only the start is compared, which leaves room for text the application puts after the user's
    // message.
    EXPECT_TRUE(posted.value("text").toString().startsWith("The pill is lovely."))
        << posted.value("text").toString().toStdString();
    // The path is the word "bot" followed directly by the token, so the token "bot-token" reads
    // "botbot-token".
    EXPECT_TRUE(telegram.requests()[0].target.contains("botbot-token/sendMessage"))
        << telegram.requests()[0].target.toStdString();
    // Hiding takes an exit transition, so it is awaited; the spy then shows that a single send
    // asked for a single close.
    EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); })) << "the sheet closes once sent";
    EXPECT_EQ(sent.size(), 1);

    // The environment belongs to the whole process, so later tests must find it as it was: removed
    // if it was not set, otherwise with its old value.
    if (previousConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previousConfigHome);
}
