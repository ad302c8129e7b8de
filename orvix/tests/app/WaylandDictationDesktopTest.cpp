// A dictation on Wayland as a user of sway has it: Right Ctrl held, the compositor's own binding (the lines the
// application gives for sway) runs the executable again with the start and stop links, which the running
// instance receives; the text arrives in a native Wayland field through the compositor's clipboard and the
// application's virtual keyboard, and the user's clipboard is given back. The same after the user typed into the
// live preview on the overlay layer and clicked back into the field: the keys, and the paste, go to the field again.
// Two dictations in a row into the native window are joined with a space, the compositor's activated window being
// the paste target. A compositor that goes away is told, and the next dictation's text waits in the paste panel.
// Runs in a Wayland session of its own (the test "WaylandDictationDesktopTest.InAPrivateWaylandSession").
#include "PrivateWaylandCompositor.h"
#include "SingleInstanceGuard.h"
#include "VisibleQuickItems.h"
#include "WaylandActiveApplicationMonitor.h"
#include "WaylandConnection.h"
#include "WaylandKeySynthesizer.h"
#include "WaylandLayerSurfaces.h"
#include "WaylandPasteboard.h"
#include "WaylandPendingRead.h"
#include "X11ScreenProvider.h"
#include "app/DictationEndToEndFixture.h"
#include "app/WatchingClipboardManager.h"
#include "app/WaylandTestDevices.h"
#include "app/WaylandTestPictures.h"
#include "dictation/DelayScheduler.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/KeyboardSimulatorService.h"
#include "notifications/ConfettiWindowManager.h"
#include "notifications/PanelNotificationManager.h"
#include "onboarding/OnboardingDemoStep.h"
#include "onboarding/OnboardingFlow.h"
#include "panels/LayerSurfacePresenter.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shortcuts/CompositorShortcutBindings.h"
#include "transcripts/Transcript.h"
#include "windows/MainWindowCoordinator.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::CompositorKeyboard;
using orvix::test::EndToEndFixture;
using orvix::test::waitUntil;

namespace {

bool inPrivateWaylandDictationSession()
{
    return qEnvironmentVariableIsSet("ORVIX_DICTATION_DESKTOP")
        && qEnvironmentVariable("ORVIX_IN_WAYLAND_SESSION") == "1";
}

constexpr unsigned evdevRightControl = 97;

QString wlPaste()
{
    QProcess tool;
    tool.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    tool.closeWriteChannel();
    if (!waitUntil([&] { return tool.state() == QProcess::NotRunning; }))
        tool.kill();
    tool.waitForFinished();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// A dictation's way into a native Wayland field: the compositor's clipboard and virtual keyboard, given to the
// fixture, the spoken words, and the user's OpenAI answering with them.
struct WaylandDictationPaths {
    EndToEndFixture& f;
    WaylandConnection connection;
    WaylandPasteboard clipboard{connection};
    WaylandKeySynthesizer keys{connection, &f.keys};
    QString dictation;
    const char* failure = "";

    // On the session's compositor, or on the one of that display.
    explicit WaylandDictationPaths(EndToEndFixture& fixture, const QString& display = {})
        : f(fixture)
        , connection(display)
    {
    }
    bool prepare()
    {
        if (!f.pulse.ready())
            return fail("the sound server did not start");
        if (!clipboard.isAvailable())
            return fail("the compositor offers no data control");
        if (!keys.isAvailable())
            return fail("the compositor offers no virtual keyboard");
        f.clipboard = &clipboard;
        f.pasteKeys = &keys;
        dictation = test::spokenRecording(f.dir, QStringLiteral("please send the report by friday"));
        if (dictation.isEmpty())
            return fail("the words could not be spoken");
        f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
            return test::LoopbackHttpServer::Response{200, R"({"text": "please send the report"})"};
        });
        return true;
    }
    bool fail(const char* why)
    {
        failure = why;
        return false;
    }
};

