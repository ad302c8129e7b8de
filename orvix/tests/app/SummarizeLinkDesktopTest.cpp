// Summarizing a link in the real application, driven over the accessibility bus: from Home's Summarize card
// through the sheet to a result panel and a stored transcript, a cancel that publishes nothing, the panels moved by
// the summarizer settings, and the selection summarized over D-Bus with the main window hidden, first with scripted
// services in place of ingestion and the language model, then through media ingestion of a page and a model, both
// on loopback, with the X primary selection set by another client. Runs in a desktop session of its own
// (SummarizeLinkDesktopTest.InAPrivateDesktop). The summarizer settings' model pickers read the models summaries
// run on for a new user with the on-device models alone.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "LoopbackHttpServer.h"
#include "ModelPickerReading.h"
#include "ReadyOnDeviceLanguageModel.h"
#include "SchemeScreenshots.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "WakeUp.h"
#include "X11SelectionReader.h"
#include "ingestion/DependencyManager.h"
#include "ingestion/MediaIngestionService.h"
#include "intake/LinkSummaryScreens.h"
#include "providers/CustomAIModel.h"
#include "routing/LLMRoutingService.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inSummarizeLinkDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_SUMMARIZE_DESKTOP");
}

// The window in both schemes; with `wholeScreen`, the screen as the X server shows it (the window where it lies,
// over what it lies on), named after the screen's size.
void saveSummarizeScreenshots(OrvixApp& app, QQuickWindow* window, const QString& name, bool wholeScreen = false)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty() || !window)
        return;
    const QSize screen = window->screen()->size();
    const QString fullName
        = wholeScreen ? QStringLiteral("%1-%2x%3").arg(name).arg(screen.width()).arg(screen.height()) : name;
    for (const char* scheme : {"light", "dark"}) {
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        for (int frame = 0; frame < 2; ++frame)
            test::waitForLaidOutFrame(window);
        // The other windows redraw in the scheme too before the screen is read.
        if (wholeScreen)
            QTest::qWait(300);
        const QImage picture = wholeScreen ? window->screen()->grabWindow(0).toImage() : window->grabWindow();
        EXPECT_TRUE(
            picture.save(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(fullName, QLatin1String(scheme)))));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

// Starts the application past onboarding and gives its main window once shown, exposed and activated.
QQuickWindow* startWithTheMainWindow(OrvixApp& app)
{
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!waitUntil([&] { return app.appState()->isMainWindowVisible(); }))
        return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    if (!window || !waitUntil([&] { return window->isExposed(); }))
        return nullptr;
    window->requestActivate();
    return window;
}

} // namespace

