// The Transcribe Files screen in the running application's main window, transcribing through a loopback OpenAI
// provider: files chosen from the drop zone are copied, transcribed and saved; a failed one is retried; a watched
// folder added on the screen transcribes a file put into it, and stops once switched off. The clicks are the
// window's own pointer events, so the test shares the desktop session of the other window tests.
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "TestUserFolders.h"
#include "files/FileTranscriptionFolderWatcher.h"
#include "intake/FileTranscriptionViewModel.h"
#include "modes/TranscriptionMode.h"
#include "providers/AIProvider.h"
#include "providers/APIKeyManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace orvix;
using orvix::test::LoopbackHttpServer;
using orvix::test::waitUntil;

namespace {

void filesScreenItems(QQuickItem* root, const std::function<bool(QQuickItem*)>& match, QList<QQuickItem*>& found)
{
    if (!root)
        return;
    if (match(root))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        filesScreenItems(child, match, found);
}

bool filesScreenShown(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (!at->isVisible())
            return false;
    return true;
}

// The application, its main window open, the files screen over it, and a provider on loopback.
struct FilesScreenFixture {
    test::TempDir dir;
    test::TestUserFolders folders{dir};
    test::FakePlatform fakes;
    LoopbackHttpServer provider;
    std::atomic<int> requests = 0;
    int failuresLeft = 0;
    // Answers held back until the test lets them through.
    bool holdAnswers = false;
    QList<std::shared_ptr<LoopbackHttpServer::PacedBody>> held;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;
    QQuickItem* view = nullptr;