// The application's running instance, which the executable's later launches reach, and sway's binding of Right Ctrl
// to them, as the application words it for the user.
struct WaylandDictationBinding {
    SingleInstanceGuard instance;
    QString failure;
    bool bind(OrvixApp& app)
    {
        if (!instance.tryBecomePrimary()) {
            failure = instance.failure();
            return false;
        }
        QObject::connect(&instance, &SingleInstanceGuard::argumentsReceived, &app,
            [&app](const QStringList& arguments) { app.handleArguments(arguments); });
        const QString executable
            = QDir(qEnvironmentVariable("ORVIX_BINARY_DIR")).filePath(QStringLiteral("orvix/orvix"));
        const QByteArray binding = CompositorShortcutBindings::sway(executable).toUtf8();
        QFile config(qEnvironmentVariable("ORVIX_SWAY_CONFIG"));
        if (!config.open(QIODevice::ReadWrite)) {
            failure = QStringLiteral("the compositor's configuration cannot be written");
            return false;
        }
        // Each test of the session binds the key; once is enough.
        if (!config.readAll().contains(binding)) {
            config.seek(config.size());
            config.write("\n" + binding + "\n");
        }
        config.close();
        if (QProcess::execute(QStringLiteral("swaymsg"), {QStringLiteral("reload")}) != 0) {
            failure = QStringLiteral("the compositor did not take its configuration again");
            return false;
        }
        return true;
    }
};

// The fixture's field as a native Wayland window with the keyboard, and the user's keyboard beside it.
bool startNativeFieldAndKeyboard(EndToEndFixture& f, CompositorKeyboard& keyboard)
{
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    f.target.process.setProcessEnvironment(native);
    return f.target.start() && keyboard.start();
}

// The synthesizer's keys, and after the paste key the target's read at once: a reader of the test's asks for the
// clipboard's text before this process handles another event, as a quick native window does.
class KeysThenTheTargetsRead final : public KeySynthesizer {
public:
    explicit KeysThenTheTargetsRead(KeySynthesizer& keys) : m_keys(keys) { }
    test::WaylandPendingRead read;
    bool asked = false;

    bool isAvailable() override { return m_keys.isAvailable(); }
    bool modifiersHeld() override { return m_keys.modifiersHeld(); }
    bool send(Combination combination) override
    {
        const bool sent = m_keys.send(combination);
        if (combination == Combination::paste)
            asked = read.ask();
        return sent;
    }

private:
    KeySynthesizer& m_keys;
};

// A dictation by Right Ctrl held on the user's keyboard, through sway's binding.
std::shared_ptr<Transcript> dictateByRightControl(
    EndToEndFixture& f, const QString& dictation, CompositorKeyboard& keyboard)
{
    return f.dictate(
        dictation, [&] { return keyboard.key(evdevRightControl, true); },
        [&] { return keyboard.key(evdevRightControl, false); });
}

// The application as the executable runs it on sway, started: its main window an X client of XWayland's, its panels
// on the compositor's overlay layer, and the window in front followed as the compositor names it.
struct WaylandDesktopApplication {
    EndToEndFixture& f;
    WaylandConnection& connection;
    WaylandLayerSurfaces layers;
    ForeignToplevelFocus toplevels{
        true, [this] { return connection.activatedApplicationId(); }, [this] { return connection.activatedWindow(); }};
    WaylandActiveApplicationMonitor applications{f.windowMonitor, f.installedApplications, toplevels};
    // A first run shows the onboarding in the main window.
    bool completesOnboarding = true;
    QString failure;

