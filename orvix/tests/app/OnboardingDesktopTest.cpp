// The first run in the real main window: a fresh profile starts in the onboarding, walks it by the pointer and
// the keys, is granted the microphone by the private sound server and, once the user confirms, accessibility by
// the desktop's own switch, holds Right Control and speaks, and sees the words pasted into the demo field before
// it reaches the main view with its mini recorder setting as it was. The dictation runs in a desktop session of
// its own (see the test "OnboardingDesktopTest.InAPrivateDesktop"); the window's other walks and its pictures run
// on the shared display.
#include "DBusAccessibilitySwitch.h"
#include "FakePlatform.h"
#include "MicrophoneAccess.h"
#include "PulseAudioCaptureUnit.h"
#include "PulseAudioInputDeviceSource.h"
#include "TestSupport.h"
#include "X11TestKeys.h"
#include "app/DictationEndToEndFixture.h"
#include "dictation/DictationServices.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "notifications/ConfettiWindowManager.h"
#include "onboarding/OnboardingServices.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"
#include "shortcuts/DesktopSupport.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "transcripts/Transcript.h"
#include "tray/KeySymbols.h"
#include "windows/MainWindowCoordinator.h"

#include "AtSpiTestClient.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

QQuickItem* onboardingFindItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = onboardingFindItem(child, name))
            return found;
    }
    return nullptr;
}

QStringList onboardingQmlWarnings;
QtMessageHandler onboardingPreviousHandler = nullptr;

void collectOnboardingQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool fromQml = QByteArray(context.category).startsWith("qml") || QByteArray(context.category) == "js"
        || message.contains(QLatin1String(".qml"));
    if (type >= QtWarningMsg && fromQml)
        onboardingQmlWarnings << message;
    onboardingPreviousHandler(type, context, message);
}

// The window in light and in dark, saved as `<path>-light.png` and `<path>-dark.png`; the scheme is the system's
// again after.
void saveOnboardingPictures(test::FakePlatform& fakes, QQuickWindow* window, const QString& path)
{
    for (const char* scheme : {"light", "dark"}) {
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        fakes.settings.setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        window->update();
        test::waitForSignal(drawn);
        QTest::qWait(600); // the step's slide and fade
        EXPECT_TRUE(window->grabWindow().save(path + QLatin1Char('-') + scheme + ".png"));
    }
    fakes.settings.setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

// The desktop's accessibility switch, set by the test itself.
using test::setDesktopAccessibility;

// The whole application over the private desktop: the sound server's virtual microphone, whose reach is the
// microphone permission as on a real desktop, the desktop's accessibility switch and its status, the X11 keys and
// the clipboard, and the on-device engine.
struct OnboardingDesktopFixture : test::EndToEndFixture {
    CaptureMicrophoneAccess microphoneAccess;
    DBusAccessibilitySwitch accessibilitySwitch;

    void makeFirstRunApp()
    {
        microphoneAccess.setProbe([address = pulse.address()] {
            const std::optional<quint32> source = PulseAudioInputDeviceSource(address).readDefaultInputDeviceID();
            if (!source)
                return false;
            PulseAudioCaptureUnit probe(address, int(test::hangGuard.count()));
            try {
                probe.prepare(*source, [](const float*, qint64, AudioCaptureTime) {});
            } catch (const AudioCaptureUnitError&) {
                return false;
            }
            probe.dispose();
            return true;
        });
        Platform platform = desktopPlatform();
        platform.microphone = microphoneAccess;
        platform.accessibilitySwitch = accessibilitySwitch;
        app = std::make_unique<OrvixApp>(platform);
        app->shortcuts().start();
        app->start();
    }
    OnboardingFlow& flow() const { return *app->onboarding(); }
};

} // namespace

