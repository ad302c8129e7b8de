// Home and Vocabulary in the real main window, driven over the accessibility bus, the window's pointer and keys:
// a mode chosen on Home becomes the one the next dictation uses; a recent transcript is copied, opened, its audio
// downloaded and deleted; a failed one is retried and retranscribed from its page through the user's OpenAI on
// loopback; files chosen or dragged from another X client are transcribed; words and replacements are added,
// edited and deleted, and a dictation from the microphone applies a replacement. Runs in a desktop session of its
// own (HomeVocabularyDesktopTest.InAPrivateDesktop): XTest moves the pointer and types.
#include "AtSpiTestClient.h"
#include "AudioCaptureUnit.h"
#include "AudioInputDevices.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "MicrophoneAccess.h"
#include "TestSupport.h"
#include "TestUserFolders.h"
#include "XdndFileDragSource.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationServices.h"
#include "intake/FileTranscriptionViewModel.h"
#include "modes/TranscriptionMode.h"
#include "providers/AIProvider.h"
#include "providers/APIKeyManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using namespace orvix;
using orvix::test::LoopbackHttpServer;
using orvix::test::waitUntil;

namespace {

// The shown control of that type that reads so. Not checked for vptr: the walk passes the web views' items, whose
// types the sanitizer cannot see.
__attribute__((no_sanitize("vptr"))) QQuickItem* homeShownControl(
    QQuickItem* item, const char* type, const QString& text)
{
    if (!item || !item->isVisible())
        return nullptr;
    // The class chain by hand: QObject::inherits, compiled here, would be checked.
    bool ofType = false;
    for (const QMetaObject* meta = item->metaObject(); meta && !ofType; meta = meta->superClass())
        ofType = qstrcmp(meta->className(), type) == 0;
    if (ofType && item->property("text").toString() == text && item->width() > 0)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = homeShownControl(child, type, text))
            return found;
    return nullptr;
}

bool inHomeVocabularyDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_HOME_DESKTOP");
}

// Not checked for vptr either (the web views' items).
__attribute__((no_sanitize("vptr"))) QQuickItem* homeDesktopItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = homeDesktopItem(child, name))
            return found;
    return nullptr;
}