TEST(SummarizeLinkDesktopTest, SummarizeFromHomeCancelMoveThePanelAndSummarizeTheSelectionOverDBus)
{
    if (!inSummarizeLinkDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (SummarizeLinkDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    OrvixApp app(fakes.platform());
    QQuickWindow* window = startWithTheMainWindow(app);
    ASSERT_NE(window, nullptr);

    // The content and the summary, scripted; the summary stores its transcript as the service would.
    LinkSummaryScreens& links = app.linkSummaries();
    QList<QUrl> ingested;
    bool hold = false;
    WakeUp release;
    links.services.ingestMedia = [&](QUrl url, MediaIngestionProgressHandler progress,
                                     CancellationToken) -> QCoro::Task<MediaIngestionResult> {
        ingested.append(url);
        progress({MediaIngestionStep::extractingDocumentText, std::nullopt});
        DocumentTranscript document;
        document.text = QStringLiteral("# Release notes\nThe release ships on Friday.");
        document.title = QStringLiteral("Release notes");
        document.sourceURL = url;
        document.sourceType = MediaSourceType::html;
        document.fileExtension = QStringLiteral("md");
        co_return document;
    };
    links.services.fetchPodcastFeed = [](QUrl, CancellationToken) -> QCoro::Task<PodcastFeed> {
        throw std::runtime_error("not a feed");
        co_return PodcastFeed{};
    };
    links.services.summarize
        = [&](MediaIngestionResult, URLSummarizationService::StateHandler,
              URLSummarizationService::UpdateHandler onUpdate) -> QCoro::Task<std::shared_ptr<Transcript>> {
        if (hold)
            co_await release;
        Transcript::Arguments arguments;
        arguments.text = QStringLiteral("The release ships on Friday.");
        arguments.processedText = QStringLiteral("It ships **Friday**.");
        auto transcript = Transcript::make(std::move(arguments), app.settings());
        context.insert(transcript);
        context.save();
        onUpdate({QStringLiteral("It ships"), transcript->id(), 5, false});
        co_return transcript;
    };
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());

    // Home's card opens the sheet; the summary opens one panel and the transcript is stored.
    ASSERT_TRUE(atspi.act("push button", "Summarize a link")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.find("text", "Link"));
    EXPECT_TRUE(atspi.setText("text", "Link", QStringLiteral("mailto:someone")));
    EXPECT_TRUE(atspi.find("label", "Enter a web address (http or https)."));
    EXPECT_TRUE(atspi.setText("text", "Link", QStringLiteral("example.com/notes")));
    saveSummarizeScreenshots(app, window, QStringLiteral("summarize-sheet"));
    EXPECT_TRUE(atspi.act("push button", "Summarize"));
    ASSERT_TRUE(waitUntil([&] { return links.panels.panelIds().size() == 1; }));
    EXPECT_EQ(ingested, QList<QUrl>{QUrl(QStringLiteral("https://example.com/notes"))});
    ASSERT_TRUE(waitUntil([&] { return !links.sheet.isPresented(); }));
    const QUuid firstId = links.panels.panelIds().first();
    FloatingPanel* panel = links.panels.panel(firstId);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    ASSERT_TRUE(waitUntil([&] {
        return app.appState()->summarizationResult() && app.appState()->summarizationResult()->isSummaryFinal();
    }));
    EXPECT_EQ(app.appState()->summarizationResult()->title(), QStringLiteral("Release notes"));
    const auto stored = context.fetch(store::FetchDescriptor<Transcript>{});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->name(), std::optional<QString>(QStringLiteral("Release notes")));
    ASSERT_TRUE(waitUntil([&] { return panel->isExposed(); }));
    saveSummarizeScreenshots(app, panel, QStringLiteral("summary-panel-placed"));
    // The screen is read from the X server, where nothing blends a translucent window: pictured as the panel
    // draws itself without a compositing manager, not as black where it is transparent.
    if (!qEnvironmentVariableIsEmpty("ORVIX_SCREENSHOT_DIR")) {
        fakes.compositing.setRunning(false);
        saveSummarizeScreenshots(app, panel, QStringLiteral("summary-panel-placed"), true);
        fakes.compositing.setRunning(true);
    }

    // Cancel in the sheet: the run's later summary publishes nothing and shows no alert.
    hold = true;
    ASSERT_TRUE(atspi.act("push button", "Summarize a link"));
    // The open panel lies over the middle of the screen now: the link goes in through the sheet's model.
    ASSERT_TRUE(waitUntil([&] { return links.sheet.isPresented(); }));
    links.sheet.setUrlText(QStringLiteral("https://example.com/other"));
    EXPECT_TRUE(atspi.act("push button", "Summarize"));
    ASSERT_TRUE(waitUntil([&] { return ingested.size() == 2; }));
    // The mini recorder's pill has a "Cancel" of its own, which the bus finds first: the sheet's Cancel runs this.
    links.sheet.cancel();
    ASSERT_TRUE(waitUntil([&] { return !links.sheet.isPresented(); }));
    release.fire();
    ASSERT_TRUE(waitUntil([&] { return links.sheet.run() && links.sheet.run()->isFinished(); }));
    test::handlePostedEvents(2);
    EXPECT_EQ(links.panels.panelIds().size(), 1);
    EXPECT_FALSE(links.sheet.showErrorAlert());
    hold = false;

    // The summarizer settings move the open panel: a change of the setting from elsewhere takes it to the right
    // column, out of the way of the sheet, whose Left segment then takes it to the left one.
    const QRect screen = panel->screen()->availableGeometry();
    app.settings().setValue(
        SettingsKeys::summarizerWindowPosition, SummarizerWindowPosition(SummarizerWindowPosition::right));
    EXPECT_TRUE(waitUntil([&] { return panel->x() == screen.right() + 1 - panel->width() - 40; })) << panel->x();
    ASSERT_TRUE(atspi.act("push button", "Summarize a link"));
    ASSERT_TRUE(atspi.act("push button", "Options..."));
    ASSERT_TRUE(atspi.find("page tab", "Left")) << atspi.tree().toStdString();
    saveSummarizeScreenshots(app, window, QStringLiteral("summarizer-settings"));
    // A segment has no useful action on the bus under Qt 6.4: it is clicked.
    EXPECT_TRUE(atspi.click("page tab", "Left"));
    ASSERT_TRUE(waitUntil([&] {
        return app.settings().value(SettingsKeys::summarizerWindowPosition) == SummarizerWindowPosition::left;
    }));
    EXPECT_TRUE(waitUntil([&] { return panel->x() == screen.left() + 40; })) << panel->x();
    EXPECT_TRUE(atspi.act("push button", "Done"));
    links.sheet.cancel();
    ASSERT_TRUE(waitUntil([&] { return !links.sheet.isPresented(); }));

    // Over D-Bus, with the main window hidden: the selection is summarized and the window stays hidden.
    app.coordinator().hideMainWindow(MainWindowHideReason::close);
    ASSERT_TRUE(waitUntil([&] { return !app.appState()->isMainWindowVisible(); }));
    ASSERT_TRUE(links.bus.registerOnSessionBus()
        || QDBusConnection::sessionBus().objectRegisteredAt(QString::fromLatin1(SummarizerBusService::objectPath)));
    fakes.pasteboard.primary = Pasteboard::PrimarySelection{QStringLiteral(" https://example.com/selected "), false};
    QDBusConnection peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("summarize-peer"));
    ASSERT_TRUE(peer.isConnected());
    const auto call = [&](const QString& text) {
        QDBusMessage message = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
            QString::fromLatin1(SummarizerBusService::objectPath), QStringLiteral("com.brentavox.orvix.Summarizer"),
            QStringLiteral("Summarize"));
        message << text;
        QDBusPendingCall pending = peer.asyncCall(message);
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    };
    const QDBusMessage accepted = call(QString());
    EXPECT_EQ(accepted.type(), QDBusMessage::ReplyMessage) << accepted.errorMessage().toStdString();
    ASSERT_TRUE(waitUntil([&] { return links.panels.panelIds().size() == 2; }));
    EXPECT_EQ(ingested.last(), QUrl(QStringLiteral("https://example.com/selected")));
    EXPECT_FALSE(app.appState()->isMainWindowVisible());
    EXPECT_FALSE(window->isVisible());

    const QDBusMessage refused = call(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QStringLiteral("com.brentavox.orvix.Error.NoValidURL"));
    EXPECT_EQ(links.panels.panelIds().size(), 2);
    QDBusConnection::disconnectFromBus(QStringLiteral("summarize-peer"));
}

