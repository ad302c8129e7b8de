#include "settings/LocalModelInstaller.h"

#include "TestSupport.h"
#include "local/LocalModelDownloads.h"
#include "symbols/SymbolImageProvider.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry an object to
// write to.
QStringList installerMessages;
// A second capture inside a living one would save the collecting function here as its own
// predecessor, and each message would then call itself without end.
QtMessageHandler installerPreviousHandler = nullptr;

void collectInstallerMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    installerMessages << QStringLiteral("%1 %2").arg(type >= QtWarningMsg ? "warning" : "info", message);
    // Passed on, so that messages still appear where they would without a capture.
    installerPreviousHandler(type, context, message);
}

// Collects what is logged while it lives.
struct InstallerLogCapture {
    InstallerLogCapture()
    {
        // Emptied before the handler is installed, so nothing from an earlier capture is left in
        // the list.
        installerMessages.clear();
        installerPreviousHandler = qInstallMessageHandler(collectInstallerMessage);
    }
    ~InstallerLogCapture() { qInstallMessageHandler(installerPreviousHandler); }
    QStringList lines() const { return installerMessages; }
};

// The ids in the string form that the installer takes. The first model can be downloaded and
// imported; the second is the built-in one.
const QString installerMultilingualId = LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBase).rawValue();
const QString installerEnglishId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();

} // namespace

TEST(LocalModelInstallerTest, StartsOneDownloadAndFollowsTheManager)
{
    StaticOnDeviceSpeechModelManager manager;
    LocalModelInstaller installer(manager);
    QSignalSpy changed(&installer, &LocalModelInstaller::statesChanged);

    // A model that is not installed is offered before any state has been set for it.
    EXPECT_TRUE(installer.offersDownload(installerMultilingualId));
    installer.download(installerMultilingualId);
    EXPECT_EQ(manager.downloadRequests, QList<LocalTranscriptionModelId>{LocalTranscriptionModelId::whisperBase});
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(installer.stateOf(installerMultilingualId).value("state"), "downloading");

    // The state is set on the manager alone. The installer has to show it without being told, and
    // has to judge the next request by it.
    manager.setState(LocalTranscriptionModelId::whisperBase, LocalModelInstallState::downloading(0.4));
    installer.download(installerMultilingualId);
    EXPECT_EQ(manager.downloadRequests.size(), 1) << "a running download is never started twice";
    const QVariantMap running = installer.states().value(installerMultilingualId).toMap();
    EXPECT_TRUE(running.value("isDownloading").toBool());
    EXPECT_DOUBLE_EQ(running.value("progress").toDouble(), 0.4);
    EXPECT_EQ(installer.stateOf(installerEnglishId).value("state"), "notInstalled") << "the other model is untouched";

    manager.setState(LocalTranscriptionModelId::whisperBase, LocalModelInstallState::failed("No network."));
    const QVariantMap failed = installer.stateOf(installerMultilingualId);
    EXPECT_FALSE(failed.value("isDownloading").toBool());
    // The last reported progress was 0.4, and a failure must bring it back to 0 instead of leaving
    // it there.
    EXPECT_DOUBLE_EQ(failed.value("progress").toDouble(), 0) << "no ring after a failure";
    EXPECT_TRUE(installer.offersDownload(installerMultilingualId)) << "a failed download can be retried";
    installer.download(installerMultilingualId);
    // Two and not three: the first download and this retry count, while the request made during
    // the running download never got through.
    EXPECT_EQ(manager.downloadRequests.size(), 2);

    manager.setState(LocalTranscriptionModelId::whisperBase, LocalModelInstallState::installed());
    EXPECT_FALSE(installer.offersDownload(installerMultilingualId));
    EXPECT_TRUE(installer.stateOf(installerMultilingualId).value("isInstalled").toBool());
}