// Every shown item of that object name under `root`, in the order of the items' tree.
__attribute__((no_sanitize("vptr"))) void homeDesktopItems(
    QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
{
    if (!root || !root->isVisible())
        return;
    if (root->objectName() == name)
        found << root;
    for (QQuickItem* child : root->childItems())
        homeDesktopItems(child, name, found);
}

// Where an item lies in its window.
QRectF homeSceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The window in the light and the dark scheme, when ORVIX_SCREENSHOT_DIR asks for them.
void saveHomeScreenshots(OrvixApp& app, QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    for (const char* scheme : {"light", "dark"}) {
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        window->update();
        test::waitForSignal(drawn);
        // The images of the symbols are drawn a frame later.
        QSignalSpy again(window, &QQuickWindow::frameSwapped);
        window->update();
        test::waitForSignal(again);
        EXPECT_TRUE(window->grabWindow().save(
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

// A part of the mode card that shows `modeName` ("homeModeCardChoose", "homeModeCardEdit").
__attribute__((no_sanitize("vptr"))) QQuickItem* homeModeCardPart(
    QQuickItem* root, const QString& modeName, const QString& part)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QStringLiteral("homeModeCard")
        && root->property("mode").toMap().value(QStringLiteral("name")).toString() == modeName)
        return homeDesktopItem(root, part);
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = homeModeCardPart(child, modeName, part))
            return found;
    return nullptr;
}

// The window's pixels over an item.
QImage homeItemPixels(QQuickWindow* window, QQuickItem* item)
{
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal ratio = window->devicePixelRatio();
    return window->grabWindow().copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
}

// The window at the given sizes, both schemes each, named after the size; then at its own size again.
void saveHomeScreenshotsAtSizes(OrvixApp& app, QQuickWindow* window, const QString& name, QList<QSize> sizes)
{
    if (qEnvironmentVariableIsEmpty("ORVIX_SCREENSHOT_DIR"))
        return;
    const QSize before = window->size();
    for (const QSize& size : sizes) {
        window->resize(size);
        waitUntil([&] { return window->size() == size; });
        saveHomeScreenshots(app, window, QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
    }
    window->resize(before);
    waitUntil([&] { return window->size() == before; });
}

std::shared_ptr<TranscriptionMode> homeDesktopMode(
    store::ModelContext& context, const QString& name, const QString& icon)
{
    auto mode = TranscriptionMode::make({.name = name, .icon = icon});
    context.insert(mode);
    return mode;
}

// The application with its main window on Home, the user's OpenAI on loopback answering the n-th transcription
// with `reply` (its "%1" replaced by n), a mode "General" over it, and the accessibility bus. Records the test
// seeds before `start` are there at launch.
struct HomeDesktopFixture {
    test::TempDir dir;
    test::TestUserFolders folders{dir};
    test::FakePlatform fakes;
    LoopbackHttpServer provider;
    std::atomic<int> transcriptions = 0;
    QByteArray reply = "take %1";
    std::shared_ptr<TranscriptionMode> mode;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;
    std::unique_ptr<test::AtSpiTestClient> atspi;

    HomeDesktopFixture()
    {
        provider.setHandler([this](const LoopbackHttpServer::Request& request) {
            if (!request.target.contains("/audio/transcriptions"))
                return LoopbackHttpServer::Response{404};
            const QByteArray text = QByteArray(reply).replace("%1", QByteArray::number(++transcriptions));
            return LoopbackHttpServer::Response{
                200, R"({"text": ")" + text + R"("})", {{"content-type", "application/json"}}};
        });
        ModelConfig whisper;
        whisper.modelId = QStringLiteral("whisper-1");
        whisper.providerId = QStringLiteral("openai");
        whisper.accessTypeRaw = QStringLiteral("direct");
        mode = TranscriptionMode::make({.name = QStringLiteral("General"), .sttModelConfig = whisper});
        mode->setToolDefinitions({});
        context().insert(mode);
        context().save();
    }
    ~HomeDesktopFixture()
    {
        atspi.reset();
        app.reset();
    }

    store::ModelContext& context() { return fakes.modelContainer.mainContext(); }

    // A recording of that file, transcribed with `text` in the General mode.
    std::shared_ptr<AudioRecording> addRecording(const QString& wav, const QString& text)
    {
        auto recording = AudioRecording::make(
            {.filename = QFileInfo(wav).fileName(), .filePath = wav, .audioFormat = QStringLiteral("wav")});
        context().insert(recording);
        recording->setTranscription(text, mode, fakes.settings);
        recording->activeTranscription()->setStatus(TranscriptionStatus::completed);
        context().save();
        return recording;
    }

    ::testing::AssertionResult start()
    {
        app = std::make_unique<OrvixApp>(
            fakes.platform(), OrvixApp::Configuration{.openAIBaseURL = provider.url().toString()});
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->start();
        if (!waitUntil([this] { return app->appState()->isMainWindowVisible(); }))
            return ::testing::AssertionFailure() << "the main window never showed";
        // After the start, which reads the stored keys.
        app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        if (!window || !waitUntil([this] { return window->isExposed(); }))
            return ::testing::AssertionFailure() << "the main window is not on the screen";
        window->requestActivate();
        atspi = std::make_unique<test::AtSpiTestClient>(QCoreApplication::applicationPid());
        return ::testing::AssertionSuccess();
    }

    qsizetype count(auto descriptor) { return context().fetchCount(descriptor); }
    std::shared_ptr<Transcript> shownTranscript() const
    {
        TranscriptsLibraryModel& library = *app->transcriptsLibrary();
        return library.hasSelection() ? library.selectedTranscript() : nullptr;
    }
    // Clicks the middle of a shown item of the window with the window's own pointer events.
    ::testing::AssertionResult click(const QString& objectName)
    {
        QQuickItem* item = nullptr;
        if (!waitUntil([&] {
                item = homeDesktopItem(window->contentItem(), objectName);
                return item && item->isVisible() && item->width() > 0;
            }))
            return ::testing::AssertionFailure() << objectName.toStdString() << " is not shown";
        QTest::mouseClick(
            window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        return ::testing::AssertionSuccess();
    }
    // Clicks the shown control of that type that reads so (the open menu's item, the open dialog's button), with
    // the window's own pointer events.
    ::testing::AssertionResult clickShown(const char* type, const QString& text)
    {
        QQuickItem* found = nullptr;
        if (!waitUntil([&] {
                found = homeShownControl(window->contentItem(), type, text);
                return found != nullptr;
            }))
            return ::testing::AssertionFailure() << "no " << type << " " << text.toStdString() << " is shown";
        QTest::mouseClick(
            window, Qt::LeftButton, {}, found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
        return ::testing::AssertionSuccess();
    }
    // Types into the field the focus went to once it holds `current`: all of it replaced by `typed`, then the
    // key that ends the edit.
    ::testing::AssertionResult retype(const QString& current, const QString& typed, Qt::Key end = Qt::Key_Return)
    {
        if (!waitUntil([&] {
                QQuickItem* focused = window->activeFocusItem();
                return focused && focused->inherits("QQuickTextInput")
                    && focused->property("text").toString() == current;
            }))
            return ::testing::AssertionFailure() << "no field holding " << current.toStdString() << " has the focus";
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar character : typed)
            QTest::keyClick(window, character.toLatin1());
        QTest::keyClick(window, end);
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST(HomeVocabularyDesktopTest, ChooseAModeOnHomeThenAddAWordAndAReplacement)
{
    if (!inHomeVocabularyDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop)";
    test::TempDir audio;
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    // Beside the system modes the launch seeds.
    const auto notes = homeDesktopMode(context, QStringLiteral("Standup"), QStringLiteral("note.text"));
    // Two recent transcripts, one of them of a recording that can be retranscribed.
    const QString wav = audio.filePath(QStringLiteral("standup.wav"));
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    auto recording = AudioRecording::make(
        {.filename = QStringLiteral("standup.wav"), .filePath = wav, .audioFormat = QStringLiteral("wav")});
    context.insert(recording);
    recording->setTranscription(
        QStringLiteral("Ship the release on Friday and   write the notes."), notes, fakes.settings);
    recording->activeTranscription()->setStatus(TranscriptionStatus::completed);
    auto failed = std::make_shared<Transcript>();
    failed->setText(QString());
    failed->setStatus(TranscriptionStatus::failed);
    failed->setErrorMessage(QStringLiteral("The provider is unreachable."));
    failed->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-3600));
    context.insert(failed);
    context.save();

    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    window->requestActivate();
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());

    // Home: a click on the Standup card makes it the dictation's mode (its card moves first); the editor stays
    // shut.
    const auto routes = [&] { return app.home()->routes().size(); };
    const auto standupIsActive = [&] {
        const auto active = app.dictation().orchestrator.activeTranscriptionMode();
        return active && active->id() == notes->id();
    };
    ASSERT_TRUE(atspi.find("push button", "Standup transcription mode")) << atspi.tree().toStdString();
    EXPECT_TRUE(atspi.find("label", "TODAY") || atspi.find("heading", "TODAY"));
    ASSERT_FALSE(standupIsActive());
    EXPECT_TRUE(atspi.click("push button", "Standup transcription mode")) << atspi.tree().toStdString();
    ASSERT_TRUE(waitUntil(standupIsActive));
    EXPECT_TRUE(notes->lastUsed().has_value());
    EXPECT_EQ(routes(), 0) << "a click on the card chooses its mode; it opens no editor";

    // The card's own edit control: named, reached with Tab from the card, its focus drawn, Return opens the editor.
    ASSERT_TRUE(atspi.find("push button", "Edit Standup mode")) << atspi.tree().toStdString();
    QQuickItem* choose = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        choose
            = homeModeCardPart(window->contentItem(), QStringLiteral("Standup"), QStringLiteral("homeModeCardChoose"));
        return choose != nullptr;
    }));
    QQuickItem* edit
        = homeModeCardPart(window->contentItem(), QStringLiteral("Standup"), QStringLiteral("homeModeCardEdit"));
    ASSERT_NE(edit, nullptr);
    choose->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return choose->hasActiveFocus(); }));
    const QImage unfocused = homeItemPixels(window, edit);
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return edit->hasActiveFocus(); })) << "Tab from the card reaches its edit control";
    QImage focused;
    ASSERT_TRUE(waitUntil([&] {
        focused = homeItemPixels(window, edit);
        return focused != unfocused;
    })) << "the edit control's focus shows";
    saveHomeScreenshots(app, window, QStringLiteral("home"));
    saveHomeScreenshotsAtSizes(app, window, QStringLiteral("home-mode-card-edit"), {{1366, 768}, {1920, 1080}});
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return routes() == 1; })) << "Return on the edit control opens the editor";
    const QVariantMap opened = app.home()->routes().first().toMap();
    EXPECT_EQ(opened.value("kind").toString(), "editMode");
    EXPECT_EQ(opened.value("modeId").toString(), notes->id().toString(QUuid::WithoutBraces));
    EXPECT_TRUE(atspi.act("push button", "Back"));
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; }));
    EXPECT_TRUE(standupIsActive()) << "editing chose nothing";

    // The Transcribe Files card pushes the files screen on Home's stack, and its Back returns; the tray's request
    // does the same and opens the chooser.
    EXPECT_TRUE(atspi.act("push button", "Transcribe Files"));
    EXPECT_TRUE(atspi.find("push button", "Drag a file here or click to choose a file")) << atspi.tree().toStdString();
    EXPECT_EQ(routes(), 1);
    EXPECT_TRUE(atspi.act("push button", "Back"));
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; }));
    app.navigator().requestFileTranscription();
    EXPECT_TRUE(waitUntil([&] { return routes() == 1; }));
    EXPECT_FALSE(app.navigator().isFileTranscriptionPending());
    app.navigator().returnToStart(NavigationItem::transcribe);
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; }));
    EXPECT_TRUE(standupIsActive());

    // The retranscribe sheet over the same window, for its picture.
    if (!qEnvironmentVariableIsEmpty("ORVIX_SCREENSHOT_DIR")) {
        QQmlComponent component(&app.engine());
        component.setData(
            "import QtQuick\nimport Orvix.Transcripts\nRetranscribeSheet {}", QUrl("qrc:/home-test-sheet.qml"));
        std::unique_ptr<QObject> sheet(component.create());
        ASSERT_TRUE(sheet) << component.errorString().toStdString();
        auto* sheetItem = qobject_cast<QQuickItem*>(sheet.get());
        sheetItem->setParentItem(window->contentItem());
        sheet->setProperty("transcriptId", recording->activeTranscription()->id().toString(QUuid::WithoutBraces));
        QVariant opened;
        QMetaObject::invokeMethod(sheet.get(), "open", Q_RETURN_ARG(QVariant, opened));
        ASSERT_TRUE(opened.toBool());
        ASSERT_TRUE(atspi.find("list item", "Standup"));
        saveHomeScreenshots(app, window, QStringLiteral("retranscribe-sheet"));
        QMetaObject::invokeMethod(sheet.get(), "close");
        ASSERT_TRUE(waitUntil([&] { return !sheet->property("isOpen").toBool(); }));
    }

    // Vocabulary, reached from the sidebar.
    app.mainViewModel()->selectSidebarItem(QStringLiteral("vocabulary"));
    ASSERT_TRUE(atspi.find("text", "Enter word, name, or term")) << atspi.tree().toStdString();
    EXPECT_TRUE(atspi.setText("text", "Enter word, name, or term", QStringLiteral("  Kubernetes ")));
    EXPECT_TRUE(atspi.act("push button", "Add Word"));
    ASSERT_TRUE(waitUntil([&] { return context.fetchCount(store::FetchDescriptor<VocabularyWord>{}) == 1; }));
    EXPECT_EQ(context.fetch(store::FetchDescriptor<VocabularyWord>{}).first()->word(), "Kubernetes");
    EXPECT_TRUE(atspi.find("list item", "Vocabulary word: Kubernetes"));

    // A duplicate in another case is refused at the field, the typed text kept.
    EXPECT_TRUE(atspi.setText("text", "Enter word, name, or term", QStringLiteral("kubernetes")));
    EXPECT_TRUE(atspi.find("label", "Already in your vocabulary"));
    EXPECT_EQ(context.fetchCount(store::FetchDescriptor<VocabularyWord>{}), 1);

    EXPECT_TRUE(atspi.setText("text", "Replace", QStringLiteral("teh")));
    EXPECT_TRUE(atspi.setText("text", "With", QStringLiteral("the")));
    EXPECT_TRUE(atspi.act("push button", "Add Replacement"));
    ASSERT_TRUE(waitUntil([&] { return context.fetchCount(store::FetchDescriptor<TextReplacement>{}) == 1; }));
    const auto replacement = context.fetch(store::FetchDescriptor<TextReplacement>{}).first();
    EXPECT_EQ(replacement->sourceText(), "teh");
    EXPECT_EQ(replacement->targetText(), "the");
    EXPECT_TRUE(atspi.find("list item", "Text replacement: teh becomes the"));

    // Switched off from its row.
    EXPECT_TRUE(atspi.act("check box", "Use teh", "Toggle") || atspi.click("check box", "Use teh"));
    EXPECT_TRUE(waitUntil([&] { return !replacement->isEnabled(); }))
        << QJsonDocument::fromVariant(app.vocabulary()->displayedReplacements()).toJson().toStdString()
        << atspi.find("check box", "Use teh")->states.join(',').toStdString()
        << atspi.find("check box", "Use teh")->actions.join(',').toStdString();
    saveHomeScreenshots(app, window, QStringLiteral("vocabulary"));
}

