// The on-device language model through the whole application, as a user without a provider key or a backend has
// it, in a desktop session of its own whose network has nothing but loopback
// (OnDeviceLanguageModelDesktopTest.InALoopbackOnlyDesktop): with no model installed an Email dictation is pasted as
// spoken and the panel offers the download, whose button asks a hub on loopback; then, with
// HuggingFaceTB/SmolLM2-135M-Instruct in the home's model folder as a finished download leaves it, an Email dictation
// is pasted as the model rewrote it, a writing tool replaces selected text with the model's rewrite, and a meeting of
// two speakers gets its title, speaker step and notes, every step on the device. Passing there shows that none of it
// needs anything past this machine.
#include "AtSpiTestClient.h"
#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "PulseAudioSystemTap.h"
#include "TestWindowManager.h"
#include "X11KeyboardGrabber.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "X11WindowActivation.h"
#include "app/DictationEndToEndFixture.h"
#include "assistant/ConversationSession.h"
#include "assistant/ConversationSessionPersistenceService.h"
#include "llama/LlamaOnDeviceLanguageModel.h"
#include "llama/SmolLM2TestModel.h"
#include "local/LocalLanguageModelInstallation.h"
#include "local/LocalLanguageModelManager.h"
#include "modes/TranscriptionMode.h"
#include "notifications/PanelNotificationManager.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "providers/OnDeviceTranscriptChat.h"
#include "providers/OnDeviceWritingTools.h"
#include "routing/RewriteCheck.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "transcripts/Transcript.h"
#include "windows/MainWindowCoordinator.h"
#include "writing/WritingToolMenuController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::LoopbackHttpServer;
using orvix::test::waitUntil;

namespace {

bool inLoopbackOnlyDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_ON_DEVICE_LANGUAGE_MODEL_DESKTOP");
}

// Every network interface of this process is loopback, and a connection to an address on the internet fails at
// once for want of a route: the process runs in a network namespace of its own with only `lo`.
testing::AssertionResult onlyLoopbackReachable()
{
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            return testing::AssertionFailure()
                << "the interface " << interface.name().toStdString()
                << " reaches past this machine: run the test through its ctest entry, in a namespace with only "
                   "loopback (unshare --map-root-user --net)";
    }
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return testing::AssertionFailure() << "no socket: " << std::strerror(errno);
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(443);
    ::inet_pton(AF_INET, "1.1.1.1", &outside.sin_addr);
    const int connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&outside), sizeof outside);
    const int error = errno;
    ::close(socket);
    if (connected == 0 || error != ENETUNREACH)
        return testing::AssertionFailure() << "an outside address is routed: " << std::strerror(error);
    return testing::AssertionSuccess();
}

// The window holding the keyboard focus on the session's display and its process, as xdotool reads them.
QString keyboardFocusOwner()
{
    using test::ForeignWindowProcess;
    const QString window = ForeignWindowProcess::xdotool({QStringLiteral("getwindowfocus")}).trimmed();
    if (window.isEmpty())
        return QStringLiteral("no window");
    return QStringLiteral("window %1 \"%2\" of process %3")
        .arg(window, ForeignWindowProcess::xdotool({QStringLiteral("getwindowname"), window}).trimmed(),
            ForeignWindowProcess::xdotool({QStringLiteral("getwindowpid"), window}).trimmed());
}

// A dictation's paste goes where the field fixture's field is: the window manager's active window is the fixture's
// and the application finds the field focused there over the accessibility bus, as it does at the dictation's
// start. Otherwise the paste key reaches another window and the field never asks for the text; this says what has
// the focus instead, rather than leaving a paste that failed to tell it.
testing::AssertionResult pasteGoesToTheField(
    LinuxDesktopAccessibility& accessibility, const test::TextFieldFixtureProcess& field)
{
    const qint64 fixture = field.process.processId();
    if (waitUntil([&] {
            return accessibility.frontmostApplicationPid() == fixture && accessibility.focusedAccessible(fixture);
        }))
        return testing::AssertionSuccess();
    const std::optional<qint64> active = accessibility.frontmostApplicationPid();
    std::string activeWindow = "none";
    if (active)
        activeWindow
            = (*active == QCoreApplication::applicationPid() ? "the application's own, of process " : "of process ")
            + std::to_string(*active);
    return testing::AssertionFailure() << "the field fixture (process " << fixture << ", "
                                       << (field.process.state() == QProcess::Running ? "running" : "exited")
                                       << ") is not where a paste goes: the active window is " << activeWindow
                                       << ", the keyboard focus is on " << keyboardFocusOwner().toStdString()
                                       << ", and the fixture's field is "
                                       << (accessibility.focusedAccessible(fixture) ? "" : "not ")
                                       << "focused over the accessibility bus";
}

bool onDeviceTap(const char* keysym)
{
    return x11SetKeyDown(QString::fromLatin1(keysym), true) && x11SetKeyDown(QString::fromLatin1(keysym), false);
}