    WaylandDesktopApplication(EndToEndFixture& fixture, WaylandConnection& waylandConnection)
        : f(fixture)
        , connection(waylandConnection)
    {
        QObject::connect(
            &connection, &WaylandConnection::activationChanged, &toplevels, &ForeignToplevelFocus::activationChanged);
    }
    // The application goes before the monitor it was given.
    ~WaylandDesktopApplication()
    {
        if (f.app)
            f.app->transcription().postProcessingModel.install(nullptr);
        f.app.reset();
    }
    bool start()
    {
        if (!layers.isAvailable())
            return fail("the compositor offers no layer shell");
        if (!connection.offersForeignToplevels())
            return fail("the compositor names no window in front");
        Platform platform = f.desktopPlatform();
        platform.applications = applications;
        platform.screens = std::make_shared<X11ScreenProvider>();
        platform.layerSurfaces = layers;
        f.app = std::make_unique<OrvixApp>(platform, f.providerConfiguration());
        f.app->permissions()->checkAllPermissions();
        f.app->transcription().postProcessingModel.install(&f.processor);
        f.app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, completesOnboarding);
        f.app->start();
        f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
        f.choosePolishedMode();
        if (!waitUntil([] { return !test::swayXWindowFrame(QStringLiteral("Orvix")).isEmpty(); }))
            return fail("sway shows no main window");
        return true;
    }
    bool fail(const char* why)
    {
        failure = QString::fromLatin1(why);
        return false;
    }
};

// The dictation's paths, the application started as on sway and sway's binding of Right Ctrl to it.
struct SwayDictationDesktop {
    EndToEndFixture f;
    WaylandDictationPaths paths{f};
    WaylandDesktopApplication desktop{f, paths.connection};
    WaylandDictationBinding binding;
    QString failure;

    bool start()
    {
        if (!paths.prepare())
            failure = QString::fromLatin1(paths.failure);
        else if (!desktop.start())
            failure = desktop.failure;
        else if (!binding.bind(*f.app))
            failure = binding.failure;
        return failure.isEmpty();
    }
};

} // namespace

// The desktop's binding runs the executable with the start and stop links, which the running instance receives: its
// main window, tiled beside the user's native window, stays in sway's tree through the dictation and after it, as on
// X11. (Each link hid the main window, which sway then took out of its tree until the executable was run again
// without a link.)
TEST(WaylandDictationDesktopTest, ADictationByTheBindingLeavesTheMainWindowInTheCompositorsTree)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    SwayDictationDesktop sway;
    ASSERT_TRUE(sway.start()) << sway.failure.toStdString();
    EndToEndFixture& f = sway.f;
    WaylandDictationPaths& paths = sway.paths;
    CompositorKeyboard keyboard;
    ASSERT_TRUE(test::startNativeFieldWithTheKeyboard(keyboard, f.target).isEmpty());
    const QString mainWindow = QStringLiteral("Orvix");
    ASSERT_FALSE(test::swayXWindowFrame(mainWindow).isEmpty()) << "the main window is not tiled beside the field";

    QRect whileRecording;
    const std::shared_ptr<Transcript> transcript = f.dictate(
        paths.dictation, [&] { return keyboard.key(evdevRightControl, true); },
        [&] {
            whileRecording = test::swayXWindowFrame(mainWindow);
            return keyboard.key(evdevRightControl, false);
        });
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(f.target.waitForText("fixturePlease send the report.")) << f.target.text.toStdString();
    EXPECT_FALSE(whileRecording.isEmpty()) << "the start link took the main window from sway's tree";
    EXPECT_FALSE(test::swayXWindowFrame(mainWindow).isEmpty())
        << "the main window did not come back after the dictation";
    EXPECT_TRUE(f.app->appState()->isMainWindowVisible());
}