TEST(OnboardingDesktopTest, AFirstRunIsGrantedItsPermissionsAndPastesAFirstDictationIntoTheDemoField)
{
    if (!test::inPrivateDictationDesktop() || !qEnvironmentVariableIsSet("ORVIX_ONBOARDING_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (OnboardingDesktopTest.InAPrivateDesktop)";
    setDesktopAccessibility(false);
    OnboardingDesktopFixture f;
    ASSERT_TRUE(f.pulse.ready());
    ASSERT_TRUE(f.keys.isAvailable() && f.globalInput.isAvailable()) << "XTest or XInput2 is missing";
    ASSERT_TRUE(f.localModels.isInstalled(LocalTranscriptionModelId::pocketSphinxEnglish)) << "run scripts/setup";
    const QString sentence = QStringLiteral("the weather is nice today and we will go for a walk in the park");
    const QString dictation = test::spokenRecording(f.dir, sentence);
    ASSERT_FALSE(dictation.isEmpty());
    f.fakes.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::alwaysHide));

    f.makeFirstRunApp();
    ASSERT_TRUE(waitUntil([&] { return f.app->appState()->isMainWindowVisible(); }));
    EXPECT_FALSE(f.app->permissions()->hasAccessibilityPermission());
    EXPECT_EQ(f.flow().currentStep(), OnboardingStep::welcome);
    EXPECT_EQ(f.app->settings().value(SettingsKeys::miniRecorderVisibility), MiniRecorderVisibility::showWhileRecording)
        << "the pill shows only while recording during the flow";

    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.click("push button", "Start writing with your voice")) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return f.flow().currentStep() == OnboardingStep::permissions; }));

    // The microphone: granted once a capture of the virtual microphone opened (the probe's, when nothing opened
    // one yet), and the row names it. A capture that opens meanwhile takes the button away before the click.
    if (!f.flow().permissions()->hasMicrophonePermission()) {
        const ::testing::AssertionResult clicked = client.click("push button", "Enable Microphone");
        ASSERT_TRUE(clicked || f.flow().permissions()->hasMicrophonePermission()) << clicked.message();
    }
    ASSERT_TRUE(waitUntil([&] { return f.flow().permissions()->hasMicrophonePermission(); }));
    EXPECT_TRUE(f.app->permissions()->hasRecordPermission());
    EXPECT_TRUE(waitUntil([&] { return f.flow().permissions()->recordingSource().startsWith("Recording from: "); }))
        << f.flow().permissions()->recordingSource().toStdString();

    // Accessibility: the desktop's switch goes on, the status follows, and the step moves on by itself.
    // (A click meant for "Enable Microphone" that found the button renamed has pressed it already.)
    // The switch is thrown only from the confirmation that says what it does.
    if (!f.flow().permissions()->didRequestAccessibilityPermission()
        && !f.flow().permissions()->isConfirmingAccessibility()) {
        const ::testing::AssertionResult clicked = client.click("push button", "Enable Accessibility");
        ASSERT_TRUE(clicked || f.flow().permissions()->isConfirmingAccessibility()) << clicked.message();
    }
    ASSERT_TRUE(waitUntil([&] { return f.flow().permissions()->isConfirmingAccessibility(); }));
    ASSERT_TRUE(client.click("push button", "Turn On Accessibility")) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return f.flow().currentStep() == OnboardingStep::demo; }))
        << "accessibility " << f.app->permissions()->hasAccessibilityPermission();
    EXPECT_TRUE(f.app->permissions()->hasAccessibilityPermission());
    QDBusInterface status(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> enabled = status.call("Get", "org.a11y.Status", "IsEnabled");
    EXPECT_TRUE(enabled.isValid() && enabled.value().variant().toBool()) << "the bus is on after the request";

    // Back from the demo stays on the permissions step, granted as it is, until the user moves on.
    ASSERT_TRUE(client.click("push button", "Back"));
    ASSERT_TRUE(waitUntil([&] { return f.flow().currentStep() == OnboardingStep::permissions; }));
    QSignalSpy rechecks(f.app->permissions(), &UnifiedPermissionsManager::hasRecordPermissionChanged);
    ASSERT_TRUE(waitUntil([&] { return rechecks.count() >= 2; })) << "the step polls";
    EXPECT_EQ(f.flow().currentStep(), OnboardingStep::permissions) << "no bounce forward";
    ASSERT_TRUE(client.click("push button", "Start Dictating"));
    ASSERT_TRUE(waitUntil([&] { return f.flow().currentStep() == OnboardingStep::demo; }));

    // The demo: the key cap names the hold shortcut; the field takes the focus; Right Control held, words spoken.
    OnboardingDemoStep& demo = *f.flow().demo();
    EXPECT_EQ(demo.shortcutText(), displayString(KeyboardShortcutDefaults::holdToRecord));
    ASSERT_TRUE(client.find("text", "Try dictating here"));
    auto* window = qobject_cast<QQuickWindow*>(f.app->coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    QQuickItem* field = onboardingFindItem(window->contentItem(), "demoField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << "the field holds the focus";
    ASSERT_TRUE(client.click("text", "Try dictating here")) << "the pointer over the window takes the keys";

    const std::shared_ptr<Transcript> transcript = f.dictate(
        dictation, [] { return x11SetKeyDown("Control_R", true); }, [] { return x11SetKeyDown("Control_R", false); });
    ASSERT_TRUE(transcript);
    ASSERT_TRUE(waitUntil([&] { return !demo.text().trimmed().isEmpty(); })) << "the words land in the demo field";
    EXPECT_LT(TranscriptAccuracy::wordErrorRate(demo.text(), sentence), 0.6) << demo.text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return demo.showSuccessMessage(); })) << "the first words are celebrated";
    EXPECT_NE(f.app->confetti().panel(), nullptr) << "with confetti over the window";
    EXPECT_FALSE(f.app->appState()->transcriptionPasteFallback()) << "no fallback panel";

    ASSERT_TRUE(client.click("push button", "Start Using Orvix"));
    ASSERT_TRUE(waitUntil([&] { return f.app->scenes()->hasCompletedOnboarding(); }));
    ASSERT_TRUE(waitUntil([&] {
        return f.app->settings().value(SettingsKeys::miniRecorderVisibility) == MiniRecorderVisibility::alwaysHide;
    })) << "the user's recorder setting is back";
    EXPECT_EQ(f.flow().savedVisibility(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* sidebar = onboardingFindItem(window->contentItem(), "sidebar-transcribe");
        return sidebar && sidebar->isVisible();
    })) << "the main view";
}