TEST(LocalModelInstallerTest, IgnoresNamesThatAreNoOnDeviceModel)
{
    StaticOnDeviceSpeechModelManager manager;
    LocalModelInstaller installer(manager);
    // An empty name, a model that does not run on the device and a right id in upper case. The
    // last shows that ids are matched exactly, letter case included.
    for (const QString& name : {QString(), QStringLiteral("gpt-4o"), installerMultilingualId.toUpper()}) {
        installer.download(name);
        EXPECT_FALSE(installer.remove(name));
        EXPECT_FALSE(installer.offersDownload(name));
        EXPECT_TRUE(installer.stateOf(name).isEmpty());
    }
    EXPECT_TRUE(manager.downloadRequests.isEmpty());
    EXPECT_TRUE(manager.removeRequests.isEmpty());
}

TEST(LocalModelInstallerTest, RemovesAtOnceAndLogsAFailure)
{
    StaticOnDeviceSpeechModelManager manager;
    LocalModelInstaller installer(manager);
    manager.setState(LocalTranscriptionModelId::whisperBase, LocalModelInstallState::installed());
    EXPECT_TRUE(installer.remove(installerMultilingualId));
    EXPECT_EQ(installer.stateOf(installerMultilingualId).value("state"), "notInstalled");

    // Installed again because the removal above has just cleared it; otherwise there would be
    // nothing left to fail on.
    manager.setState(LocalTranscriptionModelId::whisperBase, LocalModelInstallState::installed());
    manager.removeFailure = QStringLiteral("Permission denied");
    // Started only now, so the removal that worked cannot add to the lines counted below. This
    // installer was given no way to report to the user, which leaves the log as the place to look.
    InstallerLogCapture log;
    EXPECT_FALSE(installer.remove(installerMultilingualId));
    EXPECT_EQ(installer.stateOf(installerMultilingualId).value("state"), "installed")
        << "the row goes on showing the manager";
    // Exactly one line for one failure; the assertion also makes the calls to first() below valid.
    ASSERT_EQ(log.lines().filter("Failed to remove local model: ").size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter("Failed to remove local model: ").first().contains("Permission denied"));
    EXPECT_TRUE(log.lines().filter("Failed to remove local model: ").first().startsWith("warning"))
        << "logged as an error";
}

TEST(LocalModelInstallerTest, CancelsADownloadAndImportsTheFolderTheUserChose)
{
    StaticOnDeviceSpeechModelManager manager;
    QList<QString> titles;
    std::optional<QString> chosen = QStringLiteral("/home/user/Downloads/whisper-base");
    QList<std::pair<QString, QString>> reported;
    LocalModelInstaller installer(
        manager,
        [&](QString title) -> QCoro::Task<std::optional<QString>> {
            titles.append(title);
            const std::optional<QString> answer = chosen;
            co_return answer;
        },
        [&](QString title, QString message) {
            reported.append({title, message});
        });

    installer.download(installerMultilingualId);
    installer.cancel(installerMultilingualId);
    EXPECT_EQ(manager.cancelRequests, QList<LocalTranscriptionModelId>{LocalTranscriptionModelId::whisperBase});
    // Cancelling leads back to the starting state, not to a failure.
    EXPECT_EQ(installer.stateOf(installerMultilingualId).value("state"), "notInstalled");

    // A refusal reaches the user with its reason; the model stays as it was.
    manager.importFailure = QStringLiteral("The folder has no model.safetensors, which a Whisper model needs.");
    installer.importFromFolder(installerMultilingualId);
    // The import runs through a coroutine, so its outcome is waited for and not expected as soon
    // as the call returns.
    ASSERT_TRUE(test::waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(titles, QList<QString>{"Choose the folder that holds Whisper Base (Multilingual) — OpenAI"});
    // The manager's reason is passed on word for word.
    EXPECT_EQ(reported[0].second, *manager.importFailure);
    EXPECT_EQ(installer.stateOf(installerMultilingualId).value("state"), "notInstalled");

    manager.importFailure.reset();
    installer.importFromFolder(installerMultilingualId);
    ASSERT_TRUE(
        test::waitUntil([&] { return installer.stateOf(installerMultilingualId).value("isInstalled").toBool(); }));
    // The refused import counts as a request too, so the successful one is at index 1.
    ASSERT_EQ(manager.importRequests.size(), 2);
    EXPECT_EQ(manager.importRequests[1],
        std::make_pair(LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBase),
            QStringLiteral("/home/user/Downloads/whisper-base")));

    // A dialog closed without a folder imports nothing; the built-in model is never imported.
    chosen.reset();
    installer.importFromFolder(installerMultilingualId);
    installer.importFromFolder(installerEnglishId);
    // Runs whatever is still queued. Without it an import that was started by mistake could arrive
    // after the checks and go unnoticed.
    test::handlePostedEvents();
    EXPECT_EQ(manager.importRequests.size(), 2);
    // Two imports and the closed dialog make three. The built-in model is turned away before a
    // dialog opens, or there would be a fourth title.
    EXPECT_EQ(titles.size(), 3);
    // Still only the refusal from the start: closing the dialog is a choice, not an error to
    // report.
    EXPECT_EQ(reported.size(), 1);
}

