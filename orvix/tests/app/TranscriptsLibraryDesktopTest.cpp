// The Transcripts screen in the real main window, driven as a user would: the destination chosen in the sidebar,
// a search typed into the field with the real keys (XTest), a hit opened with the real pointer; a transcript's
// text edited in the page's web editor with the keyboard, saved to the store and written to its file. Runs in a
// desktop session of its own (see "TranscriptsLibraryDesktopTest.InAPrivateDesktop"): the keys go to whichever
// window has the keyboard, and no other test's window may lie over the one clicked.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewBridge.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewController.h"
#include "TestSupport.h"
#include "X11TestKeys.h"
#include "notifications/ToastManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool transcriptsDesktopSkipped()
{
    return !qEnvironmentVariableIsSet("ORVIX_TRANSCRIPTS_DESKTOP") || qEnvironmentVariableIsEmpty("DISPLAY");
}

// The page's notes editor holds the browser engine's items, built without run-time type information, which the
// undefined-behaviour check of each call's dynamic type cannot read: the walk leaves that check out.
__attribute__((no_sanitize("vptr"))) QQuickItem* transcriptsDesktopFind(QQuickItem* item, const QString& name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = transcriptsDesktopFind(child, name))
            return found;
    return nullptr;
}

bool transcriptsDesktopKey(const QString& key)
{
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

bool transcriptsDesktopType(const QString& text)
{
    for (const QChar c : text) {
        if (!transcriptsDesktopKey(c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c)))
            return false;
    }
    return true;
}

// The application with a few transcripts in its store, its main window up on the Transcripts screen.
struct TranscriptsDesktopFixture {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;
    QList<std::shared_ptr<Transcript>> transcripts;

    std::shared_ptr<Transcript> add(const QString& text, int minutesAgo)
    {
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(text);
        transcript->setStatus(TranscriptionStatus::completed);
        transcript->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo));
        fakes.modelContainer.mainContext().insert(transcript);
        transcripts << transcript;
        return transcript;
    }

    ::testing::AssertionResult start(test::AtSpiTestClient*& client)
    {
        fakes.modelContainer.mainContext().save();
        app = std::make_unique<OrvixApp>(fakes.platform());
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->settings().setValue(SettingsKeys::transcriptionStorageEnabled, true);
        app->start();
        if (!waitUntil([&] { return app->appState()->isMainWindowVisible(); }))
            return ::testing::AssertionFailure() << "the main window never showed";
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        if (!window || !waitUntil([&] { return window->isExposed(); }))
            return ::testing::AssertionFailure() << "the main window is not on the screen";
        window->requestActivate();
        client = new test::AtSpiTestClient(QCoreApplication::applicationPid());
        if (!client->click("push button", "Transcripts"))
            return ::testing::AssertionFailure() << "no Transcripts entry: " << client->tree().toStdString();
        if (!waitUntil([&] { return transcriptsDesktopFind(window->contentItem(), "transcriptsList"); }))
            return ::testing::AssertionFailure() << "the library never showed";
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST(TranscriptsLibraryDesktopTest, FindATranscriptByTypingAndOpenTheHit)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    f.add(QStringLiteral("Groceries for the weekend: apples, bread and coffee."), 5);
    const auto budget = f.add(QStringLiteral("The quarterly budget review moved to Thursday."), 90);
    f.add(QStringLiteral("Holiday plans with the family in the mountains."), 60 * 24 * 3);
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 3; }));
    EXPECT_TRUE(client->find("label", "3/3")) << client->tree().toStdString();

    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const char* scheme : {"light", "dark"}) {
            f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            QTest::qWait(300); // the next frame: a picture only, nothing asserted on the time
            EXPECT_TRUE(f.window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("transcripts-library-%1.png").arg(QLatin1String(scheme)))));
        }
        f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }

    ASSERT_TRUE(client->click("text", "Search transcripts"));
    ASSERT_TRUE(transcriptsDesktopType(QStringLiteral("budget")));
    ASSERT_TRUE(waitUntil([&] { return library.searchText() == QLatin1String("budget"); }))
        << "the keys reached the field";
    // The index catches up with the store on its own; the library searches again when it has.
    ASSERT_TRUE(waitUntil([&] { return library.filteredTranscripts().size() == 1; }))
        << library.filteredTranscripts().size();
    EXPECT_TRUE(client->find("label", "1 match"));
    EXPECT_EQ(library.filteredTranscripts().first()->id(), budget->id());

    const auto hit = client->find("list item", "");
    ASSERT_TRUE(hit) << client->tree().toStdString();
    EXPECT_TRUE(hit->name.contains(QStringLiteral("budget"))) << hit->name.toStdString();
    ASSERT_TRUE(client->click("list item", hit->name));
    ASSERT_TRUE(waitUntil([&] { return library.hasSelection(); }));
    EXPECT_EQ(library.selectedTranscript()->id(), budget->id());
    EXPECT_TRUE(client->find("push button", "Back"));
    ASSERT_TRUE(client->click("push button", "Back"));
    ASSERT_TRUE(waitUntil([&] { return !library.hasSelection(); }));

    // The assistant's workspace opens over the library and closes back to it.
    ASSERT_TRUE(client->click("push button", "AI Chat"));
    EXPECT_TRUE(client->find("panel", "AI Chat")) << client->tree().toStdString();
    ASSERT_TRUE(client->click("push button", "Back"));
    EXPECT_TRUE(waitUntil([&] { return transcriptsDesktopFind(f.window->contentItem(), "transcriptsList"); }));
}