TEST(HomeVocabularyDesktopTest, ARecentTranscriptIsPreviewedCopiedOpenedItsAudioDownloadedAndDeleted)
{
    if (!inHomeVocabularyDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop)";
    HomeDesktopFixture f;
    const QString wav = f.dir.filePath(QStringLiteral("standup.wav"));
    test::writeToneWav(wav);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString text = QStringLiteral("Ship the release on Friday and   write the notes.\n\n")
        + QStringLiteral("Then we go over the budget for the next quarter, line by line. ").repeated(4).trimmed();
    const std::shared_ptr<Transcript> transcript = f.addRecording(wav, text)->activeTranscription();
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& atspi = *f.atspi;

    // The preview is the text on single spaces, cut after a whole word near 150 characters.
    QString preview;
    ASSERT_TRUE(waitUntil([&] {
        for (const test::AccessibleNode& node : atspi.matching(QStringLiteral("label"), QString()))
            if (node.name.startsWith(QLatin1String("Ship the release on Friday and write the notes. Then we go")))
                preview = node.name;
        return !preview.isEmpty();
    })) << atspi.tree().toStdString();
    EXPECT_TRUE(preview.endsWith(QLatin1String(" ..."))) << preview.toStdString();
    EXPECT_LT(preview.size(), 170) << preview.toStdString();
    EXPECT_FALSE(preview.contains(QLatin1String("  ")));

    // Copy puts the whole text on the clipboard.
    ASSERT_TRUE(atspi.act("push button", "Copy transcript"));
    EXPECT_TRUE(waitUntil([&] { return f.fakes.pasteboard.plainText() == text; }))
        << f.fakes.pasteboard.plainText().value_or(QStringLiteral("<nothing>")).toStdString();

    // Download Audio copies the recording into the chosen folder beside the file of the same name there.
    const QString downloads = f.dir.filePath(QStringLiteral("Downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    ASSERT_TRUE(QFile::copy(wav, QDir(downloads).filePath(QStringLiteral("standup.wav"))));
    f.fakes.chosenFolder = downloads;
    ASSERT_TRUE(atspi.act("push button", "More actions"));
    ASSERT_TRUE(f.clickShown("QQuickMenuItem", QStringLiteral("Download Audio")));
    const QString copy = QDir(downloads).filePath(QStringLiteral("standup copy.wav"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(copy); }))
        << QDir(downloads).entryList(QDir::Files).join(',').toStdString() << atspi.tree().toStdString();
    QFile source(wav), copied(copy);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), source.readAll());

    // The row opens the transcript's page in the library.
    ASSERT_TRUE(atspi.act("push button", "View Full Transcript"));
    ASSERT_TRUE(waitUntil([&] { return f.shownTranscript() == transcript; }));
    f.app->mainViewModel()->selectSidebarItem(QStringLiteral("transcribe"));

    // Delete asks first; Cancel keeps it, Delete removes it from the store and from Home.
    ASSERT_TRUE(atspi.act("push button", "More actions"));
    ASSERT_TRUE(f.clickShown("QQuickMenuItem", QStringLiteral("Delete")));
    const QString question
        = QStringLiteral("Are you sure you want to delete this transcript? This action cannot be undone.");
    const auto asked = [&] {
        for (const test::AccessibleNode& node : atspi.matching(QStringLiteral("label"), question))
            if (node.hasState(QStringLiteral("showing")))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(asked));
    // The alert's buttons are the kit's push buttons, items that carry their text.
    ASSERT_TRUE(f.clickShown("QQuickItem", QStringLiteral("Cancel")));
    ASSERT_TRUE(waitUntil([&] { return !asked(); }));
    EXPECT_EQ(f.count(store::FetchDescriptor<Transcript>{}), 1);
    ASSERT_TRUE(atspi.act("push button", "More actions"));
    ASSERT_TRUE(f.clickShown("QQuickMenuItem", QStringLiteral("Delete")));
    ASSERT_TRUE(waitUntil(asked));
    ASSERT_TRUE(f.clickShown("QQuickItem", QStringLiteral("Delete")));
    EXPECT_TRUE(waitUntil([&] { return f.count(store::FetchDescriptor<Transcript>{}) == 0; }));
    EXPECT_TRUE(atspi.find("label", "No recent transcriptions"));
}