// Without the desktop: the walk by the window's own controls, a quit in the middle of the flow, and the pictures.
TEST(OnboardingWindowTest, AQuitMidFlowGivesTheRecorderSettingBackAndTheNextLaunchStartsAtWelcome)
{
    onboardingQmlWarnings.clear();
    onboardingPreviousHandler = qInstallMessageHandler(collectOnboardingQmlWarnings);
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(onboardingPreviousHandler); });
    test::FakePlatform fakes;
    fakes.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::alwaysHide));
    fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    const auto picture = [&](QQuickWindow* window, const QString& name) {
        if (!folder.isEmpty())
            saveOnboardingPictures(fakes, window, QDir(folder).filePath(name));
    };
    {
        OrvixApp app(fakes.platform());
        app.start();
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        OnboardingFlow& flow = *app.onboarding();
        EXPECT_EQ(
            app.settings().value(SettingsKeys::miniRecorderVisibility), MiniRecorderVisibility::showWhileRecording);
        EXPECT_EQ(onboardingFindItem(window->contentItem(), "onboardingHeader")->isVisible(), false);
        picture(window, QStringLiteral("onboarding-welcome"));

        QQuickItem* next = onboardingFindItem(window->contentItem(), "welcomeContinue");
        ASSERT_NE(next, nullptr);
        QMetaObject::invokeMethod(next, "clicked");
        ASSERT_EQ(flow.currentStep(), OnboardingStep::permissions);
        ASSERT_TRUE(waitUntil([&] { return onboardingFindItem(window->contentItem(), "accessibilityRow"); }));
        EXPECT_TRUE(onboardingFindItem(window->contentItem(), "accessibilityRow")->isVisible())
            << "the microphone is granted: the accessibility row shows";
        EXPECT_EQ(onboardingFindItem(window->contentItem(), "permissionsPrimary")->property("text"),
            QStringLiteral("Enable Accessibility"));
        picture(window, QStringLiteral("onboarding-permissions"));

        flow.next();
        ASSERT_EQ(flow.currentStep(), OnboardingStep::demo);
        ASSERT_TRUE(waitUntil([&] { return onboardingFindItem(window->contentItem(), "demoField"); }));
        if (!folder.isEmpty()) {
            flow.demo()->setText(QStringLiteral("Hello from Orvix, my first dictation."));
            ASSERT_TRUE(waitUntil([&] { return flow.demo()->showSuccessMessage(); }));
            picture(window, QStringLiteral("onboarding-demo"));
        }
    } // a quit on the demo step
    EXPECT_EQ(fakes.settings.value(SettingsKeys::miniRecorderVisibility), MiniRecorderVisibility::alwaysHide);
    EXPECT_FALSE(fakes.standardDefaults.hasObject(OnboardingFlow::savedVisibilityKey));

    OrvixApp relaunched(fakes.platform());
    relaunched.start();
    ASSERT_TRUE(waitUntil([&] { return relaunched.appState()->isMainWindowVisible(); }));
    EXPECT_EQ(relaunched.onboarding()->currentStep(), OnboardingStep::welcome);
    EXPECT_EQ(fakes.standardDefaults.string(OnboardingFlow::currentStepKey), QStringLiteral("welcome"));

    // No dictation raises a sheet about accessibility, during the first run or over the main view: it pastes
    // without it.
    DictationOrchestrator& orchestrator = relaunched.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    orchestrator.setState(DictationState::idle);
    EXPECT_FALSE(relaunched.appState()->presentAccessibilityPermissionAlert());
    relaunched.onboarding()->completeOnboarding();
    auto* window = qobject_cast<QQuickWindow*>(relaunched.coordinator().resolveMainWindow());
    ASSERT_TRUE(waitUntil([&] { return onboardingFindItem(window->contentItem(), "sidebar-transcribe"); }));
    ASSERT_FALSE(relaunched.permissions()->hasAccessibilityPermission());
    orchestrator.setState(DictationState::recording);
    orchestrator.setState(DictationState::idle);
    test::handlePostedEvents();
    EXPECT_FALSE(relaunched.appState()->presentAccessibilityPermissionAlert());
    QObject* alert = window->findChild<QObject*>("accessibilityPermissionAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->property("opened").toBool());
    EXPECT_TRUE(onboardingQmlWarnings.isEmpty()) << onboardingQmlWarnings.join('\n').toStdString();
}