// Control+Alt+W, the writing tools' shortcut.
bool pressWritingToolsShortcut()
{
    return x11SetKeyDown("Control_L", true) && x11SetKeyDown("Alt_L", true) && onDeviceTap("w")
        && x11SetKeyDown("Alt_L", false) && x11SetKeyDown("Control_L", false);
}

// The field fixture's report of a text: its newlines as "\n".
QString asReported(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Whether any of the model's generations so far read `text` in one of its turns.
bool modelRead(const LlamaOnDeviceLanguageModel& model, const QString& text, qsizetype from = 0)
{
    const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = model.generations();
    for (qsizetype i = from; i < records.size(); ++i) {
        for (const LlamaChatTurn& turn : records[i].conversation) {
            if (turn.content.contains(text, Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

// The application of the dictation tests with the executable's on-device language model in place of the fakes':
// the language-model manager over the home's model folder (its downloads from a hub on loopback) and the runtime
// reading the model it chose, its answers held to a few sentences so that the small model's runs stay short.
struct OnDeviceLanguageModelFixture : EndToEndFixture {
    LoopbackHttpServer hub;
    QString modelsFolder = dir.filePath(QStringLiteral("models"));
    LocalLanguageModelManager languageModels{fakes.settings,
        [this] {
            QDir().mkpath(modelsFolder);
            return modelsFolder;
        },
        HuggingFaceSource{.hubBase = hub.url(), .requireHttps = false, .transferTimeout = test::hangGuard},
        test::computerWithTheDefaultsMemory};
    LlamaOnDeviceLanguageModel languageModel{
        {.installation = [this] { return chosenLanguageModelInstallation(languageModels); },
            .availableMemory = test::freeMemoryOfTheDefaultsComputer,
            .maximumReplyTokens = 96,
            // What each request read is checked below.
            .recordConversations = true}};
    PulseAudioSystemTap systemTap{pulse.address(), int(test::hangGuard.count())};
    X11KeyboardGrabber grabber;
    X11WindowActivation windows;
    test::TestWindowManager windowManager;

    OnDeviceLanguageModelFixture()
    {
        OnDeviceLanguageModelSupport::installStatusSource(
            [this](OnDeviceLanguageModelUseCase useCase) { return languageModel.supportStatus(useCase); });
    }
    ~OnDeviceLanguageModelFixture()
    {
        app.reset();
        OnDeviceLanguageModelSupport::installStatusSource(nullptr);
    }

    // Started past onboarding with no key and no backend; nothing stands in for the language model. Its launch
    // brings no main window up, as a launch by a dictation's link does not: shown at the launch, the window took
    // the keyboard back from the field once the application handled its mapping, which under load came after the
    // field had taken it, and the dictation's paste went to the window. The meeting shows it when it needs it.
    void startApp()
    {
        Platform platform = desktopPlatform();
        platform.systemAudioTap = systemTap;
        platform.keyboardGrabber = grabber;
        platform.windowActivation = windows;
        platform.screens = std::make_shared<X11ScreenProvider>();
        platform.languageModel = languageModel;
        platform.languageModels = &languageModels;
        app = std::make_unique<OrvixApp>(platform, providerConfiguration());
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->permissions()->checkAllPermissions();
        app->appState()->beginMainWindowActivationSuppression(false);
        app->start();
    }

    // SmolLM2 135M in the home's model folder as its download leaves it (its files linked from the test model
    // cache), chosen as the user's language model.
    bool installSmallModel()
    {
        const QDir cached(test::smolLm2Folder());
        const QDir installed(languageModels.modelFilesDirectory(LocalLanguageModelId::smolLM2_135M));
        if (!QDir().mkpath(installed.path()))
            return false;
        for (const QString& file : cached.entryList(QDir::Files)) {
            if (!QFile::link(cached.filePath(file), installed.filePath(file)))
                return false;
        }
        languageModels.choose(LocalLanguageModelId::smolLM2_135M);
        return languageModels.isInstalled(LocalLanguageModelId::smolLM2_135M);
    }
    // The files of `folder` linked into the model's folder as its download leaves them; nothing chosen.
    bool installModelFrom(const QString& folder, LocalLanguageModelId model)
    {
        const QDir from(folder);
        const QDir installed(languageModels.modelFilesDirectory(model));
        if (!QDir().mkpath(installed.path()))
            return false;
        for (const QString& file : from.entryList(QDir::Files)) {
            if (!QFile::link(from.filePath(file), installed.filePath(file)))
                return false;
        }
        return languageModels.isInstalled(model);
    }

    // `text` in the field in place of what it held, pasted there as a user would: through the clipboard and
    // Control+A, Control+V.
    bool putInTheField(test::TextFieldFixtureProcess& field, const QString& text)
    {
        clipboard->writeItems({Pasteboard::Item{{{"text/plain", text.toUtf8()}}}});
        return x11SetKeyDown("Control_L", true) && onDeviceTap("a") && onDeviceTap("v")
            && x11SetKeyDown("Control_L", false) && field.waitForText(asReported(text));
    }

    // The Email mode, heard on the device, as the active mode.
    std::shared_ptr<TranscriptionMode> chooseEmailOnTheDevice()
    {
        const auto mode
            = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::email, storeFile.mainContext());
        mode->setSttModelConfig(onDeviceModel());
        storeFile.mainContext().save();
        orchestrator().setActiveTranscriptionMode(mode, true);
        return mode;
    }
};

} // namespace

// Fetched once, outside the namespace, before the desktop test that reads it there.
TEST(OnDeviceLanguageModelTestModel, IsInTheTestModelCache)
{
    EXPECT_TRUE(QFileInfo(QDir(test::smolLm2Folder()).filePath(QStringLiteral("model.safetensors"))).isFile());
}

TEST(OnDeviceLanguageModelDesktopTest, WithoutAModelTheDownloadIsOfferedAndWithOneEveryStepRunsOnTheDevice)
{
    if (!inLoopbackOnlyDesktop())
        GTEST_SKIP()
            << "runs in a desktop session of its own (OnDeviceLanguageModelDesktopTest.InALoopbackOnlyDesktop)";
    ASSERT_TRUE(onlyLoopbackReachable());
    if (!test::TestWindowManager::isInstalled())
        GTEST_FAIL() << "needs openbox: run scripts/setup";
    test::enableAssistiveAccess();
    OnDeviceLanguageModelFixture f;
    ASSERT_TRUE(f.windowManager.start(qEnvironmentVariable("DISPLAY"))) << f.windowManager.failure.toStdString();
    ASSERT_TRUE(f.globalInput.isAvailable()) << "XInput2 is missing";
    const QString sentence = QStringLiteral("please send the budget report to the team by friday");
    ASSERT_NO_FATAL_FAILURE(f.prepareSpeech(sentence, true));
    const QString dictation = f.speech;
    // The meeting's other speaker, in a folder of its own: the recordings are written under fixed names.
    test::TempDir otherFolder;
    const QString otherVoice
        = test::spokenRecording(otherFolder, QStringLiteral("the new office opens in march"), QStringLiteral("en-gb"));
    ASSERT_FALSE(otherVoice.isEmpty());
    // The hub is asked for the offered model's listing, and has none: the download ends there.
    QStringList hubRequests;
    f.hub.setHandler([&](const LoopbackHttpServer::Request& request) {
        hubRequests.append(QString::fromUtf8(request.target));
        return LoopbackHttpServer::Response{404, R"({"error":"Repository not found"})"};
    });
    f.startApp();
    const auto appGoesFirst = qScopeGuard([&] { f.app.reset(); });
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    f.chooseEmailOnTheDevice();
    test::TextFieldFixtureProcess emailField;
    // The field comes up while the application handles none of its events, as when the machine is busy: nothing
    // the application's windows do afterwards may take the keyboard from it.
    ASSERT_TRUE(emailField.startWithoutHandlingEvents(QStringLiteral("text-edit")));

    // No model: the words are pasted as spoken, and the panel offers the download beside a key.
    QString spoken = QStringLiteral("first line\n");
    {
        SCOPED_TRACE("no language model");
        ASSERT_TRUE(pasteGoesToTheField(f.accessibility, emailField));
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation);
        ASSERT_TRUE(transcript);
        spoken += transcript->finalText();
        EXPECT_TRUE(emailField.waitForText(asReported(spoken + " line"))) << emailField.text.toStdString();
        ASSERT_TRUE(client.find("panel", "No Language Model Set Up")) << client.tree().toStdString();
        QString panelText;
        for (const test::AccessibleNode& node : client.inside("panel", "No Language Model Set Up"))
            panelText += node.name + QLatin1Char(' ') + node.text + QLatin1Char('\n');
        EXPECT_TRUE(panelText.contains(QStringLiteral("API key"))) << panelText.toStdString();
        // The computer's default: SmolLM3 3B, which this computer has the memory for.
        const LocalLanguageModelId offered = f.languageModels.defaultModel();
        ASSERT_EQ(offered, LocalLanguageModelId::smolLM3_3B);
        ASSERT_TRUE(client.act("push button", "Download SmolLM3 3B (6.2 GB)")) << client.tree().toStdString();
        ASSERT_TRUE(
            waitUntil([&] { return f.languageModels.state(offered).kind == LocalModelInstallState::Kind::failed; }));
        ASSERT_FALSE(hubRequests.isEmpty());
        EXPECT_TRUE(hubRequests.first().startsWith(QStringLiteral("/api/models/HuggingFaceTB/SmolLM3-3B/tree/")))
            << hubRequests.first().toStdString();
        EXPECT_TRUE(f.languageModel.generations().isEmpty());
    }

    ASSERT_TRUE(f.installSmallModel());

    // An Email dictation: the model's rewrite of the words is pasted, not the words as spoken, where it stands for
    // them; where it does not (the small test model wrote the field's text back, three times), the words as heard
    // are pasted and the notice says why.
    {
        SCOPED_TRACE("email");
        ASSERT_TRUE(pasteGoesToTheField(f.accessibility, emailField));
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation);
        ASSERT_TRUE(transcript);
        const QString rewrite = transcript->processedText().value_or(QString());
        std::printf("email from \"%s\":\n%s\n", qPrintable(transcript->text()),
            qPrintable(rewrite.isEmpty() ? transcript->processingErrorMessage().value_or(QString()) : rewrite));
        // A reply stopped at its limit is pasted while the model's worker is still ending it: its record follows.
        EXPECT_TRUE(waitUntil([&] { return !f.languageModel.generations().isEmpty(); }));
        EXPECT_EQ(f.languageModel.generations().size(), 1);
        EXPECT_TRUE(modelRead(f.languageModel, transcript->text())) << "the model read the words";
        // As a dictation to write down: delimited, with the field's text left out.
        EXPECT_TRUE(modelRead(f.languageModel, QStringLiteral("<dictation>\n") + transcript->text()))
            << "the mode's step was not framed as a dictation";
        EXPECT_FALSE(modelRead(f.languageModel, QStringLiteral("first line"))) << "the field's text reached the model";
        if (rewrite.trimmed().isEmpty()) {
            EXPECT_TRUE(
                transcript->processingErrorMessage().value_or(QString()).startsWith("The rewrite was set aside."))
                << "the model's rewrite, or the reason it was set aside";
            EXPECT_TRUE(client.find("panel", "Rewrite Set Aside")) << client.tree().toStdString();
        } else {
            EXPECT_NE(rewrite.trimmed(), transcript->text().trimmed());
            EXPECT_FALSE(transcript->processingErrorMessage()) << transcript->processingErrorMessage()->toStdString();
        }
        EXPECT_TRUE(emailField.waitForText(asReported(spoken + transcript->finalText() + " line")))
            << emailField.text.toStdString();
    }
    // A writing tool over the field's whole text, selected: the shortcut opens the panel, the tool runs on the
    // device, and Replace puts the model's rewrite over the selection.
    {
        SCOPED_TRACE("writing tool");
        ASSERT_TRUE(x11SetKeyDown("Control_L", true) && onDeviceTap("a") && x11SetKeyDown("Control_L", false));
        ASSERT_TRUE(waitUntil([&] {
            const auto element = f.accessibility.focusedAccessible(emailField.process.processId());
            const auto range = element ? element->selectedTextRange() : std::nullopt;
            return range && range->length > 0 && range->length == element->stringValue().value_or(QString()).size();
        })) << "the field's text is selected";
        ASSERT_TRUE(pressWritingToolsShortcut());
        WritingToolMenuController& tools = *f.app->writingTools();
        ASSERT_TRUE(waitUntil([&] { return tools.isMenuPresented(); }));
        const QString selected = tools.initialInputText();
        EXPECT_TRUE(selected.startsWith(QStringLiteral("first line"))) << selected.toStdString();
        ASSERT_FALSE(tools.tools().isEmpty());
        const qsizetype before = f.languageModel.generations().size();
        const QString fieldBefore = emailField.text;
        ASSERT_TRUE(client.click("list item", tools.tools().first()->name())) << client.tree().toStdString();
        // The test model's reply is a result, or refused with the reason shown (the 135M model's email keeps about
        // half of the selection's words, which the check refuses).
        std::optional<QString> refused;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const PanelNotificationData& shown : f.app->panelNotifications().activeNotifications())
                    if (shown.title == QStringLiteral("Writing Tool Failed"))
                        refused = shown.message;
                return tools.stage() == "result" || refused.has_value();
            },
            test::recognitionHangGuard))
            << tools.stage().toStdString();
        const QString rewrite = tools.outputText();
        std::printf("%s:\n%s\n", qPrintable(tools.tools().first()->name()), qPrintable(rewrite));
        EXPECT_TRUE(waitUntil([&] { return f.languageModel.generations().size() > before; }));
        EXPECT_EQ(f.languageModel.generations().size(), before + 1);
        EXPECT_TRUE(modelRead(f.languageModel, QStringLiteral("first line"), before)) << "the model read the selection";
        // The tool's instructions were the system turn and the selection the user's message, with no tags.
        const std::shared_ptr<ToolDefinition> tool = tools.tools().first();
        const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = f.languageModel.generations();
        ASSERT_GT(records.size(), before);
        const QList<LlamaChatTurn>& conversation = records.last().conversation;
        ASSERT_GE(conversation.size(), 2);
        EXPECT_EQ(conversation.first().role, QStringLiteral("system"));
        EXPECT_TRUE(conversation.first().content.startsWith(ondevicewriting::instructions(tool->prompt())))
            << conversation.first().content.toStdString();
        EXPECT_EQ(conversation.last().role, QStringLiteral("user"));
        EXPECT_TRUE(conversation.last().content.contains(selected)) << conversation.last().content.toStdString();
        for (const LlamaChatTurn& turn : conversation)
            EXPECT_FALSE(turn.content.contains(QStringLiteral("<instructions>"))
                || turn.content.contains(QStringLiteral("<text>")))
                << turn.content.toStdString();
        if (refused) {
            // Refused: no result, the notice says what the model did, and Replace puts nothing over the text.
            std::printf("refused: %s\n", qPrintable(*refused));
            EXPECT_TRUE(refused->startsWith(QStringLiteral("The language model "))) << refused->toStdString();
            EXPECT_TRUE(refused->contains(QStringLiteral("Your text is unchanged"))) << refused->toStdString();
            EXPECT_FALSE(tools.showsResult());
            EXPECT_EQ(rewrite, QString());
            tools.replace();
            test::awaitWithin(tools.takeDelivery());
            EXPECT_EQ(emailField.text, fieldBefore);
            // Escape closes the panel, as a user would, and the notice goes before the meeting's screen is used.
            ASSERT_TRUE(onDeviceTap("Escape"));
            ASSERT_TRUE(waitUntil([&] { return !tools.isMenuPresented(); }));
            EXPECT_TRUE(waitUntil([&] {
                const QList<PanelNotificationData> shown = f.app->panelNotifications().activeNotifications();
                return std::none_of(shown.begin(), shown.end(), [](const PanelNotificationData& notice) {
                    return notice.title == QStringLiteral("Writing Tool Failed");
                });
            }));
        } else {
            // A result is a rewrite as far as the test model gives one: the check let it through (it reached the
            // result stage) and it is not the selection again.
            ASSERT_FALSE(rewrite.trimmed().isEmpty());
            EXPECT_TRUE(RewriteCheck::judge({.source = selected, .rewrite = rewrite, .instructions = tool->prompt()},
                ondevicewriting::replyChecks(tool->prompt()))
                            .accepted())
                << rewrite.toStdString();
            EXPECT_NE(rewrite.simplified(), selected.simplified());
            ASSERT_TRUE(client.act("push button", "Replace")) << client.tree().toStdString();
            // Replace pastes the result without the blank lines and spaces around it.
            EXPECT_TRUE(emailField.waitForText(asReported(rewrite.trimmed())));
            EXPECT_EQ(emailField.text.toStdString(), asReported(rewrite.trimmed()).toStdString());
        }
    }

    std::shared_ptr<Transcript> recordedMeeting;
    // A meeting of two speakers from the Meetings screen: the user into the microphone, another voice through the
    // speakers. Its title, the speaker step and its notes run on the device.
    {
        SCOPED_TRACE("meeting");
        const auto meetingMode = f.meetingModeOnTheDevice();
        DictationOrchestrator& orchestrator = f.orchestrator();
        f.app->coordinator().showMainWindow(MainWindowShowSource::dock);
        ASSERT_TRUE(waitUntil([&] { return f.app->appState()->isMainWindowVisible(); }));
        auto* window = qobject_cast<QQuickWindow*>(f.app->coordinator().resolveMainWindow());
        ASSERT_TRUE(window && waitUntil([&] { return window->isExposed(); }));
        window->requestActivate();
        const qsizetype before = f.languageModel.generations().size();
        ASSERT_TRUE(f.recordMeetingFromTheMeetingsScreen(client, [&] {
            EXPECT_EQ(orchestrator.currentDictationMode(), meetingMode);
            return f.speak(dictation) && f.pulse.play(otherVoice, QStringLiteral("speakers")) == 0;
        }));
        const std::shared_ptr<Transcript> meeting = orchestrator.currentTranscription();
        ASSERT_TRUE(meeting) << "the meeting made a transcript";
        recordedMeeting = meeting;
        EXPECT_TRUE(meeting->isMeeting());
        QStringList speakers;
        for (const std::shared_ptr<Speaker>& speaker : meeting->speakers())
            speakers.append(speaker->displayName());
        std::printf("meeting \"%s\", speakers %s, notes:\n%s\n", qPrintable(meeting->name().value_or(QString())),
            qPrintable(speakers.join(QStringLiteral(", "))), qPrintable(meeting->processedText().value_or(QString())));
        EXPECT_FALSE(meeting->processingErrorMessage()) << meeting->processingErrorMessage()->toStdString();
        // The title and the notes each asked the model; the speaker step asks it only to choose among names said,
        // and nobody here says one.
        EXPECT_TRUE(waitUntil([&] { return f.languageModel.generations().size() >= before + 2; }));
        EXPECT_TRUE(modelRead(f.languageModel, QStringLiteral("concise, specific title"), before));
        // The meeting's name is what the title step made of the model's reply. The played meeting's recognised words
        // vary with the machine's load, and a reply that is only framing ("Meeting Notes") gives no title and
        // leaves the name as it was, for the screens' own fallback.
        QString titleReply;
        bool titled = false;
        const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = f.languageModel.generations();
        for (qsizetype i = before; i < records.size(); ++i)
            for (const LlamaChatTurn& turn : records[i].conversation)
                if (turn.content.contains(QStringLiteral("concise, specific title"), Qt::CaseInsensitive)) {
                    titleReply = records[i].reply;
                    titled = true;
                }
        ASSERT_TRUE(titled) << "the title step asked the model";
        const QString title = OnDeviceLanguageModelService::titleOfReply(titleReply);
        std::printf("title reply %s, title \"%s\"\n", qPrintable(titleReply), qPrintable(title));
        if (title.isEmpty())
            EXPECT_FALSE(meeting->name().has_value() && !meeting->name()->trimmed().isEmpty())
                << meeting->name()->toStdString();
        else
            EXPECT_EQ(meeting->name().value_or(QString()).toStdString(), title.toStdString())
                << "the meeting has a title";
        EXPECT_TRUE(meeting->meetingNotesGeneratedAt().has_value()) << "the meeting has notes";
        EXPECT_FALSE(meeting->processedText().value_or(QString()).trimmed().isEmpty());
        // Two speakers, each shown by a name: one the model gave, or the label the speaker step left.
        EXPECT_GE(speakers.size(), 2) << speakers.join(QStringLiteral(", ")).toStdString();
        // Nobody in the meeting says a name: each speaker keeps the label it was given, or carries a name the
        // meeting's words hold, never one the model made up.
        static const QRegularExpression numbered(QStringLiteral("^Speaker \\d+$"));
        for (const QString& speaker : speakers) {
            EXPECT_TRUE(speaker == QStringLiteral("Me") || numbered.match(speaker).hasMatch()
                || meeting->text().contains(speaker, Qt::CaseInsensitive))
                << speaker.toStdString();
        }
        EXPECT_TRUE(client.matching("panel", "AI Post-Processing Failed").isEmpty());
        EXPECT_TRUE(client.matching("panel", "No Language Model Set Up").isEmpty());
    }
    // The meeting's chat, in a window of the application's own: a question about the meeting is answered on the
    // device from the transcript's numbered parts, and what is shown and stored is never the transcript again (an
    // answer that copies it is set aside, and then the failure says so).
    {
        SCOPED_TRACE("chat");
        ASSERT_TRUE(recordedMeeting);
        const qsizetype before = f.languageModel.generations().size();
        QQmlComponent component(&f.app->engine());
        component.setData(
            "import QtQuick\nimport QtQuick.Window\nimport OrvixUI\nimport Orvix\nimport Orvix.Assistant\n"
            "Window { width: 900; height: 700; visible: true; color: Theme.windowBackground\n"
            "TranscriptChatTab { anchors.fill: parent; transcriptId: '"
                + recordedMeeting->id().toString(QUuid::WithoutBraces).toLatin1() + "' } }",
            QUrl(QStringLiteral("qrc:/on-device-chat-test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QQuickWindow> chatWindow(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(chatWindow && waitUntil([&] { return chatWindow->isExposed(); }));
        chatWindow->requestActivate();
        // A client of its own, which reads the window shown since the first one was made.
        test::AtSpiTestClient chatClient(QCoreApplication::applicationPid());
        ASSERT_TRUE(chatClient.click(QStringLiteral("text"), QStringLiteral("Ask about this transcript")))
            << chatClient.tree().toStdString();
        // Keys go to the window the X server has focused: typing before the window is active and its field holds
        // the focus lost the question's first letter.
        ASSERT_TRUE(waitUntil([&] {
            const QQuickItem* focused = chatWindow->activeFocusItem();
            return chatWindow->isActive() && focused
                && (focused->inherits("QQuickTextEdit") || focused->inherits("QQuickTextInput"));
        })) << chatClient.tree().toStdString();
        const QString question = QStringLiteral("when does the new office open");
        for (const QChar c : question)
            ASSERT_TRUE(onDeviceTap(c == u' ' ? "space" : QByteArray(1, char(c.toLatin1())).constData()));
        ASSERT_TRUE(onDeviceTap("Return"));
        std::shared_ptr<ConversationSession> session;
        ASSERT_TRUE(waitUntil(
            [&] {
                session = ConversationSessionPersistenceService::fetchSession(recordedMeeting->id(),
                    ConversationSessionKind::transcriptAssistant, f.app->modelContainer().mainContext());
                return session && session->sortedMessages().size() == 2;
            },
            test::recognitionHangGuard))
            << chatClient.tree().toStdString();
        const auto answer = session->sortedMessages()[1];
        std::printf("chat \"%s\": %s\n", qPrintable(question), qPrintable(answer->content()));
        EXPECT_EQ(session->sortedMessages()[0]->content(), question);
        // One asking, or two when the first answer was set aside; each read the numbered parts and the question.
        const qsizetype asked = f.languageModel.generations().size() - before;
        EXPECT_TRUE(asked == 1 || asked == 2) << asked;
        EXPECT_TRUE(modelRead(f.languageModel, QStringLiteral("Transcript parts:\n\n[1] "), before));
        EXPECT_TRUE(modelRead(f.languageModel, QStringLiteral("Question: ") + question, before));
        // Neither the transcript nor its notes (the small model's may be the transcript again) may come back.
        const QString text = recordedMeeting->text();
        const QString read = text + QStringLiteral("\n\n") + recordedMeeting->processedText().value_or(QString());
        if (answer->errorMessage()) {
            EXPECT_EQ(asked, 2);
            EXPECT_TRUE(answer->content().contains(ondevicechat::couldNotAnswerText()))
                << answer->content().toStdString();
        } else {
            EXPECT_FALSE(
                ondevicechat::refusalReason(answer->content(), read, ondevicechat::transcriptParts(text), question))
                << "the answer is no copy of the transcript";
            EXPECT_FALSE(answer->content().trimmed().isEmpty());
        }
        EXPECT_NE(answer->content().simplified(), text.simplified());
    }
}

// By hand (scripts/tests-not-run.txt): the reported run of the default language model through the whole
// application in the real window, with SmolLM3 3B's files from the folder ORVIX_DEFAULT_LANGUAGE_MODEL_FOLDER names
// (a release build: the model is far too slow under the sanitizers). It prints what each step wrote, and checks
// what the application promises whatever the model writes: a question dictated into a field holding an email is
// written down, never answered, and the email is not pasted again; the Email Formatting tool's result is an email;
// a meeting's title is at most ten words and its speakers carry only names its transcript holds.
TEST(OnDeviceDefaultModelDesktopTest, AQuestionTheEmailFormattingToolAndAMeetingWithTheDefaultModel)
{
    const QString folder = qEnvironmentVariable("ORVIX_DEFAULT_LANGUAGE_MODEL_FOLDER");
    if (!inLoopbackOnlyDesktop() || folder.isEmpty())
        GTEST_SKIP() << "by hand, in the loopback-only desktop, with ORVIX_DEFAULT_LANGUAGE_MODEL_FOLDER set";
    ASSERT_TRUE(onlyLoopbackReachable());
    test::enableAssistiveAccess();
    OnDeviceLanguageModelFixture f;
    ASSERT_TRUE(f.windowManager.start(qEnvironmentVariable("DISPLAY"))) << f.windowManager.failure.toStdString();
    ASSERT_TRUE(f.globalInput.isAvailable()) << "XInput2 is missing";
    ASSERT_NO_FATAL_FAILURE(
        f.prepareSpeech(QStringLiteral("what time does the design review start on thursday"), true));
    const QString question = f.speech;
    test::TempDir voices;
    const QString mine = test::spokenRecording(voices,
        QStringLiteral("good morning everyone, I'm Dana. today we decide the launch date of the mobile app. I think we "
                       "should launch on the fourteenth of march and keep the budget at forty thousand dollars."));
    test::TempDir otherFolder;
    const QString theirs = test::spokenRecording(otherFolder,
        QStringLiteral("thanks Dana, the fourteenth works for us. I will ask Priya to finish the store listing by "
                       "friday, and we review the screenshots on monday."),
        QStringLiteral("en-gb"));
    ASSERT_FALSE(mine.isEmpty());
    ASSERT_FALSE(theirs.isEmpty());
    ASSERT_TRUE(f.installModelFrom(folder, LocalLanguageModelId::smolLM3_3B));
    // Nothing chosen: the default of a computer with the memory for it.
    ASSERT_EQ(f.languageModels.chosenModel(), LocalLanguageModelId::smolLM3_3B);
    f.startApp();
    const auto appGoesFirst = qScopeGuard([&] { f.app.reset(); });
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    f.chooseEmailOnTheDevice();
    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(field.startWithoutHandlingEvents(QStringLiteral("text-edit")));
    ASSERT_TRUE(pasteGoesToTheField(f.accessibility, field));

    {
        SCOPED_TRACE("a question into a field holding an email");
        const QString email = QStringLiteral(
            "Hi Sam,\n\nThe signed contract is attached. Let me know if anything is missing.\n\nBest regards,\nAlex\n");
        ASSERT_TRUE(f.putInTheField(field, email));
        const qsizetype before = f.languageModel.generations().size();
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(question);
        ASSERT_TRUE(transcript);
        ASSERT_TRUE(field.waitForLineThat([&](const QByteArray& line) {
            return line.startsWith("text ") && QString::fromUtf8(line.mid(5)) != asReported(email);
        }));
        const QString pasted = field.text.mid(asReported(email).size());
        std::printf("heard: \"%s\"\nrewrite: \"%s\"\nset aside: %s\npasted after the email: \"%s\"\n",
            qPrintable(transcript->text()), qPrintable(transcript->processedText().value_or(QString())),
            qPrintable(transcript->processingErrorMessage().value_or(QStringLiteral("no"))), qPrintable(pasted));
        const QList<LlamaOnDeviceLanguageModel::GenerationRecord> records = f.languageModel.generations();
        for (qsizetype i = before; i < records.size(); ++i) {
            std::printf("generation of %d tokens after:\n", records[i].tokens);
            for (const LlamaChatTurn& turn : records[i].conversation)
                std::printf("[%s] %s\n", qPrintable(turn.role), qPrintable(turn.content));
        }
        EXPECT_FALSE(pasted.contains(QStringLiteral("contract"), Qt::CaseInsensitive)) << "the email pasted again";
        EXPECT_TRUE(pasted.contains(QStringLiteral("thursday"), Qt::CaseInsensitive)) << pasted.toStdString();
        EXPECT_FALSE(pasted.contains(QStringLiteral(" is at "), Qt::CaseInsensitive)) << "answered";
    }

    {
        SCOPED_TRACE("the Email Formatting tool");
        const QString note = QStringLiteral("hey tom can you send me the slides from yesterday i need them for the "
                                            "client call tomorrow morning thanks");
        ASSERT_TRUE(f.putInTheField(field, note));
        ASSERT_TRUE(x11SetKeyDown("Control_L", true) && onDeviceTap("a") && x11SetKeyDown("Control_L", false));
        ASSERT_TRUE(pressWritingToolsShortcut());
        WritingToolMenuController& tools = *f.app->writingTools();
        ASSERT_TRUE(waitUntil([&] { return tools.isMenuPresented(); }));
        ASSERT_TRUE(client.click("list item", QStringLiteral("Email Formatting"))) << client.tree().toStdString();
        ASSERT_TRUE(waitUntil(
            [&] { return tools.stage() == "result" || tools.stage() == "error"; }, test::recognitionHangGuard))
            << tools.stage().toStdString();
        const QString email = tools.outputText();
        std::printf("Email Formatting (%s):\n%s\n", qPrintable(tools.stage()), qPrintable(email));
        ASSERT_EQ(tools.stage(), "result");
        EXPECT_TRUE(email.contains(QStringLiteral("Tom"))) << "greets Tom";
        for (const char* word : {"slides", "yesterday", "client", "tomorrow"})
            EXPECT_TRUE(email.contains(QLatin1String(word), Qt::CaseInsensitive)) << word;
        EXPECT_GE(email.count(QLatin1Char('\n')), 2) << "laid out as an email";
        ASSERT_TRUE(client.act("push button", "Replace")) << client.tree().toStdString();
        EXPECT_TRUE(field.waitForText(asReported(email.trimmed())));
    }

    {
        SCOPED_TRACE("a meeting");
        f.meetingModeOnTheDevice();
        f.app->coordinator().showMainWindow(MainWindowShowSource::dock);
        ASSERT_TRUE(waitUntil([&] { return f.app->appState()->isMainWindowVisible(); }));
        auto* window = qobject_cast<QQuickWindow*>(f.app->coordinator().resolveMainWindow());
        ASSERT_TRUE(window && waitUntil([&] { return window->isExposed(); }));
        window->requestActivate();
        ASSERT_TRUE(f.recordMeetingFromTheMeetingsScreen(
            client, [&] { return f.speak(mine) && f.pulse.play(theirs, QStringLiteral("speakers")) == 0; }));
        const std::shared_ptr<Transcript> meeting = f.orchestrator().currentTranscription();
        ASSERT_TRUE(meeting);
        ASSERT_TRUE(
            waitUntil([&] { return meeting->meetingNotesGeneratedAt().has_value(); }, test::recognitionHangGuard));
        QStringList speakers;
        for (const std::shared_ptr<Speaker>& speaker : meeting->speakers())
            speakers.append(speaker->displayName());
        const QString title = meeting->name().value_or(QString());
        std::printf("transcript:\n%s\ntitle \"%s\", speakers %s, notes:\n%s\n", qPrintable(meeting->text()),
            qPrintable(title), qPrintable(speakers.join(QStringLiteral(", "))),
            qPrintable(meeting->processedText().value_or(QString())));
        EXPECT_FALSE(title.trimmed().isEmpty());
        EXPECT_LE(title.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), OnDeviceLanguageModelService::titleWords)
            << title.toStdString();
        static const QRegularExpression numbered(QStringLiteral("^Speaker \\d+$"));
        for (const QString& speaker : speakers) {
            EXPECT_TRUE(speaker == QStringLiteral("Me") || numbered.match(speaker).hasMatch()
                || meeting->text().contains(speaker, Qt::CaseInsensitive))
                << speaker.toStdString();
        }
        EXPECT_FALSE(meeting->processedText().value_or(QString()).contains(meeting->text().left(80)))
            << "the notes repeat the transcript";
    }
}