// The recent row that holds `item`, or null.
__attribute__((no_sanitize("vptr"))) QVariantMap homeRecentRowOf(QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        const QVariant entry = item->property("entry");
        if (entry.isValid() && entry.toMap().contains(QStringLiteral("id")))
            return entry.toMap();
    }
    return {};
}

// Home lists fifteen recent transcripts, more than its first screenful: the last of them is there for assistive
// technology, the keyboard alone reaches its buttons and opens it, and a transcript that comes meanwhile leaves
// the keyboard where it was.
TEST(HomeVocabularyDesktopTest, TheLastOfFifteenRecentTranscriptsIsReachedByTheKeyboardKeptAsAnotherComesAndOpened)
{
    if (!inHomeVocabularyDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop)";
    HomeDesktopFixture f;
    const QString wav = f.dir.filePath(QStringLiteral("note.wav"));
    test::writeToneWav(wav);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::shared_ptr<Transcript> oldest;
    // Fourteen, and the fifteenth comes while the keyboard is on the last.
    for (int i = 1; i <= 14; ++i) {
        const std::shared_ptr<Transcript> transcript
            = f.addRecording(wav, QStringLiteral("Recent row %1 of the week.").arg(i))->activeTranscription();
        transcript->setCreatedAt(now.addSecs(-60 * i));
        oldest = transcript;
    }
    f.context().save();
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& atspi = *f.atspi;
    ASSERT_TRUE(waitUntil([&] { return homeDesktopItem(f.window->contentItem(), "recentActivity") != nullptr; }));

    // Every row is on the bus, the last one included, with its preview.
    ASSERT_TRUE(atspi.find("label", "Recent row 14 of the week.").has_value()) << atspi.tree().toStdString();
    EXPECT_TRUE(atspi.find("label", "Recent row 8 of the week.").has_value());

    // Tab by Tab from the top of the window to the last row's "View Full Transcript", then Space opens it.
    const QString oldestId = oldest->id().toString(QUuid::WithoutBraces);
    const auto onOldestView = [&] {
        QQuickItem* focused = f.window->activeFocusItem();
        if (!focused || homeRecentRowOf(focused).value(QStringLiteral("id")).toString() != oldestId)
            return false;
        QQuickItem* button = focused->parentItem();
        return button && button->property("tooltip").toString() == QLatin1String("View Full Transcript");
    };
    f.window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return f.window->isActive(); }));
    int tabs = 0;
    for (; tabs < 200 && !onOldestView(); ++tabs) {
        QTest::keyClick(f.window, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(onOldestView()) << "the last row's button was not reached in " << tabs << " Tabs";
    // A transcript that comes meanwhile (a dictation made from another application) is listed first, and the
    // keyboard stays where the user had it.
    QQuickItem* const reached = f.window->activeFocusItem();
    f.addRecording(wav, QStringLiteral("A dictation made meanwhile."));
    f.context().save();
    ASSERT_TRUE(waitUntil([&] { return atspi.find("label", "A dictation made meanwhile.").has_value(); }));
    EXPECT_EQ(f.window->activeFocusItem(), reached) << "a transcript that came moved the keyboard focus";
    ASSERT_TRUE(onOldestView());
    QTest::keyClick(f.window, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return f.shownTranscript() == oldest; }));
}