// The welcome card's level meter takes new heights five times a second: each bar stays the same item and eases to
// its new height. Once the bars' list was their model, and every tick made all of them anew, at the full height
// at once, with the window redrawn for new items five times a second.
TEST(OnboardingWindowTest, TheWelcomeMetersBarsStayAndEaseToEachNewHeight)
{
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(app.onboarding()->currentStep(), OnboardingStep::welcome);
    OnboardingWelcomeStep& step = *app.onboarding()->welcome();
    QQuickItem* repeater = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (repeater = onboardingFindItem(window->contentItem(), "welcomeMeterBars")); }));
    const auto bar = [&](int index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    };
    ASSERT_EQ(repeater->property("count").toInt(), OnboardingWelcomeStep::barCount);
    QList<QQuickItem*> bars;
    for (int i = 0; i < OnboardingWelcomeStep::barCount; ++i) {
        bars.append(bar(i));
        ASSERT_NE(bars.last(), nullptr);
    }

    // What the bars are the moment the heights change, before any frame: the view's bindings have run by then.
    QList<QQuickItem*> atTick;
    QList<qreal> heightsAtTick;
    const QMetaObject::Connection seen = QObject::connect(&step, &OnboardingWelcomeStep::barHeightsChanged, [&] {
        if (!atTick.isEmpty())
            return;
        for (int i = 0; i < OnboardingWelcomeStep::barCount; ++i) {
            atTick.append(bar(i));
            heightsAtTick.append(atTick.last() ? atTick.last()->height() : -1);
        }
    });
    QSignalSpy changed(&step, &OnboardingWelcomeStep::barHeightsChanged);
    ASSERT_TRUE(test::waitForSignal(changed));
    QObject::disconnect(seen);
    // No more ticks: the heights of this one stay.
    step.stopped();
    const QList<qreal> heights = step.barHeights();
    ASSERT_EQ(atTick.size(), OnboardingWelcomeStep::barCount);
    // Each new height is a random fraction: no bar stands at it already unless it jumped there.
    for (int i = 0; i < OnboardingWelcomeStep::barCount; ++i) {
        EXPECT_EQ(atTick[i], bars[i]) << "bar " << i << " was made anew";
        EXPECT_NE(heightsAtTick[i], heights[i] * 36) << "bar " << i << " jumped to its new height";
    }
    EXPECT_TRUE(waitUntil([&] {
        for (int i = 0; i < OnboardingWelcomeStep::barCount; ++i) {
            if (bar(i) != bars[i] || std::abs(bars[i]->height() - heights[i] * 36) > 0.01)
                return false;
        }
        return true;
    })) << "the bars did not ease to the tick's heights";
}