namespace {

QByteArray summaryChunk(const char* piece)
{
    const QJsonObject chunk{{"id", "c"}, {"object", "chat.completion.chunk"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", piece}}}}}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

// A web page and an OpenAI-compatible model on one loopback server; the model streams a fixed summary.
test::LoopbackHttpServer::Response pageOrModelAnswer(const test::LoopbackHttpServer::Request& request)
{
    const QString path = QUrl(QString::fromUtf8(request.target)).path();
    if (path == u"/article") {
        return {.status = 200,
            .body
            = request.method == "HEAD" ? QByteArray() : "<html><body><p>The release ships on Friday.</p></body></html>",
            .headers = {{"Content-Type", "text/html"}}};
    }
    if (path.endsWith(u"/models"))
        return {.status = 200,
            .body = R"({"object":"list","data":[{"id":"llama","object":"model","created":1,"owned_by":"me"}]})",
            .headers = {{"Content-Type", "application/json"}}};
    if (path.endsWith(u"/chat/completions"))
        return {.status = 200,
            .body = summaryChunk("It ships ") + summaryChunk("on Friday.") + "data: [DONE]\n\n",
            .headers = {{"Content-Type", "text/event-stream"}}};
    return {404, "missing"};
}

} // namespace

TEST(SummarizeLinkDesktopTest, APageOnLoopbackIsIngestedSummarizedByALoopbackModelAndTheXSelectionIsSummarized)
{
    if (!inSummarizeLinkDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (SummarizeLinkDesktopTest.InAPrivateDesktop)";
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    ASSERT_FALSE(xclip.isEmpty()) << "xclip is installed by scripts/setup";
    test::TempDir temp;
    test::LoopbackHttpServer server;
    server.setHandler(&pageOrModelAnswer);

    // The summarizer's model: an OpenAI-compatible one on loopback, its key in the (fake) keyring.
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    auto model = std::make_shared<CustomAIModel>();
    model->setName(QStringLiteral("Loopback model"));
    model->setProvider(AIProvider::Configurable::openaiCompatible);
    model->setModelId(QStringLiteral("llama"));
    model->setCustomEndpointBaseURL(server.url().toString() + QStringLiteral("/v1"));
    model->setApiKeyKeychainKey(QStringLiteral("loopback-account"));
    context.insert(model);
    context.save();
    fakes.keychain.put(QStringLiteral("token"), QStringLiteral("loopback-account"),
        LLMRoutingService::customOpenAIKeychainService, true);
    fakes.settings.setValue(SettingsKeys::summarizerLLMModelConfig,
        std::optional<ModelConfig>(ModelConfig(QStringLiteral("llama"), QStringLiteral("openai-compatible"),
            ModelAccessType::direct, model->id().toString(QUuid::WithoutBraces).toUpper())));

    // The selection as other applications' X clients hold it, read through an X connection of the reader's own.
    X11SelectionReader selectionReader;
    QtPasteboard pasteboard{&selectionReader};
    Platform platform = fakes.platform();
    platform.pasteboard = pasteboard;
    OrvixApp app(platform);
    QQuickWindow* window = startWithTheMainWindow(app);
    ASSERT_NE(window, nullptr);

    // Media ingestion as the application assembles it, over folders of the test's own: the page converter is a
    // script that prints a page's Markdown and title as the shipped one does, and loopback sources are accepted.
    const QString tools = temp.filePath(QStringLiteral("tools"));
    QDir().mkpath(tools);
    QFile converter(tools + QStringLiteral("/markitdown_cli"));
    ASSERT_TRUE(converter.open(QIODevice::WriteOnly));
    converter.write("#!/bin/bash\nprintf '# Release notes\\n\\nThe release ships on Friday.\\n' > \"$4\"\n"
                    "echo 'ORVIX_MARKITDOWN_TITLE_JSON=\"Release notes\"'\n");
    converter.close();
    converter.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QNetworkAccessManager session;
    DependencyManager::Configuration configuration;
    configuration.rootDirectory = temp.filePath(QStringLiteral("root"));
    configuration.systemDirectories = {tools};
    configuration.developmentBuild = true;
    DependencyManager toolManager(session, configuration);
    MediaIngestionConfiguration ingestionConfiguration;
    ingestionConfiguration.temporaryDirectory = temp.filePath(QStringLiteral("tmp"));
    QDir().mkpath(ingestionConfiguration.temporaryDirectory);
    MediaIngestionService ingestion(session, toolManager, ingestionConfiguration);
    LinkSummaryScreens& links = app.linkSummaries();
    links.services.fetchPodcastFeed
        = [&](QUrl url, CancellationToken token) { return ingestion.fetchPodcastFeed(std::move(url), token); };
    links.services.ingestMedia = [&](QUrl url, MediaIngestionProgressHandler progress, CancellationToken token) {
        return ingestion.ingestMedia(std::move(url), std::move(progress), token);
    };
    const QString page = server.url().resolved(QUrl(QStringLiteral("/article"))).toString();

    // From Home's card: the progress notice, then one panel with the streamed summary, and the transcript stored.
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
    ASSERT_TRUE(atspi.act("push button", "Summarize a link")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.find("text", "Link"));
    EXPECT_TRUE(atspi.setText("text", "Link", page));
    EXPECT_TRUE(atspi.act("push button", "Summarize"));
    bool noticeSeen = false;
    ASSERT_TRUE(waitUntil([&] {
        for (const PanelNotificationData& notice : app.panelNotifications().activeNotifications())
            noticeSeen = noticeSeen || notice.progressBarStyle == PanelNotificationProgressBarStyle::summarizer;
        return links.panels.panelIds().size() == 1 || links.sheet.showErrorAlert();
    }));
    ASSERT_FALSE(links.sheet.showErrorAlert()) << links.sheet.errorMessage().toStdString();
    EXPECT_TRUE(noticeSeen);
    ASSERT_TRUE(waitUntil([&] {
        return app.appState()->summarizationResult() && app.appState()->summarizationResult()->isSummaryFinal();
    }));
    EXPECT_EQ(app.appState()->summarizationResult()->title(), QStringLiteral("Release notes"));
    FloatingPanel* panel = links.panels.panel(links.panels.panelIds().first());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const auto stored = context.fetch(store::FetchDescriptor<Transcript>{});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->name(), std::optional<QString>(QStringLiteral("Release notes")));
    EXPECT_EQ(stored.first()->text(), QStringLiteral("# Release notes\n\nThe release ships on Friday."));
    EXPECT_EQ(stored.first()->processedText(), std::optional<QString>(QStringLiteral("It ships on Friday.")));

    // Another X client holds the primary selection: the reader gives its text, and an empty D-Bus request
    // summarizes it.
    QProcess owner;
    owner.start(xclip, {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary")});
    ASSERT_TRUE(owner.waitForStarted());
    owner.write(page.toUtf8());
    owner.closeWriteChannel();
    std::optional<Pasteboard::PrimarySelection> read;
    ASSERT_TRUE(waitUntil([&] {
        read = test::await(pasteboard.primarySelection(std::chrono::seconds(5)));
        return read && read->text == page;
    })) << (read ? read->text.toStdString() : std::string("no selection"));
    ASSERT_TRUE(links.bus.registerOnSessionBus()
        || QDBusConnection::sessionBus().objectRegisteredAt(QString::fromLatin1(SummarizerBusService::objectPath)));
    QDBusConnection peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("selection-peer"));
    ASSERT_TRUE(peer.isConnected());
    QDBusMessage message = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
        QString::fromLatin1(SummarizerBusService::objectPath), QStringLiteral("com.brentavox.orvix.Summarizer"),
        QStringLiteral("Summarize"));
    message << QString();
    QDBusPendingCall pending = peer.asyncCall(message);
    ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }));
    EXPECT_EQ(pending.reply().type(), QDBusMessage::ReplyMessage) << pending.reply().errorMessage().toStdString();
    EXPECT_TRUE(waitUntil([&] { return links.panels.panelIds().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return context.fetch(store::FetchDescriptor<Transcript>{}).size() == 2; }));
    QDBusConnection::disconnectFromBus(QStringLiteral("selection-peer"));
    owner.kill();
    owner.waitForFinished();
}