TEST(HomeVocabularyDesktopTest, AFailedTranscriptIsRetriedFromHomeThenRetranscribedFromItsPage)
{
    if (!inHomeVocabularyDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop)";
    HomeDesktopFixture f;
    const QString wav = f.dir.filePath(QStringLiteral("call.wav"));
    test::writeToneWav(wav);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::shared_ptr<AudioRecording> recording = f.addRecording(wav, QString());
    const std::shared_ptr<Transcript> failed = recording->activeTranscription();
    failed->setStatus(TranscriptionStatus::failed);
    failed->setErrorMessage(QStringLiteral("The provider is unreachable."));
    f.context().save();
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& atspi = *f.atspi;

    // Retry transcribes the recording again through the provider, keeps the new version and opens it.
    ASSERT_TRUE(atspi.find("label", "The provider is unreachable.")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.act("push button", "Retry transcription"));
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = f.shownTranscript();
        return shown && shown->finalText() == QLatin1String("take 1");
    }));
    EXPECT_EQ(int(f.transcriptions), 1);
    EXPECT_TRUE(f.shownTranscript()->isActive());
    EXPECT_FALSE(failed->isActive());
    EXPECT_EQ(recording->transcriptionVersions().size(), 2);

    // The page's Retranscribe opens the sheet; a mode picked there transcribes it once more.
    ASSERT_TRUE(atspi.act("push button", "Retranscribe")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.act("list item", "General")) << atspi.tree().toStdString();
    ASSERT_TRUE(f.click(QStringLiteral("retranscribeConfirm")));
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = f.shownTranscript();
        return shown && shown->finalText() == QLatin1String("take 2");
    })) << int(f.transcriptions);
    EXPECT_EQ(recording->transcriptionVersions().size(), 3);
    EXPECT_EQ(recording->activeTranscription(), f.shownTranscript());
    EXPECT_EQ(f.shownTranscript()->transcriptionMode(), f.mode);
}