// After start-up the user dictates into an X client's field, then into a native window: the first paste there is
// seen fetched, no panel offers its text, and the next dictation is joined to it with a space. (While an X client
// had the keyboard the compositor handed each of our selections to X, and the application's own X clipboard, which
// it does not use on Wayland, read them at once: that read was taken for a clipboard manager's, so the native
// window's read of the next paste passed for the manager's owed one, the paste was reported failed, and the next
// dictation was glued to it without a space.)
TEST(WaylandDictationDesktopTest,
    TheFirstDictationIntoANativeFieldAfterAnXClientsIsSeenFetchedAndTheNextJoinedWithASpace)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    SwayDictationDesktop sway;
    ASSERT_TRUE(sway.start()) << sway.failure.toStdString();
    EndToEndFixture& f = sway.f;
    WaylandDictationPaths& paths = sway.paths;
    WaylandPasteboard& clipboard = paths.clipboard;
    // The user's clipboard, copied in another application once.
    f.clipboardCopiedElsewhere = true;
    ASSERT_EQ(QProcess::execute(QStringLiteral("wl-copy"), {QStringLiteral("the user's clipboard")}), 0);
    const auto givenBack = [&] { return waitUntil([&] { return clipboard.plainText() == "the user's clipboard"; }); };
    ASSERT_TRUE(givenBack());
    const auto noPanel = [&] { return !f.app->appState()->transcriptionPasteFallback().has_value(); };

    // An X client's field has the keyboard.
    CompositorKeyboard keyboard;
    ASSERT_TRUE(keyboard.start());
    test::TextFieldFixtureProcess xField;
    ASSERT_TRUE(xField.start());
    ASSERT_TRUE(waitUntil([&] { return test::swayFocusedProcess() == xField.process.processId(); }))
        << "sway did not focus the X client's window";
    ASSERT_TRUE(dictateByRightControl(f, paths.dictation, keyboard));
    // Joined to the field's text as its accessible text says (with a space where it is read in time).
    EXPECT_TRUE(xField.waitForTextEndingWith(QStringLiteral("lease send the report."))) << xField.text.toStdString();
    EXPECT_TRUE(clipboard.lastWriteFetched()) << "the X client's read was not taken for the paste's";
    ASSERT_TRUE(givenBack());

    // Then a native window's.
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    f.target.process.setProcessEnvironment(native);
    ASSERT_TRUE(f.target.start());
    ASSERT_TRUE(waitUntil([] { return test::swayFocusedApplication() == QLatin1String("orvix_platformTests"); }));
    ASSERT_TRUE(dictateByRightControl(f, paths.dictation, keyboard));
    ASSERT_TRUE(f.target.waitForText("fixturePlease send the report.")) << f.target.text.toStdString();
    EXPECT_TRUE(clipboard.lastWriteFetched()) << "the native window's read was not taken for the paste's";
    EXPECT_TRUE(noPanel()) << "the paste panel offers text that arrived";
    ASSERT_TRUE(givenBack());
    ASSERT_TRUE(dictateByRightControl(f, paths.dictation, keyboard));
    EXPECT_TRUE(f.target.waitForText("fixturePlease send the report. Please send the report."))
        << f.target.text.toStdString();
    EXPECT_TRUE(noPanel());
}

TEST(WaylandDictationDesktopTest, RightControlHeldThroughTheCompositorsBindingDictatesIntoANativeWaylandField)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    EndToEndFixture f;
    WaylandDictationPaths paths(f);
    ASSERT_TRUE(paths.prepare()) << paths.failure;
    WaylandPasteboard& clipboard = paths.clipboard;
    const QString& dictation = paths.dictation;
    f.makeApp();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    f.choosePolishedMode();

    WaylandDictationBinding binding;
    ASSERT_TRUE(binding.bind(*f.app)) << binding.failure.toStdString();

    // A native Wayland field has the keyboard.
    CompositorKeyboard keyboard;
    ASSERT_TRUE(startNativeFieldAndKeyboard(f, keyboard));

    const std::shared_ptr<Transcript> transcript = dictateByRightControl(f, dictation, keyboard);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->finalText(), "Please send the report.");
    EXPECT_TRUE(f.target.waitForText("fixturePlease send the report.")) << f.target.text.toStdString();
    EXPECT_TRUE(waitUntil([&] { return clipboard.lastWriteFetched(); })) << "the field read the dictation's text";
    ASSERT_TRUE(waitUntil([&] { return clipboard.plainText() == "the user's clipboard"; }))
        << "the clipboard is given back once the field has read it";
    EXPECT_EQ(wlPaste(), "the user's clipboard") << "another client pastes the user's clipboard again";
    f.expectSaved(transcript);
}