TEST(LocalModelInstallerTest, AModelBeingImportedIsNeitherDownloadedNorDeletedAndTheUserIsTold)
{
    StaticOnDeviceSpeechModelManager manager;
    QList<std::pair<QString, QString>> reported;
    // No folder dialog is passed, as this test sets the importing state directly and never asks
    // for a folder.
    LocalModelInstaller installer(manager, {}, [&](QString title, QString message) {
        reported.append({title, message});
    });
    manager.setState(LocalTranscriptionModelId::whisperBase, LocalModelInstallState::importing());
    const QVariantMap importing = installer.stateOf(installerMultilingualId);
    EXPECT_EQ(importing.value("state"), "importing");
    EXPECT_TRUE(importing.value("isImporting").toBool());
    EXPECT_FALSE(importing.value("isInstalled").toBool());
    EXPECT_FALSE(installer.offersDownload(installerMultilingualId)) << "a picker offers no download meanwhile";

    installer.download(installerMultilingualId);
    // The request has to stop at the installer; the user gets one message in its place.
    EXPECT_TRUE(manager.downloadRequests.isEmpty());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].second,
        "Whisper Base (Multilingual) — OpenAI is being imported from a folder. Wait until "
        "the import has ended.");

    // The manager's refusal of a removal reaches the user with its reason, not the log alone.
    manager.removeFailure = QStringLiteral("Whisper Base (Multilingual) — OpenAI is being imported from a folder.");
    InstallerLogCapture log;
    EXPECT_FALSE(installer.remove(installerMultilingualId));
    // The first entry came from the refused download above, so the refused removal is at index 1.
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[1], std::make_pair(QStringLiteral("The Model Could Not Be Deleted"), *manager.removeFailure));
}

// MARK: The button

namespace {

// The button of the application's module in a window of its own; any QML warning fails the test.
struct DownloadButtonHost {
    // The engine and the window come before the button because the button needs both for as long
    // as it lives.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window{new QQuickWindow};
    QQuickItem* button = nullptr;
    // Members are built before the constructor's body runs, so the capture is already listening
    // when the component is loaded and its warnings count as well.
    InstallerLogCapture log;
    int activations = 0;