TEST(HomeVocabularyDesktopTest, AFileChosenFromHomeIsTranscribedWithTheReplacementsApplied)
{
    if (!inHomeVocabularyDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop)";
    HomeDesktopFixture f;
    f.reply = "hello from teh file";
    const QString wav = f.dir.filePath(QStringLiteral("memo.wav"));
    test::writeToneWav(wav);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    f.context().insert(TextReplacement::make(QStringLiteral("teh"), QStringLiteral("the"), true, 0));
    f.context().save();
    ASSERT_TRUE(f.start());
    f.app->fileTranscriptionScreen()->setDefaultMode(f.mode->id().toString());
    f.fakes.fileDialogs.files = {wav};

    ASSERT_TRUE(f.atspi->act("push button", "Transcribe Files"));
    ASSERT_TRUE(f.atspi->act("push button", "Drag a file here or click to choose a file"));
    const auto transcribed = [&] {
        for (const auto& transcript : f.context().fetch<Transcript>())
            if (transcript->finalText() == QLatin1String("hello from the file"))
                return transcript;
        return std::shared_ptr<Transcript>();
    };
    ASSERT_TRUE(waitUntil([&] { return transcribed() != nullptr; })) << int(f.transcriptions);
    EXPECT_EQ(transcribed()->transcriptionMode(), f.mode);
    EXPECT_EQ(f.fakes.fileDialogs.filesRequests.size(), 1);
}