// A target that reads the moment the paste key reaches it has fetched the text: its read is no clipboard manager's,
// which read before the key. (The pasteboard's mark of the key went after the key: a read as quick came before it
// and passed for a manager's, the paste was reported failed and its panel shown, which then took the keyboard from
// the window, so that the next dictation's paste went to the panel.)
TEST(WaylandDictationDesktopTest, ATargetReadingTheMomentThePasteKeyReachesItHasFetchedTheText)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    WaylandConnection connection;
    WaylandPasteboard pasteboard(connection);
    ASSERT_TRUE(pasteboard.isAvailable());
    WaylandKeySynthesizer waylandKeys(connection);
    KeysThenTheTargetsRead keys(waylandKeys);
    ASSERT_TRUE(keys.isAvailable()) << "the compositor lends no virtual keyboard";
    // Its polls on Qt's timers; the restore it schedules goes with it.
    TimerDelayScheduler scheduler;
    KeyboardSimulatorService service{pasteboard, keys, nullptr, scheduler};
    ASSERT_TRUE(pasteboard.writeItems({Pasteboard::Item{{{"text/plain", "the user's clipboard"}}}}));

    ASSERT_TRUE(test::await(service.pasteText(QStringLiteral("Dictated words"), ClipboardPreservation::full())));
    ASSERT_TRUE(keys.asked) << "the target found nothing to read";
    EXPECT_EQ(keys.read.answer(), QByteArray("Dictated words"));
    EXPECT_TRUE(test::await(service.waitUntilPasteFetched(KeyboardSimulatorService::fetchLimit)))
        << "the target's read was taken for a clipboard manager's";
}

// Two dictations in a row into one native window are joined with a space, as into an X window: the compositor's
// activated window is the paste target, where XWayland knows no window at all.
TEST(WaylandDictationDesktopTest, TwoDictationsInARowIntoANativeWindowAreJoinedWithASpace)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    EndToEndFixture f;
    WaylandDictationPaths paths(f);
    ASSERT_TRUE(paths.prepare()) << paths.failure;
    // The window in front as the executable follows it on sway.
    ASSERT_TRUE(paths.connection.offersForeignToplevels());
    ForeignToplevelFocus toplevels(
        true, [&] { return paths.connection.activatedApplicationId(); },
        [&] { return paths.connection.activatedWindow(); });
    QObject::connect(
        &paths.connection, &WaylandConnection::activationChanged, &toplevels, &ForeignToplevelFocus::activationChanged);
    WaylandActiveApplicationMonitor applications(f.windowMonitor, f.installedApplications, toplevels);
    Platform platform = f.desktopPlatform();
    platform.applications = applications;
    f.app = std::make_unique<OrvixApp>(platform, f.providerConfiguration());
    // The application goes before the monitor it was given.
    const auto applicationFirst = qScopeGuard([&] {
        f.app->transcription().postProcessingModel.install(nullptr);
        f.app.reset();
    });
    f.app->permissions()->checkAllPermissions();
    f.app->transcription().postProcessingModel.install(&f.processor);
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    f.choosePolishedMode();
    WaylandDictationBinding binding;
    ASSERT_TRUE(binding.bind(*f.app)) << binding.failure.toStdString();

    // A native Wayland field has the keyboard.
    CompositorKeyboard keyboard;
    ASSERT_TRUE(startNativeFieldAndKeyboard(f, keyboard));
    ASSERT_TRUE(dictateByRightControl(f, paths.dictation, keyboard));
    ASSERT_TRUE(f.target.waitForText("fixturePlease send the report.")) << f.target.text.toStdString();
    ASSERT_TRUE(waitUntil([&] { return paths.clipboard.plainText() == "the user's clipboard"; }));
    ASSERT_TRUE(dictateByRightControl(f, paths.dictation, keyboard));
    EXPECT_TRUE(f.target.waitForText("fixturePlease send the report. Please send the report."))
        << f.target.text.toStdString();
}