// A new user without a key or a backend: the summarizer settings' pickers read the models a summary runs on, the
// on-device ones standing in for the backend's defaults, or say that there is none and where to get one, as a
// screen reader meets them.
TEST(SummarizeLinkDesktopTest, TheSummarizerSettingsPickersReadTheModelsSummariesRunOn)
{
    if (!inSummarizeLinkDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (SummarizeLinkDesktopTest.InAPrivateDesktop)";
    const LocalTranscriptionModelId whisper = LocalTranscriptionModelId::whisperBase;
    struct Case {
        const char* what;
        bool onDevice; // Whisper Base and the language model on the computer
        QString custom; // the name of a model of the user's own that summaries run on; none when empty
        QString ai;
        const char* aiNote;
        QString voice; // how the voice row's text starts
        const char* voiceNote;
        QString screenshots;
    };
    const QList<Case> cases{
        {"the on-device models", true, {}, QStringLiteral("SmolLM2 360M, on this computer"), "", whisper.displayName(),
            "", QStringLiteral("summarizer-settings-models")},
        // A name longer than the sheet's old 280-point box held.
        {"a model of the user's own with a long name", true, QStringLiteral("Team summaries on the shared workstation"),
            QStringLiteral("Team summaries on the shared workstation"), "", whisper.displayName(), "", {}},
        {"nothing on the computer", false, {}, QStringLiteral("No AI model set up"),
            "Download a language model in Settings \u203a Advanced \u203a On-Device Models",
            QStringLiteral("No voice model set up"),
            "Download a speech model in Settings \u203a Advanced \u203a On-Device Models",
            QStringLiteral("summarizer-settings-models-none")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakePlatform fakes;
        std::optional<test::ReadyOnDeviceLanguageModel> onDevice;
        if (c.onDevice) {
            onDevice.emplace(fakes);
            fakes.localModels.setState(whisper, LocalModelInstallState::installed());
        }
        if (!c.custom.isEmpty()) {
            auto model = std::make_shared<CustomAIModel>();
            model->setName(c.custom);
            model->setProvider(AIProvider::Configurable::openaiCompatible);
            model->setModelId(QStringLiteral("llama"));
            model->setCustomEndpointBaseURL(QStringLiteral("http://127.0.0.1:9/v1"));
            model->setApiKeyKeychainKey(QStringLiteral("long-name-account"));
            fakes.modelContainer.mainContext().insert(model);
            fakes.modelContainer.mainContext().save();
            fakes.settings.setValue(SettingsKeys::summarizerLLMModelConfig,
                std::optional<ModelConfig>(ModelConfig(QStringLiteral("llama"), QStringLiteral("openai-compatible"),
                    ModelAccessType::direct, model->id().toString(QUuid::WithoutBraces).toUpper())));
        }
        OrvixApp app(fakes.platform());
        QQuickWindow* window = startWithTheMainWindow(app);
        ASSERT_NE(window, nullptr);
        test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
        ASSERT_TRUE(atspi.act("push button", "Summarize a link")) << qPrintable(atspi.tree());
        ASSERT_TRUE(atspi.act("push button", "Options...")) << qPrintable(atspi.tree());
        ASSERT_TRUE(atspi.act("push button", "Advanced Settings")) << qPrintable(atspi.tree());
        ASSERT_TRUE(waitUntil([&] { return atspi.find("combo box", "AI Model").has_value(); }))
            << qPrintable(atspi.tree());

        const auto row
            = [&](const char* title) { return test::readModelPicker(window, atspi, QString::fromLatin1(title)); };
        EXPECT_TRUE(waitUntil([&] { return row("AI Model").shown == c.ai; })) << row("AI Model").shown.toStdString();
        EXPECT_TRUE(QString(c.aiNote).isEmpty() ? row("AI Model").note.isEmpty()
                                                : row("AI Model").note.contains(QString::fromUtf8(c.aiNote)))
            << row("AI Model").note.toStdString();
        EXPECT_TRUE(waitUntil([&] { return row("Voice Model").shown.startsWith(c.voice); }))
            << row("Voice Model").shown.toStdString();
        EXPECT_TRUE(QString(c.voiceNote).isEmpty() ? row("Voice Model").note.isEmpty()
                                                   : row("Voice Model").note.contains(QString::fromUtf8(c.voiceNote)))
            << row("Voice Model").note.toStdString();

        QQuickItem* pickers = test::visibleQuickItemNamed(window->contentItem(), "modelPicker AI Model");
        ASSERT_NE(pickers, nullptr);
        EXPECT_EQ(test::pickersCutShortAtEachSize(window,
                      {QStringLiteral("modelPicker AI Model"), QStringLiteral("modelPicker Voice Model")},
                      [&] { test::scrollIntoView(pickers); })
                      .join(u'\n')
                      .toStdString(),
            "");
        if (!c.screenshots.isEmpty())
            test::saveSizedSchemeScreenshots(app.settings(), window, c.screenshots, [&] {
                test::scrollIntoView(pickers);
                ASSERT_TRUE(test::waitForLaidOutFrame(window));
            });
        EXPECT_TRUE(atspi.act("push button", "Done"));
        app.linkSummarySheet()->cancel();
    }
}