TEST(HomeVocabularyDesktopTest, AWordAndAReplacementAreEditedInPlaceAndDeleted)
{
    if (!inHomeVocabularyDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop)";
    HomeDesktopFixture f;
    const auto word = VocabularyWord::make(QStringLiteral("Kubernetes"), true);
    const auto replacement = TextReplacement::make(QStringLiteral("teh"), QStringLiteral("ten"), true, 0);
    f.context().insert(word);
    f.context().insert(replacement);
    f.context().save();
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& atspi = *f.atspi;
    f.app->mainViewModel()->selectSidebarItem(QStringLiteral("vocabulary"));

    // A click on the word edits it; Return stores the trimmed text.
    ASSERT_TRUE(atspi.act("push button", "Edit Kubernetes")) << atspi.tree().toStdString();
    ASSERT_TRUE(f.retype(QStringLiteral("Kubernetes"), QStringLiteral(" kubectl  ")));
    EXPECT_TRUE(waitUntil([&] { return word->word() == QLatin1String("kubectl"); })) << word->word().toStdString();
    EXPECT_TRUE(atspi.find("list item", "Vocabulary word: kubectl"));

    // An edit giving the pair equal sides is dropped, as a blank one is; Escape leaves the text as it was.
    ASSERT_TRUE(atspi.act("push button", "Edit ten"));
    ASSERT_TRUE(f.retype(QStringLiteral("ten"), QStringLiteral("teh")));
    ASSERT_TRUE(atspi.act("push button", "Edit ten"));
    ASSERT_TRUE(f.retype(QStringLiteral("ten"), QStringLiteral("thy"), Qt::Key_Escape));
    EXPECT_EQ(replacement->targetText(), "ten");
    EXPECT_EQ(replacement->sourceText(), "teh");
    ASSERT_TRUE(atspi.act("push button", "Edit ten"));
    ASSERT_TRUE(f.retype(QStringLiteral("ten"), QStringLiteral("the")));
    EXPECT_TRUE(waitUntil([&] { return replacement->targetText() == QLatin1String("the"); }));
    EXPECT_TRUE(atspi.find("list item", "Text replacement: teh becomes the"));

    // Each row's delete removes its record from the store.
    ASSERT_TRUE(atspi.act("push button", "Delete kubectl"));
    EXPECT_TRUE(waitUntil([&] { return f.count(store::FetchDescriptor<VocabularyWord>{}) == 0; }));
    ASSERT_TRUE(atspi.act("push button", "Delete teh"));
    EXPECT_TRUE(waitUntil([&] { return f.count(store::FetchDescriptor<TextReplacement>{}) == 0; }));
    EXPECT_TRUE(waitUntil([&] {
        return atspi.matching(QStringLiteral("list item"), QStringLiteral("Text replacement: teh becomes the"))
            .isEmpty();
    }));
}

TEST(HomeVocabularyDesktopTest, FilesDraggedFromAnotherApplicationOntoTheFilesScreenAreTranscribed)
{
    if (!inHomeVocabularyDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop)";
    HomeDesktopFixture f;
    f.reply = "dropped take %1";
    const QString first = f.dir.filePath(QStringLiteral("first.wav"));
    const QString second = f.dir.filePath(QStringLiteral("second.wav"));
    test::writeToneWav(first);
    test::writeToneWav(second);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString notes = f.dir.filePath(QStringLiteral("notes.txt"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a recording\n");
    text.close();
    ASSERT_TRUE(f.start());
    f.app->fileTranscriptionScreen()->setDefaultMode(f.mode->id().toString());

    // Home's card shows the files screen; the files are dragged from another X client onto its drop zone.
    ASSERT_TRUE(f.atspi->act("push button", "Transcribe Files"));
    QQuickItem* zone = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        zone = homeDesktopItem(f.window->contentItem(), QStringLiteral("fileDropZone"));
        return zone && zone->isVisible() && zone->width() > 0;
    }));
    const QPoint point = zone->mapToGlobal(QPointF(zone->width() / 2, zone->height() / 2)).toPoint();
    const test::XdndFileDragSource source({first, second, notes});
    test::XdndFileDragSource::Outcome outcome;
    std::atomic<bool> dropped = false;
    std::thread dragging([&] {
        outcome = source.dragTo(point);
        dropped = true;
    });
    const bool ended = waitUntil([&] { return dropped.load(); });
    dragging.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(outcome.finished) << outcome.failure.toStdString();
    EXPECT_TRUE(outcome.dataRequested);

    // Both recordings are transcribed and stored; the text file is refused on its own line.
    const auto droppedTranscripts = [&] {
        qsizetype count = 0;
        for (const auto& transcript : f.context().fetch<Transcript>())
            if (transcript->finalText().startsWith(QLatin1String("dropped take")))
                ++count;
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return droppedTranscripts() == 2; })) << int(f.transcriptions);
    EXPECT_TRUE(f.atspi->find("label", "notes.txt \u2014 Not an audio or video file")) << f.atspi->tree().toStdString();
}