// The onboarding's demo field is a field of the application's own, in its main window, an X client of XWayland's: a
// dictation by the binding lands there, and so does the user's own Ctrl+V of the clipboard given back, typed while
// the confetti celebrates. (Qt reads the X clipboard, which sway hands over from the application's own data-control
// source, by waiting on the main thread, where that source answered: each read ran out after five seconds with
// nothing, the field stayed empty, and the source's late answer still passed for the field's fetch, so the paste was
// reported done. And sway gave the keyboard to the confetti's window, which takes no keys, until it went.)
TEST(WaylandDictationDesktopTest, ADictationAndTheUsersCtrlVIntoTheOnboardingsDemoFieldLandThere)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    SwayDictationDesktop sway;
    sway.desktop.completesOnboarding = false;
    ASSERT_TRUE(sway.start()) << sway.failure.toStdString();
    EndToEndFixture& f = sway.f;
    OnboardingFlow& flow = *f.app->onboarding();
    flow.next();
    flow.next();
    ASSERT_EQ(flow.currentStep(), OnboardingStep::demo);
    auto* window = qobject_cast<QQuickWindow*>(f.app->coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        field = test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("demoField"));
        return field && field->hasActiveFocus();
    })) << "the demo field never took the focus";
    CompositorKeyboard keyboard;
    ASSERT_TRUE(keyboard.start());
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); })) << "sway did not give the main window the keyboard";
    const auto fieldText = [&] { return field->property("text").toString(); };

    // The onboarding's own mode, on the device: its words as the recogniser heard them.
    const std::shared_ptr<Transcript> transcript = dictateByRightControl(f, sway.paths.dictation, keyboard);
    ASSERT_TRUE(transcript);
    const QString words = transcript->finalText().trimmed();
    ASSERT_FALSE(words.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return fieldText().contains(words, Qt::CaseInsensitive); }))
        << "the demo field holds \"" << fieldText().toStdString() << "\", not \"" << words.toStdString() << "\"";
    EXPECT_FALSE(f.app->appState()->transcriptionPasteFallback()) << "the paste panel offers the dictation";
    ASSERT_TRUE(waitUntil([&] { return sway.paths.clipboard.plainText() == "the user's clipboard"; }))
        << "the clipboard was not given back";

    // The user's own paste of the clipboard the dictation gave back, while the confetti celebrates the first words
    // over the window (it took the keyboard from the field until it went).
    ASSERT_TRUE(waitUntil([&] {
        QWindow* confetti = f.app->confetti().panel();
        return confetti && confetti->isExposed();
    })) << "no confetti celebrated the first words";
    constexpr unsigned evdevLeftControl = 29;
    constexpr unsigned evdevV = 47;
    const QString before = fieldText();
    ASSERT_TRUE(keyboard.key(evdevLeftControl, true) && keyboard.tap(evdevV) && keyboard.key(evdevLeftControl, false));
    EXPECT_TRUE(waitUntil([&] { return fieldText() == before + QStringLiteral("the user's clipboard"); }))
        << "Ctrl+V left the demo field holding \"" << fieldText().toStdString() << "\"";
}