    FilesScreenFixture()
    {
        provider.setHandler([this](const LoopbackHttpServer::Request& request) {
            ++requests;
            if (!request.target.contains("/audio/transcriptions"))
                return LoopbackHttpServer::Response{404};
            if (failuresLeft > 0) {
                --failuresLeft;
                return LoopbackHttpServer::Response{500, R"({"error": {"message": "The provider is down"}})"};
            }
            if (holdAnswers) {
                auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
                held.append(body);
                return LoopbackHttpServer::Response{
                    .status = 200, .headers = {{"content-type", "application/json"}}, .pacedBody = body};
            }
            return LoopbackHttpServer::Response{
                200, R"({"text": "hello from the file"})", {{"content-type", "application/json"}}};
        });
        Platform platform = fakes.platform();
        app = std::make_unique<OrvixApp>(platform, OrvixApp::Configuration{.openAIBaseURL = provider.url().toString()});
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        ModelConfig whisper;
        whisper.modelId = QStringLiteral("whisper-1");
        whisper.providerId = QStringLiteral("openai");
        whisper.accessTypeRaw = QStringLiteral("direct");
        auto mode = TranscriptionMode::make({.name = QStringLiteral("General"), .sttModelConfig = whisper});
        mode->setToolDefinitions({});
        app->modelContainer().mainContext().insert(mode);
        app->modelContainer().mainContext().save();
        app->start();
        EXPECT_TRUE(waitUntil([this] { return app->appState()->isMainWindowVisible(); }));
        // After the start, which reads the stored keys.
        app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
        // The user picks the mode for new files.
        app->fileTranscriptionScreen()->setDefaultMode(mode->id().toString());
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        EXPECT_NE(window, nullptr);
        // The screen as Home pushes it: over the window's content, filling it.
        QQmlComponent component(
            &app->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Orvix/Intake/TranscribeFilesView.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        view = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(view, nullptr);
        if (!view || !window)
            return;
        view->setParentItem(window->contentItem());
        view->setZ(1000);
        view->setSize(window->contentItem()->size());
        QObject::connect(window->contentItem(), &QQuickItem::widthChanged, view,
            [this] { view->setSize(window->contentItem()->size()); });
        QObject::connect(window->contentItem(), &QQuickItem::heightChanged, view,
            [this] { view->setSize(window->contentItem()->size()); });
    }
    ~FilesScreenFixture()
    {
        for (const auto& body : std::as_const(held))
            body->drop();
        delete view;
        app.reset();
    }

    FileTranscriptionViewModel& model() const { return *app->fileTranscriptionScreen(); }
    QList<QQuickItem*> find(const std::function<bool(QQuickItem*)>& match) const
    {
        QList<QQuickItem*> found;
        filesScreenItems(view, match, found);
        return found;
    }
    QQuickItem* named(const QString& objectName) const
    {
        return find([&objectName](QQuickItem* item) { return item->objectName() == objectName; }).value(0);
    }
    // A shown control whose text reads so.
    QQuickItem* labelled(const QString& text) const
    {
        return find([&text](QQuickItem* item) {
            return filesScreenShown(item) && item->property("text").toString() == text
                && (item->inherits("QQuickAbstractButton") || item->objectName() == QLatin1String("orvixButtonControl")
                    || item->metaObject()->indexOfSignal("clicked()") >= 0);
        }).value(0);
    }
    void click(QQuickItem* item) const
    {
        ASSERT_NE(item, nullptr);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
    }
    // What the queue holds, for a failure's message.
    QString describe() const
    {
        QStringList rows;
        for (const FileTranscriptionQueue::Item& item : model().queue()->items())
            rows.append(item.displayName + QLatin1Char(' ') + FileTranscriptionQueue::statusKey(item.status.kind)
                + QLatin1Char(' ') + item.status.message);
        return rows.join(QStringLiteral("; "))
            + QStringLiteral(" (requests: %1, held: %2)").arg(int(requests)).arg(held.size());
    }
    QStringList statuses() const
    {
        QStringList list;
        for (QQuickItem* label :
            find([](QQuickItem* item) { return item->objectName() == QLatin1String("fileStatus"); }))
            list.append(label->property("text").toString());
        return list;
    }
    qsizetype fileTranscripts() const
    {
        qsizetype count = 0;
        for (const auto& transcript : app->modelContainer().mainContext().fetch<Transcript>())
            if (transcript->finalText().contains(QStringLiteral("hello from the file")))
                ++count;
        return count;
    }
    void screenshot(const char* name)
    {
        const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        for (const bool dark : {false, true}) {
            app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(dark ? "dark" : "light"));
            QSignalSpy rendered(window, &QQuickWindow::frameSwapped);
            window->update();
            EXPECT_TRUE(test::waitForSignal(rendered));
            const QString file
                = QDir(folder).filePath(QStringLiteral("transcribe-files-%1-%2.png")
                                            .arg(QLatin1String(name), QLatin1String(dark ? "dark" : "light")));
            EXPECT_TRUE(window->grabWindow().save(file)) << file.toStdString();
        }
        app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("light"));
    }
};

} // namespace