TEST(HomeVocabularyDesktopTest, ADictationAppliesAnEnabledReplacement)
{
    if (!inHomeVocabularyDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop)";
    HomeDesktopFixture f;
    f.reply = "hello from teh dictation";
    f.fakes.inputDevices->setSnapshot(
        {{AudioInputDevice{.id = 3, .name = QStringLiteral("Microphone"), .deviceID = 3, .uid = QStringLiteral("mic")}},
            3});
    f.fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
    f.context().insert(TextReplacement::make(QStringLiteral("teh"), QStringLiteral("the"), true, 0));
    f.context().save();
    ASSERT_TRUE(f.start());
    f.app->dictation().orchestrator.setActiveTranscriptionMode(f.mode, true);

    // A tone from the microphone at the pace a device delivers it, 10 ms blocks, until 1.5 s of it has been
    // delivered: longer than the shortest dictation kept (half a second of the recording itself). The loop ends on
    // what was delivered, not on the clock: on a loaded machine one wait can outlast the whole tone, and a loop
    // timed by the clock then stopped the dictation with next to nothing recorded.
    f.app->dictation().orchestrator.startDictation(DictationInitiator::app);
    ASSERT_TRUE(waitUntil([&] { return f.fakes.captureUnit.isStarted(); }));
    const AudioCaptureFormat format = f.fakes.captureUnit.format;
    const qint64 block = format.sampleRate / 100;
    std::vector<float> samples(size_t(block * format.channels));
    QElapsedTimer speaking;
    speaking.start();
    qint64 delivered = 0;
    const qint64 toneFrames = format.sampleRate * 3 / 2;
    while (delivered < toneFrames) {
        for (const qint64 due = std::min(toneFrames, speaking.elapsed() * format.sampleRate / 1000); delivered < due;
             delivered += block) {
            for (qint64 i = 0; i < block; ++i)
                for (int c = 0; c < format.channels; ++c)
                    samples[size_t(i * format.channels + c)]
                        = 0.3f * float(std::sin(2 * M_PI * 440 * double(delivered + i) / format.sampleRate));
            ASSERT_TRUE(f.fakes.captureUnit.render(samples.data(), block));
        }
        QTest::qWait(10);
    }
    test::await(f.app->dictation().orchestrator.stopDictation(DictationInitiator::app));
    const auto dictated = [&] {
        for (const auto& transcript : f.context().fetch<Transcript>())
            if (transcript->finalText().contains(QLatin1String("dictation")))
                return transcript;
        return std::shared_ptr<Transcript>();
    };
    ASSERT_TRUE(waitUntil([&] { return dictated() != nullptr; })) << int(f.transcriptions);
    EXPECT_EQ(dictated()->finalText(), "hello from the dictation");
}

// The replacements' rows line up whatever their texts: every row's two sides at the same places and widths as the
// first row's (a side whose text is longer than the fields' least width once took more of its row), and the fields
// that add one keep their halves while a long text is typed.
TEST(HomeVocabularyDesktopTest, TheReplacementRowsLineUpWhateverTheirTexts)
{
    if (!inHomeVocabularyDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop)";
    HomeDesktopFixture f;
    const QList<std::pair<QString, QString>> pairs{{"the", "ZZTHE"}, {"you", "ZZYOU"}, {"report", "ZZREPORT"},
        {"asap", "as soon as possible, and no later than Friday"}, {"a very long word to replace here", "x"}};
    for (int i = 0; i < pairs.size(); ++i)
        f.context().insert(TextReplacement::make(pairs[i].first, pairs[i].second, true, i));
    f.context().save();
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& atspi = *f.atspi;
    f.app->mainViewModel()->selectSidebarItem(QStringLiteral("vocabulary"));
    ASSERT_TRUE(atspi.find("list item", "Text replacement: report becomes ZZREPORT")) << atspi.tree().toStdString();
    QQuickItem* section = homeDesktopItem(f.window->contentItem(), QStringLiteral("textReplacements"));
    ASSERT_TRUE(section);
    for (const QSize size : {QSize(1100, 700), QSize(1920, 1080)}) {
        f.window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return f.window->contentItem()->size() == QSizeF(size); }));
        const std::string where = QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString();
        for (const char* side : {"replacementSourceCell", "replacementTargetCell"}) {
            QList<QQuickItem*> cells;
            ASSERT_TRUE(waitUntil([&] {
                cells.clear();
                homeDesktopItems(section, QString::fromLatin1(side), cells);
                return cells.size() == pairs.size();
            })) << where
                << ": " << cells.size() << " " << side;
            const QRectF first = homeSceneRect(cells.first());
            for (QQuickItem* cell : cells) {
                const QRectF shown = homeSceneRect(cell);
                EXPECT_NEAR(shown.left(), first.left(), 0.5)
                    << where << ": " << side << " of \"" << cell->property("text").toString().toStdString() << "\"";
                EXPECT_NEAR(shown.width(), first.width(), 0.5)
                    << where << ": " << side << " of \"" << cell->property("text").toString().toStdString() << "\"";
            }
        }
    }

    QQuickItem* newSource = homeDesktopItem(section, QStringLiteral("newSourceField"));
    QQuickItem* newTarget = homeDesktopItem(section, QStringLiteral("newTargetField"));
    ASSERT_TRUE(newSource && newTarget);
    const QRectF sourceBefore = homeSceneRect(newSource);
    EXPECT_NEAR(sourceBefore.width(), newTarget->width(), 0.5);
    ASSERT_TRUE(atspi.setText("text", "Replace", QStringLiteral("a rather long phrase that the recogniser mishears")));
    QCoreApplication::processEvents();
    EXPECT_NEAR(homeSceneRect(newSource).width(), sourceBefore.width(), 0.5) << "the typed text moved the arrow";
    EXPECT_NEAR(newTarget->width(), sourceBefore.width(), 0.5);
    saveHomeScreenshotsAtSizes(*f.app, f.window, QStringLiteral("vocabulary-replacements"),
        {QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)});
}