TEST(WaylandDictationDesktopTest, AClickInTheNativeFieldAfterTypingInThePreviewGivesItTheKeysAndTheDictation)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    EndToEndFixture f;
    WaylandDictationPaths paths(f);
    ASSERT_TRUE(paths.prepare()) << paths.failure;
    WaylandPasteboard& clipboard = paths.clipboard;
    const QString& dictation = paths.dictation;
    WaylandLayerSurfaces layers;
    ASSERT_TRUE(layers.isAvailable()) << "the compositor offers no layer shell";
    // The application as it runs on sway: its panels on the overlay layer.
    Platform platform = f.desktopPlatform();
    platform.screens = std::make_shared<X11ScreenProvider>();
    platform.layerSurfaces = layers;
    f.app = std::make_unique<OrvixApp>(platform, f.providerConfiguration());
    f.app->permissions()->checkAllPermissions();
    f.app->transcription().postProcessingModel.install(&f.processor);
    f.app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    f.app->appState()->beginMainWindowActivationSuppression(false);
    f.app->start();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    f.choosePolishedMode();
    WaylandDictationBinding binding;
    ASSERT_TRUE(binding.bind(*f.app)) << binding.failure.toStdString();

    // A native Wayland field has the keyboard.
    CompositorKeyboard keyboard;
    ASSERT_TRUE(test::startNativeFieldWithTheKeyboard(keyboard, f.target).isEmpty());
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    test::CompositorPointer pointer(screen->geometry().size());
    ASSERT_TRUE(pointer.isReady() && pointer.moveTo(QPoint(5, 5))) << "the compositor offers no virtual pointer";

    // The live preview on the layer, its chat shown.
    DictationPreviewWindowManager& preview = *f.app->previewDisplay();
    ASSERT_FALSE(preview.hasHostedWindowActions()) << "the session has a tray host: the preview is a hosted window";
    preview.beginSession(true);
    preview.showWindow();
    LayerSurfacePresenter* surface = preview.layerSurface();
    ASSERT_NE(surface, nullptr) << "the preview is a window, not a layer surface";
    preview.setProperty("selectedTab", QStringLiteral("aiChat"));
    QQuickItem* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chat = test::quickItemNamed(surface->stage()->contentItem(), QStringLiteral("chatComposerField"));
        return chat && chat->isVisible() && chat->isEnabled() && surface->isCurrent();
    })) << "the preview shows no chat field";
    ASSERT_TRUE(layers.roundTrip());

    // Clicked, the chat field takes what the user types.
    constexpr unsigned evdevA = 30;
    ASSERT_TRUE(pointer.click(chat->mapToGlobal(chat->boundingRect().center()).toPoint()));
    ASSERT_TRUE(waitUntil([&] { return surface->hasKeyboard(); })) << "the click gave the preview no keyboard";
    ASSERT_TRUE(keyboard.tap(evdevA));
    ASSERT_TRUE(waitUntil([&] { return chat->property("text").toString() == QLatin1String("a"); }))
        << "the chat field took no key: " << chat->property("text").toString().toStdString();

    // A click in the native field, where none of the application's surfaces lies, gives it the keys back, as a
    // window manager moves the focus on X11; they stay there while the preview draws again.
    const QRect field = test::swayWindowFrame(QStringLiteral("orvix_platformTests"));
    ASSERT_FALSE(field.isEmpty()) << "sway shows no window of the field";
    const QRect previewFrame = preview.window()->geometry();
    const QPoint inField = field.topLeft() + QPoint(field.width() / 4, field.height() / 4);
    ASSERT_FALSE(previewFrame.contains(inField)) << "the preview covers the field's point";
    ASSERT_TRUE(pointer.click(inField));
    EXPECT_TRUE(waitUntil([&] { return !surface->hasKeyboard(); })) << "the preview kept the keyboard";
    preview.setProperty("selectedTab", QStringLiteral("transcript"));
    ASSERT_TRUE(waitUntil([&] { return surface->isCurrent(); }) && layers.roundTrip());
    ASSERT_TRUE(keyboard.tap(evdevA));
    EXPECT_TRUE(f.target.waitForText(QStringLiteral("fixturea"))) << f.target.text.toStdString();
    EXPECT_EQ(chat->property("text").toString(), QLatin1String("a")) << "the preview took the key typed in the field";
    EXPECT_FALSE(surface->hasKeyboard());

    // A dictation by the shortcut lands in the field, and the user's clipboard is given back.
    const std::shared_ptr<Transcript> transcript = f.dictate(
        dictation, [&] { return keyboard.key(evdevRightControl, true); },
        [&] { return keyboard.key(evdevRightControl, false); });
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(f.target.waitForText("fixturea" + transcript->finalText())) << f.target.text.toStdString();
    EXPECT_FALSE(surface->hasKeyboard()) << "the preview took the keyboard during the dictation";
    ASSERT_TRUE(waitUntil([&] { return clipboard.plainText() == "the user's clipboard"; }))
        << "the clipboard is given back once the field has read it";
    EXPECT_EQ(wlPaste(), "the user's clipboard") << "another client pastes the user's clipboard again";
}