TEST(TranscribeFilesDesktopTest, ChosenFilesAreTranscribedAndAFailedOneIsRetried)
{
    FilesScreenFixture f;
    ASSERT_TRUE(f.view);
    f.screenshot("empty");
    const QString first = f.dir.filePath(QStringLiteral("standup.wav"));
    const QString second = f.dir.filePath(QStringLiteral("interview.wav"));
    test::writeToneWav(first);
    test::writeToneWav(second);

    // The first answer fails, the other is held: one row fails while the other runs.
    f.failuresLeft = 1;
    f.holdAnswers = true;
    f.fakes.fileDialogs.files = {first, second};
    f.click(f.named(QStringLiteral("fileDropZone")));
    ASSERT_TRUE(waitUntil([&f] { return f.statuses().contains(QStringLiteral("Failed")) && f.held.size() == 1; }))
        << f.describe().toStdString();
    EXPECT_EQ(f.fakes.fileDialogs.filesRequests.size(), 1);
    EXPECT_EQ(f.model().queue()->count(), 2);
    f.screenshot("failed");
    // The rows' buttons are the kit's, drawn in the scheme's colours: Qt's own take the desktop palette's, light
    // on a dark screen.
    const auto desktopButtons = [&f] {
        return f.find([](QQuickItem* item) { return filesScreenShown(item) && item->inherits("QQuickButton"); }).size();
    };
    EXPECT_EQ(desktopButtons(), 0) << "beside a failed row";

    // A retry while the other is still held waits queued for the next pass.
    f.click(f.labelled(QStringLiteral("Retry")));
    ASSERT_TRUE(waitUntil([&f] { return f.statuses().contains(QStringLiteral("Queued")); }))
        << f.describe().toStdString();
    EXPECT_EQ(desktopButtons(), 0) << "beside a queued row";
    f.screenshot("queued");
    // The held answer comes; the next pass takes the retried file, whose answer is held in turn.
    f.held.at(0)->send(R"({"text": "hello from the file"})");
    f.held.at(0)->finish();
    ASSERT_TRUE(waitUntil([&f] { return f.held.size() == 2 && f.statuses().contains(QStringLiteral("Completed")); }))
        << f.describe().toStdString();
    f.screenshot("running");
    f.held.at(1)->send(R"({"text": "hello from the file"})");
    f.held.at(1)->finish();
    ASSERT_TRUE(waitUntil([&f] {
        return f.statuses() == QStringList{QStringLiteral("Completed"), QStringLiteral("Completed")};
    })) << f.statuses().join(", ").toStdString();
    EXPECT_EQ(f.fileTranscripts(), 2);
    // The user's files are untouched; the copies are gone.
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));

    // "See Full Transcript" opens the transcript in the library.
    const QString transcriptId = f.model().queue()->items().first().transcriptId->toString(QUuid::WithoutBraces);
    f.model().openTranscript(transcriptId);
    // The Transcripts screen takes the request and shows that transcript's page.
    EXPECT_TRUE(waitUntil([&f, &transcriptId] {
        return f.app->mainViewModel()->selectedItem() == NavigationItem::transcripts
            && f.app->transcriptsLibrary()->selectedTranscriptIdText().compare(transcriptId, Qt::CaseInsensitive) == 0;
    })) << f.app->transcriptsLibrary()->selectedTranscriptIdText().toStdString();

    f.click(f.labelled(QStringLiteral("Clear Completed")));
    ASSERT_TRUE(waitUntil([&f] { return f.model().queue()->count() == 0; }));
}

TEST(TranscribeFilesDesktopTest, AWatchedFolderAddedOnTheScreenTranscribesWhatArrivesUntilSwitchedOff)
{
    FilesScreenFixture f;
    ASSERT_TRUE(f.view);
    const QString inbox = f.dir.filePath(QStringLiteral("Inbox"));
    ASSERT_TRUE(QDir().mkpath(inbox));
    f.fakes.chosenFolder = inbox;
    f.click(f.labelled(QStringLiteral("Add Folder…")));
    ASSERT_TRUE(waitUntil([&f] { return f.model().folders().size() == 1; }));
    const QUuid folderId = f.app->settings().value(SettingsKeys::fileTranscriptionWatchedFolders).first().id;
    EXPECT_TRUE(f.app->folderWatcher().isMonitoring(folderId));
    f.screenshot("folder");

    test::writeToneWav(QDir(inbox).filePath(QStringLiteral("voice-memo.wav")));
    ASSERT_TRUE(waitUntil([&f] { return f.fileTranscripts() == 1; }, std::chrono::seconds(60)));

    // Switched off on the screen, the watcher lets the folder go; the row stays.
    QQuickItem* toggle
        = f.find([](QQuickItem* item) { return item->inherits("QQuickSwitch") && filesScreenShown(item); }).value(0);
    f.click(toggle);
    ASSERT_TRUE(waitUntil([&] { return !f.app->folderWatcher().isMonitoring(folderId); }));
    EXPECT_FALSE(f.app->settings().value(SettingsKeys::fileTranscriptionWatchedFolders).first().isEnabled);
    EXPECT_EQ(f.model().folders().size(), 1);
}
