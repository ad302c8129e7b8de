// Home and Vocabulary in the real main window, driven as a screen reader user would over the accessibility bus:
// a mode chosen on Home becomes the one the next dictation uses; a word and a replacement typed into Vocabulary
// are stored. Runs in a desktop session of its own (HomeVocabularyDesktopTest.InAPrivateDesktop): the fields are
// typed into through the pointer, the keys and the clipboard.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "dictation/DictationServices.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inHomeVocabularyDesktop()
{
    return qEnvironmentVariableIsSet("ORVIX_HOME_DESKTOP") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

QQuickItem* homeDesktopItem(QQuickItem* root, const QString& name)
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

std::shared_ptr<TranscriptionMode> homeDesktopMode(
    store::ModelContext& context, const QString& name, const QString& icon)
{
    auto mode = TranscriptionMode::make({.name = name, .icon = icon});
    context.insert(mode);
    return mode;
}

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

    // Home: the corner button of the Notes card makes it the dictation's mode, and its card moves first.
    ASSERT_TRUE(atspi.find("push button", "Standup transcription mode")) << atspi.tree().toStdString();
    EXPECT_TRUE(atspi.find("label", "TODAY") || atspi.find("heading", "TODAY"));
    EXPECT_TRUE(atspi.act("push button", "Activate Standup mode")) << atspi.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const auto active = app.dictation().orchestrator.activeTranscriptionMode();
        return active && active->id() == notes->id();
    }));
    EXPECT_TRUE(atspi.find("push button", "Standup is active"));
    EXPECT_TRUE(notes->lastUsed().has_value());
    saveHomeScreenshots(app, window, QStringLiteral("home"));

    // The Transcribe Files card pushes the files screen on Home's stack, and its Back returns; the tray's request
    // does the same and opens the chooser.
    const auto routes = [&] { return app.home()->routes().size(); };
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
    EXPECT_TRUE(atspi.find("push button", "Standup is active"));

    // The retranscribe sheet over the same window, for its picture.
    if (!qEnvironmentVariableIsEmpty("ORVIX_SCREENSHOT_DIR")) {
        QQmlComponent component(&app.engine());
        component.setData("import QtQuick\nimport Orvix\nRetranscribeSheet {}", QUrl("qrc:/home-test-sheet.qml"));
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