    explicit DownloadButtonHost(const QVariantMap& properties)
    {
        engine.addImportPath("qrc:/qt/qml");
        // Registered before the component is loaded, so that images it asks for by this provider's
        // name can be found. The engine takes ownership of the provider.
        engine.addImageProvider(SymbolImageProvider::providerName, new SymbolImageProvider);
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Orvix/Settings/LocalModelDownloadButton.qml"));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The properties are in place before creation completes, so the button never passes
        // through a state with default values. The result is null if creation fails.
        button = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
        // The window is not set up in that case. Each test therefore asserts that the button
        // exists before using the host, and deleting a null button in the destructor does nothing.
        if (!button)
            return;
        // This makes the window's content the visual parent only. It does not hand over ownership,
        // so the destructor still has to delete the button.
        button->setParentItem(window->contentItem());
        button->setPosition({10, 10});
        // Large enough for the biggest button used: 34 wide at an offset of 10 ends at 44.
        window->resize(120, 80);
        window->show();
        // A window that is not yet on screen may not receive clicks, so this waits until it is
        // exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~DownloadButtonHost()
    {
        // Deleted while the engine and the window still exist, and before the log is read, so that
        // warnings raised during its destruction fail the test too.
        delete button;
        EXPECT_TRUE(log.lines().filter("warning").isEmpty()) << log.lines().join('\n').toStdString();
    }
    QQuickItem* child(const QString& name) const
    {
        // Looks through all descendants, not just direct children, and gives null when no item has
        // the name.
        for (QQuickItem* item : button->findChildren<QQuickItem*>())
            if (item->objectName() == name)
                return item;
        return nullptr;
    }
    void clickAt(QPointF inButton) const
    {
        // Takes a point in the button's own coordinates. With the offset of 10, {17, 17} in the
        // button is {27, 27} in the window.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, button->mapToScene(inButton).toPoint());
    }
};

} // namespace

TEST(LocalModelDownloadButtonTest, HoldsTheRingWithinAFullCircleAndSizesItsLine)
{
    struct Case {
        double progress;
        double size;
        double drawn;
        double lineWidth;
    };
    // Progress is held between 0 and 1: -0.2 is drawn as 0 and 1.7 as 1, while values in between
    // are kept. The line is 2.0 wide at sizes 28 and 34 and 1.5 at 20 and 27.5, so the step lies
    // above 27.5 and at 28 at the latest.
    for (const Case& c :
        {Case{-0.2, 20, 0, 1.5}, Case{1.7, 34, 1, 2.0}, Case{0.426, 28, 0.426, 2.0}, Case{0.5, 27.5, 0.5, 1.5}}) {
        DownloadButtonHost host({{"progress", c.progress}, {"size", c.size}, {"isDownloading", true}});
        ASSERT_NE(host.button, nullptr);
        EXPECT_DOUBLE_EQ(host.button->property("clampedProgress").toDouble(), c.drawn) << c.progress;
        EXPECT_DOUBLE_EQ(host.button->property("progress").toDouble(), c.progress) << "the field stays as given";
        EXPECT_DOUBLE_EQ(host.button->property("lineWidth").toDouble(), c.lineWidth) << c.size;
        EXPECT_DOUBLE_EQ(host.button->width(), c.size);
    }
}

TEST(LocalModelDownloadButtonTest, ClicksStartADownloadOnlyWhenNoneRuns)
{
    DownloadButtonHost host({{"size", 34}, {"iconSize", 14}, {"tooltip", "Download"}});
    ASSERT_NE(host.button, nullptr);
    // The signal is declared in QML, so C++ knows it only by name and the string form is needed.
    QSignalSpy activated(host.button, SIGNAL(activated()));
    // Ends the test before the null result of a failed search is used.
    ASSERT_NE(host.child("downloadTrack"), nullptr);
    EXPECT_TRUE(host.child("downloadTrack")->isVisible()) << "the track is drawn without a download";
    EXPECT_FALSE(host.child("downloadRing")->isVisible()) << "no ring without a download";

    // The exact centre of a button that is 34 wide.
    host.clickAt({17, 17});
    EXPECT_EQ(activated.count(), 1);
    // This point is 16 away from the centre in both directions, about 22.6 in a straight line, and
    // the circle's radius is 17. It lies inside the square item but outside the circle.
    host.clickAt({1, 1});
    EXPECT_EQ(activated.count(), 1) << "the corner outside the circle takes no click";

    host.button->setProperty("isDownloading", true);
    host.button->setProperty("progress", 0.3);
    EXPECT_TRUE(host.child("downloadRing")->isVisible());
    EXPECT_TRUE(host.button->property("emphasized").toBool()) << "a running download fills the arrow";
    // The same point as the first click that counted, so only the running download can be what
    // stops it.
    host.clickAt({17, 17});
    EXPECT_EQ(activated.count(), 1) << "a click during a download does nothing";
    EXPECT_FALSE(host.button->property("isHovered").toBool()) << "never hovered while downloading";

    // progress is left at 0.3 on purpose of the check: the click counts again because
    // isDownloading is false, whatever the progress says.
    host.button->setProperty("isDownloading", false);
    host.clickAt({17, 17});
    EXPECT_EQ(activated.count(), 2) << "after a failure a click retries";
}