TEST(WaylandDictationDesktopTest, AClipboardManagersReadIsNoPasteAWindowWithoutAFieldGetsThePanel)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    EndToEndFixture f;
    WaylandDictationPaths paths(f);
    ASSERT_TRUE(paths.prepare()) << paths.failure;
    WaylandPasteboard& clipboard = paths.clipboard;
    f.makeApp();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    f.choosePolishedMode();
    WaylandDictationBinding binding;
    ASSERT_TRUE(binding.bind(*f.app)) << binding.failure.toStdString();

    // A clipboard manager that reads every new selection at once, as Klipper does on Plasma.
    orvix::test::WatchingClipboardManager manager;
    ASSERT_TRUE(manager.start());
    // A native Wayland window with the keyboard and no text field: nothing in it reads a paste.
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    f.target.process.setProcessEnvironment(native);
    ASSERT_TRUE(f.target.start(QStringLiteral("no-field")));
    CompositorKeyboard keyboard;
    ASSERT_TRUE(keyboard.start());

    const std::shared_ptr<Transcript> transcript = f.dictate(
        paths.dictation, [&] { return keyboard.key(evdevRightControl, true); },
        [&] { return keyboard.key(evdevRightControl, false); });
    ASSERT_TRUE(transcript);
    ASSERT_NO_FATAL_FAILURE(manager.expectItsReadWasNoPaste(f, clipboard, *transcript));
}

// A compositor that goes away (killed here) takes its clipboard and keys with it: the user is told at once, and the
// next dictation, which finds it still gone, offers its text in the paste panel instead of writing into the lost
// connection's objects.
TEST(WaylandDictationDesktopTest, ALostCompositorIsToldAndTheNextDictationWaitsInThePastePanel)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    EndToEndFixture f;
    test::PrivateWaylandCompositor compositor;
    ASSERT_TRUE(compositor.start());
    WaylandDictationPaths paths(f, compositor.display);
    ASSERT_TRUE(paths.prepare()) << paths.failure;
    f.makeApp();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    f.choosePolishedMode();
    // As the executable connects them.
    QObject::connect(&paths.connection, &WaylandConnection::lost, f.app.get(), &OrvixApp::compositorConnectionLost);

    compositor.kill();
    const auto warned = [&] {
        for (const PanelNotificationData& shown : f.app->panelNotifications().activeNotifications()) {
            if (shown.type == PanelNotificationType::warning
                && shown.title == QLatin1String("Lost the Connection to the Compositor"))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(warned)) << "no warning told the user of the lost compositor";
    EXPECT_FALSE(paths.clipboard.isAvailable());

    const std::shared_ptr<Transcript> transcript = f.dictateByLinks(paths.dictation);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->finalText(), "Please send the report.");
    ASSERT_TRUE(waitUntil([&] { return f.app->appState()->transcriptionPasteFallback().has_value(); }))
        << "the dictation's text is not in the paste panel";
    EXPECT_EQ(f.app->appState()->transcriptionPasteFallback()->text, "Please send the report.");
}