TEST(TranscriptsLibraryDesktopTest, EditATranscriptAndItsFileIsRewritten)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    const auto notes = f.add(QStringLiteral("Call the plumber"), 10);
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 1; }));
    const auto card = client->find("list item", "");
    ASSERT_TRUE(card) << client->tree().toStdString();
    ASSERT_TRUE(client->click("list item", card->name));
    ASSERT_TRUE(waitUntil([&] { return library.hasSelection(); }));

    QQuickItem* editor = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return editor = transcriptsDesktopFind(f.window->contentItem(), "transcriptEditor"); }));
    auto* bridge = qobject_cast<MarkdownEditorsWebViewBridge*>(editor->property("bridge").value<QObject*>());
    ASSERT_TRUE(waitUntil([&] { return bridge && bridge->controller() && bridge->controller()->hasLoadedPage(); }))
        << "the editor's page never loaded";
    QTest::qWait(500); // the page lays its text out; nothing asserted on the time

    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const char* scheme : {"light", "dark"}) {
            f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            QTest::qWait(500);
            EXPECT_TRUE(f.window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("transcript-page-%1.png").arg(QLatin1String(scheme)))));
        }
        f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }

    // The page inside the web view names its own field.
    ASSERT_TRUE(client->click("text", "Notes editor")) << client->tree().toStdString();
    ASSERT_TRUE(x11SetKeyDown("Control_L", true) && transcriptsDesktopKey("End") && x11SetKeyDown("Control_L", false));
    ASSERT_TRUE(transcriptsDesktopType(QStringLiteral(" today")));
    ASSERT_TRUE(waitUntil([&] { return notes->text() == QLatin1String("Call the plumber today"); }))
        << notes->text().toStdString();
    EXPECT_FALSE(f.fakes.modelContainer.mainContext().hasChanges()) << "each accepted change was saved";

    // The edited transcript's file is written again once the edits settle.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QString> path = notes->localFilePath();
        if (!path)
            return false;
        QFile file(*path);
        return file.open(QIODevice::ReadOnly)
            && QString::fromUtf8(file.readAll()).contains(QStringLiteral("plumber today"));
    })) << notes->localFilePath().value_or(QStringLiteral("no file")).toStdString();

    // Without a recording on this device the page refuses to transcribe again and says why.
    ASSERT_TRUE(client->click("push button", "Retranscribe"));
    EXPECT_TRUE(
        waitUntil([&] { return f.app->toasts()->message() == TranscriptPageModel::missingAudioFileMessage(); }));
}

TEST(TranscriptsLibraryDesktopTest, AnotherScreensRequestOpensThePageAsTheLatestTranscriptShortcutDoes)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    f.add(QStringLiteral("An older note"), 30);
    const auto latest = f.add(QStringLiteral("The newest note"), 1);
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    ASSERT_TRUE(client->click("push button", "Home"));
    ASSERT_TRUE(waitUntil([&] { return f.app->mainViewModel()->selectedItemRaw() == QLatin1String("transcribe"); }));

    // The opener's two steps: the transcript asked for, the destination shown.
    f.app->appState()->setSelectedTranscriptId(latest->id());
    f.app->navigator().open(NavigationItem::transcripts);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.hasSelection(); }));
    EXPECT_EQ(library.selectedTranscript()->id(), latest->id());
    EXPECT_FALSE(f.app->appState()->selectedTranscriptId()) << "the request was cleared";
    EXPECT_TRUE(client->find("push button", "Back"));
    // A click on the selected destination takes the screen back to the list.
    ASSERT_TRUE(client->click("push button", "Transcripts"));
    EXPECT_TRUE(waitUntil([&] { return !library.hasSelection(); }));
}