// On sway the shortcut reaches Orvix only through sway's own key binding: until a recording proves it, the demo
// step says so and gives the lines to add, which its Copy button puts on the clipboard.
TEST(OnboardingWindowTest, OnSwayTheDemoStepGivesTheKeyBindingLinesWithCopyUntilARecordingStarts)
{
    onboardingQmlWarnings.clear();
    onboardingPreviousHandler = qInstallMessageHandler(collectOnboardingQmlWarnings);
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(onboardingPreviousHandler); });
    test::FakePlatform fakes;
    fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
    Platform platform = fakes.platform();
    platform.desktopSupport = DesktopSupport::describe({.wayland = true,
        .currentDesktop = QStringLiteral("sway"),
        .dataControl = true,
        .virtualKeyboard = true,
        .remoteDesktopKeys = false,
        .foreignToplevel = true,
        .xwayland = true,
        .layerShell = true,
        .executable = QStringLiteral("/usr/bin/orvix")});
    ASSERT_FALSE(platform.desktopSupport.bindings.isEmpty());
    OrvixApp app(platform);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    OnboardingFlow& flow = *app.onboarding();
    flow.next();
    flow.next();
    ASSERT_EQ(flow.currentStep(), OnboardingStep::demo);
    const auto item = [&](const char* name) { return onboardingFindItem(window->contentItem(), name); };
    ASSERT_TRUE(waitUntil([&] { return item("demoBindingSetup") && item("demoBindingSetup")->isVisible(); }))
        << "the step says what the shortcut still needs";
    EXPECT_EQ(item("demoBindingLines")->property("text").toString(), platform.desktopSupport.bindings);
    EXPECT_TRUE(item("demoBindingAdvice")->property("text").toString().contains("~/.config/sway/config"));
    QMetaObject::invokeMethod(item("demoBindingCopy"), "clicked");
    EXPECT_EQ(fakes.pasteboard.plainText(), platform.desktopSupport.bindings);

    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // The window as it opens, then at the screens' sizes.
        for (const QSize size : {QSize(), QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)}) {
            if (size.isValid()) {
                window->resize(size);
                ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
            }
            const QString suffix = size.isValid() ? QStringLiteral("-%1x%2").arg(size.width()).arg(size.height()) : "";
            saveOnboardingPictures(
                fakes, window, QDir(folder).filePath(QStringLiteral("onboarding-demo-sway") + suffix));
        }
    }

    // A recording started by the shortcut proves the binding: the lines go.
    flow.demo()->setRecording(true);
    EXPECT_TRUE(waitUntil([&] { return !item("demoBindingSetup")->isVisible(); }));
    flow.demo()->setRecording(false);
    EXPECT_TRUE(onboardingQmlWarnings.isEmpty()) << onboardingQmlWarnings.join('\n').toStdString();
}
