// Dictations on the desktops whose compositors lend an application neither a virtual keyboard nor the keys: KDE
// Plasma's KWin and GNOME's mutter, each with its own desktop portal (scripts/desktop-wayland-session). The
// shortcut, the keys and the consents are the portals' as the user has them there; the desktops' dialogs are
// answered through the accessibility bus as a user of assistive technology would, and the user's own keys are a
// remote-desktop session of the test's, which the compositor takes as a keyboard. The text lands in a native
// Wayland field (the platform tests' text field as a Wayland client). Run by the tests
// "PlasmaDesktopTest.InAPrivatePlasmaSession" and "GnomeDesktopTest.InAPrivateGnomeSession".
#include "AtSpiTestClient.h"
#include "PortalGlobalShortcuts.h"
#include "PortalKeySynthesizer.h"
#include "WaylandConnection.h"
#include "WaylandKeyboardLayout.h"
#include "WaylandPasteboard.h"
#include "XkbTypingLayout.h"
#include "app/DictationEndToEndFixture.h"
#include "app/PortalUserKeyboard.h"
#include "app/WatchingClipboardManager.h"
#include "settings/SettingsWindowModel.h"
#include "settings/ShortcutsSettingsModel.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "shortcuts/DesktopSupport.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "transcripts/Transcript.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::waitUntil;

namespace {

bool inPrivateDesktopWaylandSession(const char* desktop)
{
    return qEnvironmentVariable("ORVIX_IN_DESKTOP_WAYLAND_SESSION") == QLatin1String("1")
        && qEnvironmentVariable("ORVIX_WAYLAND_DESKTOP") == QLatin1String(desktop);
}

// The user's keys as evdev codes.
constexpr int portalDesktopsEvdevLeftControl = 29;
constexpr int portalDesktopsEvdevC = 46;
constexpr int portalDesktopsEvdevSpace = 57;
constexpr int portalDesktopsEvdevLeftSuper = 125;

// Super+Space pressed, or let go, on the user's keyboard: the combination the desktop runs in place of Right Ctrl.
bool portalDesktopsSuperSpace(test::PortalUserKeyboard& user, bool down)
{
    return down ? user.key(portalDesktopsEvdevLeftSuper, true) && user.key(portalDesktopsEvdevSpace, true)
                : user.key(portalDesktopsEvdevSpace, false) && user.key(portalDesktopsEvdevLeftSuper, false);
}

// A dictation by Super+Space held on the user's keyboard and let go after the words.
std::shared_ptr<Transcript> dictateBySuperSpace(
    EndToEndFixture& f, const QString& dictation, test::PortalUserKeyboard& user)
{
    return f.dictate(
        dictation, [&] { return portalDesktopsSuperSpace(user, true); },
        [&] { return portalDesktopsSuperSpace(user, false); });
}

// The text field fixture as a native Wayland client; the compositor gives a new window the keyboard.
bool startNativeWaylandField(test::TextFieldFixtureProcess& field)
{
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    field.process.setProcessEnvironment(native);
    field.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    return field.start();
}

// The application on the desktop's portals: the clipboard given, the remote desktop's keys, the portal's global
// shortcuts as its dictation keys.
struct PortalDesktopApp {
    EndToEndFixture& f;
    WaylandConnection connection;
    // The compositor's keymap, which the typed text is checked against as the executable does, with the group the
    // desktop says is in use, where it says.
    WaylandKeyboardLayout layout;
    InMemoryUserDefaults defaults;
    PortalKeySynthesizer keys;
    PortalGlobalShortcuts shortcuts{defaults};
    // The words spoken into the microphone.
    QString dictation;

    PortalDesktopApp(
        EndToEndFixture& fixture, bool typesText, std::function<std::optional<quint32>()> sessionGroup = {})
        : f(fixture)
        , layout(connection, std::move(sessionGroup))
        , keys(defaults,
              {.typesText = typesText,
                  // What the layout cannot type goes through XWayland's clipboard, as the executable's does.
                  .pastesUntypableText = typesText,
                  .focusIsTerminal = {},
                  .modifiersHeld = {},
                  .layout = [this] { return layout.layout(); }})
    {
    }
    // The sound server, the words and the compositor, which lends no virtual keyboard (the portal's keys are the
    // way); why not, empty when all are there.
    QString prepare()
    {
        if (!f.pulse.ready())
            return QStringLiteral("the sound server did not start");
        dictation = test::spokenRecording(f.dir, QStringLiteral("please send the report by friday"));
        if (dictation.isEmpty())
            return QStringLiteral("the words could not be spoken");
        if (!connection.isConnected())
            return QStringLiteral("no compositor");
        if (connection.virtualKeyboardManager())
            return QStringLiteral("the compositor lends a virtual keyboard: the portal is not needed");
        return {};
    }
    // The application goes before the keys and shortcuts it was given.
    ~PortalDesktopApp()
    {
        if (f.app)
            f.app->transcription().postProcessingModel.install(nullptr);
        f.app.reset();
    }
    void make(Pasteboard* clipboard)
    {
        f.clipboard = clipboard;
        f.pasteKeys = &keys;
        Platform platform = f.desktopPlatform();
        platform.globalInput = shortcuts;
        // What the executable finds at start on this desktop, which the Shortcuts page tells from.
        platform.desktopSupport = DesktopSupport::describe({.wayland = true,
            .currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
            .dataControl = dynamic_cast<WaylandPasteboard*>(clipboard) != nullptr,
            .virtualKeyboard = false,
            .remoteDesktopKeys = true,
            .foreignToplevel = connection.offersForeignToplevels(),
            .xwayland = !qEnvironmentVariableIsEmpty("DISPLAY"),
            .layerShell = false,
            .executable = QStringLiteral("orvix")});
        f.app = std::make_unique<OrvixApp>(platform, f.providerConfiguration());
        f.app->permissions()->checkAllPermissions();
        f.app->transcription().postProcessingModel.install(&f.processor);
        f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
        f.choosePolishedMode();
        f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
            return test::LoopbackHttpServer::Response{200, R"({"text": "please send the report"})"};
        });
        // The dictation shortcut of Settings (Right Ctrl) goes to the desktop's shortcuts portal, where it has one.
        f.app->shortcuts().start();
    }
};

// The application on Plasma with KWin's clipboard, the remote desktop's keyboard granted.
void startOnPlasma(PortalDesktopApp& desktop, WaylandPasteboard& clipboard)
{
    const QString unprepared = desktop.prepare();
    ASSERT_TRUE(unprepared.isEmpty()) << unprepared.toStdString();
    ASSERT_TRUE(clipboard.isAvailable()) << "KWin offers no data control";
    desktop.make(&clipboard);
    desktop.keys.start();
    ASSERT_TRUE(waitUntil([&] { return desktop.keys.consent()->state() == KeyboardConsent::State::granted; }))
        << "the remote desktop's keyboard: " << int(desktop.keys.consent()->state());
}

// The application on Plasma as above, its dictation shortcut bound by the portal.
void startOnPlasmaWithTheShortcutBound(PortalDesktopApp& desktop, WaylandPasteboard& clipboard)
{
    ASSERT_NO_FATAL_FAILURE(startOnPlasma(desktop, clipboard));
    ASSERT_TRUE(waitUntil([&] { return desktop.shortcuts.state() == PortalGlobalShortcuts::State::bound; }))
        << "the desktop did not bind the dictation shortcut: " << int(desktop.shortcuts.state());
}

// The Shortcuts page's line for a facility of This Desktop ("shortcut", "paste"…), as the page shows it now.
QVariantMap thisDesktopLine(EndToEndFixture& f, const QString& id)
{
    for (const QVariant& facility :
        f.app->settingsWindow()->shortcuts()->desktopSupport().value(QStringLiteral("facilities")).toList()) {
        if (facility.toMap().value(QStringLiteral("id")) == id)
            return facility.toMap();
    }
    return {};
}

// The polished words in the field after what it held, and the transcript saved.
void expectDictatedIntoTheField(EndToEndFixture& f, const std::shared_ptr<Transcript>& transcript)
{
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->finalText(), "Please send the report.");
    EXPECT_TRUE(f.target.waitForText("fixturePlease send the report.")) << f.target.text.toStdString();
    f.expectSaved(transcript);
}

// Plasma's clipboard manager, Debian's own binary (scripts/setup keeps it in third_party/klipper), as a native
// Wayland client reading every selection through KWin's data control. Its settings and history file stay in folders
// of the test's. Ended with the test.
class PlasmaKlipper {
public:
    PlasmaKlipper() = default;
    PlasmaKlipper(const PlasmaKlipper&) = delete;
    PlasmaKlipper& operator=(const PlasmaKlipper&) = delete;
    ~PlasmaKlipper()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(int(test::hangGuard.count()));
    }

    // Why it is not serving its history on the bus; empty once it is.
    QString start()
    {
        const QString binary
            = QDir(qEnvironmentVariable("ORVIX_SOURCE_DIR")).filePath(QStringLiteral("third_party/klipper/klipper"));
        if (!QFileInfo(binary).isExecutable())
            return QStringLiteral("Klipper is missing (%1): run scripts/setup").arg(binary);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(QString::fromLatin1(name), m_home.filePath(QString::fromLatin1(name)));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(binary, {});
        if (!m_process.waitForStarted(int(test::hangGuard.count())))
            return QStringLiteral("Klipper did not start: ") + m_process.errorString();
        const bool serving = waitUntil([&] {
            return m_process.state() == QProcess::Running
                && QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.kde.klipper"));
        });
        if (!serving)
            return QStringLiteral("Klipper is not on the bus (a library missing? run scripts/setup): ")
                + QString::fromLocal8Bit(m_process.readAll());
        return {};
    }
    // Klipper's bus name comes before it watches the clipboard, and it misses the selections made meanwhile: copies
    // are made through `clipboard` until it has taken one, and its history is then emptied. Whether it has.
    bool waitUntilWatching(Pasteboard& clipboard)
    {
        QStringList copies;
        const bool took = waitUntil([&] {
            copies.append(QStringLiteral("Klipper's start %1").arg(copies.size()));
            clipboard.writeItems({Pasteboard::Item{{{QStringLiteral("text/plain"), copies.last().toUtf8()}}}});
            // A while for Klipper to read it: a slower Klipper takes a later one.
            return waitUntil(
                [&] { return copies.contains(contents().value_or(QString())); }, std::chrono::milliseconds(500));
        });
        // It takes the selections in order: once it has the last one, none comes after its history is emptied.
        if (!took || !waitUntil([&] { return contents() == copies.last(); }))
            return false;
        call(QStringLiteral("clearClipboardHistory"));
        return history() == QStringList();
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // What it said so far, for a failure's message.
    std::string output() { return QString::fromLocal8Bit(m_process.readAll()).toStdString(); }

    // What Klipper holds as the clipboard, newest first, through its own interface; nothing where it does not
    // answer.
    std::optional<QStringList> history() const
    {
        const QDBusReply<QStringList> reply = call(QStringLiteral("getClipboardHistoryMenu"));
        return reply.isValid() ? std::optional(reply.value()) : std::nullopt;
    }
    std::optional<QString> contents() const
    {
        const QDBusReply<QString> reply = call(QStringLiteral("getClipboardContents"));
        return reply.isValid() ? std::optional(reply.value()) : std::nullopt;
    }

private:
    // Answered while the events go on: Klipper reads a new selection before it answers, and the selection may be
    // ours, which this process writes to Klipper's pipe only as its events are read.
    static QDBusMessage call(const QString& method)
    {
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.klipper"), QStringLiteral("/klipper"),
                QStringLiteral("org.kde.klipper.klipper"), method),
            int(test::hangGuard.count()));
        waitUntil([&] { return pending.isFinished(); });
        return pending.reply();
    }

    test::TempDir m_home;
    QProcess m_process;
};

} // namespace

// KDE Plasma 5.27: its portal binds the dictation shortcut as the session asks for it, grants the keyboard alone
// without a dialog, and KWin's data control carries the clipboard. It cannot run a lone modifier for an application
// (Right Ctrl, the default, would run at every Ctrl combination), so Super+Space stands in for it, which the page
// tells. The user's Ctrl+C starts nothing; Super+Space held records until it is let go, the text is pasted into the
// native field by Ctrl+V through the portal, which stops nothing and starts nothing either, and the user's clipboard
// is given back.
TEST(PlasmaDesktopTest, SuperSpaceHeldInPlaceOfRightCtrlDictatesIntoANativeWaylandFieldAndCtrlKeysStartNothing)
{
    if (!inPrivateDesktopWaylandSession("plasma"))
        GTEST_SKIP() << "runs in a Plasma session of its own (PlasmaDesktopTest.InAPrivatePlasmaSession)";
    EndToEndFixture f;
    PortalDesktopApp desktop(f, false);
    WaylandPasteboard clipboard(desktop.connection);
    ASSERT_NO_FATAL_FAILURE(startOnPlasma(desktop, clipboard));
    {
        // The keyboard alone is granted without asking: the portal shows no window.
        test::AtSpiTestClient portal(QStringLiteral("org.freedesktop.impl.portal.desktop.kde"));
        EXPECT_TRUE(portal.matching(QStringLiteral("frame"), {}).isEmpty()) << portal.tree().toStdString();
        EXPECT_TRUE(portal.matching(QStringLiteral("dialog"), {}).isEmpty()) << portal.tree().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return desktop.shortcuts.state() == PortalGlobalShortcuts::State::bound; }))
        << "the desktop did not bind the dictation shortcut: " << int(desktop.shortcuts.state());
    EXPECT_EQ(desktop.shortcuts.shortcutsConsent()->state(), ShortcutsConsent::State::bound);
    // The Shortcuts page follows the desktop's answers: the shortcut the desktop runs, no key binding lines, the
    // paste granted.
    const QVariantMap shortcutLine = thisDesktopLine(f, QStringLiteral("shortcut"));
    EXPECT_EQ(shortcutLine.value(QStringLiteral("status")), QStringLiteral("works"));
    const QString advice = shortcutLine.value(QStringLiteral("advice")).toString();
    EXPECT_TRUE(advice.startsWith(QStringLiteral("The desktop cannot run Right Ctrl alone"))
        && advice.contains(QStringLiteral("so it runs Orvix's dictation shortcut on Super+Space")))
        << advice.toStdString();
    EXPECT_TRUE(
        f.app->settingsWindow()->shortcuts()->desktopSupport().value(QStringLiteral("bindings")).toString().isEmpty());
    EXPECT_EQ(thisDesktopLine(f, QStringLiteral("paste")).value(QStringLiteral("status")), QStringLiteral("works"));

    test::PortalUserKeyboard user;
    const QString keyboard = user.start();
    ASSERT_TRUE(keyboard.isEmpty()) << keyboard.toStdString();
    ASSERT_TRUE(startNativeWaylandField(f.target));

    // Every activation of the desktop's shortcut, in order: the desktop sends them as it takes the keys, so one
    // that Ctrl+C set off comes before the dictation's own.
    QSignalSpy activations(&desktop.shortcuts, &GlobalInputEvents::dictationShortcutChanged);
    ASSERT_TRUE(user.key(portalDesktopsEvdevLeftControl, true) && user.key(portalDesktopsEvdevC, true)
        && user.key(portalDesktopsEvdevC, false) && user.key(portalDesktopsEvdevLeftControl, false));
    const std::shared_ptr<Transcript> transcript = f.dictate(
        desktop.dictation,
        [&] {
            // Still nothing recording when the dictation's own press goes.
            EXPECT_EQ(f.orchestrator().state(), DictationState::idle) << "the user's Ctrl+C started a recording";
            return portalDesktopsSuperSpace(user, true);
        },
        [&] { return portalDesktopsSuperSpace(user, false); });
    ASSERT_NO_FATAL_FAILURE(expectDictatedIntoTheField(f, transcript));
    EXPECT_TRUE(waitUntil([&] { return clipboard.lastWriteFetched(); })) << "the field read the dictation's text";
    ASSERT_TRUE(waitUntil([&] { return clipboard.plainText() == "the user's clipboard"; }))
        << "the clipboard is given back once the field has read it";
    // The dictation's press and release alone: neither the user's Ctrl+C before it nor our own Ctrl+V after it.
    QList<bool> downs;
    for (const QList<QVariant>& activation : std::as_const(activations))
        downs.append(activation[1].toBool());
    EXPECT_EQ(downs, (QList<bool>{true, false}));
    EXPECT_EQ(f.orchestrator().state(), DictationState::idle);
    // Another client reads the user's copy again, through a connection of its own.
    WaylandConnection another;
    WaylandPasteboard anotherClipboard(another);
    EXPECT_TRUE(waitUntil([&] { return anotherClipboard.plainText() == "the user's clipboard"; }))
        << anotherClipboard.plainText().value_or(QStringLiteral("<nothing>")).toStdString();
}

// On Plasma a clipboard manager (Klipper by default; here wl-paste --watch, which reads every new selection at
// once through KWin's data control as Klipper does) does not pass for the target: a window without a text field
// reads nothing after the paste key, so the dictation waits in the paste panel, and the user's clipboard is given
// back.
TEST(PlasmaDesktopTest, AClipboardManagersReadIsNoPasteAWindowWithoutAFieldGetsThePanel)
{
    if (!inPrivateDesktopWaylandSession("plasma"))
        GTEST_SKIP() << "runs in a Plasma session of its own (PlasmaDesktopTest.InAPrivatePlasmaSession)";
    EndToEndFixture f;
    PortalDesktopApp desktop(f, false);
    WaylandPasteboard clipboard(desktop.connection);
    ASSERT_NO_FATAL_FAILURE(startOnPlasmaWithTheShortcutBound(desktop, clipboard));

    orvix::test::WatchingClipboardManager manager;
    ASSERT_TRUE(manager.start());
    test::PortalUserKeyboard user;
    const QString keyboard = user.start();
    ASSERT_TRUE(keyboard.isEmpty()) << keyboard.toStdString();
    // A native Wayland window with the keyboard and no text field: nothing in it reads a paste.
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    f.target.process.setProcessEnvironment(native);
    f.target.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ASSERT_TRUE(f.target.start(QStringLiteral("no-field")));

    const std::shared_ptr<Transcript> transcript = dictateBySuperSpace(f, desktop.dictation, user);
    ASSERT_TRUE(transcript);
    ASSERT_NO_FATAL_FAILURE(manager.expectItsReadWasNoPaste(f, clipboard, *transcript));
}

// Klipper, on by default on Plasma, reads every selection at once: a dictation by the shortcut lands in the native
// field all the same and the clipboard is given back once the field has read it; one into a window without a field
// waits in the paste panel, Klipper's read not taken for the window's; and Klipper's history keeps the user's copies
// but neither dictated text, which says it is a secret.
TEST(PlasmaDesktopTest, BesideKlipperDictationsLandInTheFieldOrThePanelAndKlipperKeepsTheUsersCopiesAlone)
{
    if (!inPrivateDesktopWaylandSession("plasma"))
        GTEST_SKIP() << "runs in a Plasma session of its own (PlasmaDesktopTest.InAPrivatePlasmaSession)";
    EndToEndFixture f;
    PortalDesktopApp desktop(f, false);
    WaylandPasteboard clipboard(desktop.connection);
    ASSERT_NO_FATAL_FAILURE(startOnPlasmaWithTheShortcutBound(desktop, clipboard));

    PlasmaKlipper klipper;
    const QString unstarted = klipper.start();
    ASSERT_TRUE(unstarted.isEmpty()) << unstarted.toStdString();
    const QString usersCopy = QStringLiteral("the user's clipboard");
    ASSERT_TRUE(klipper.waitUntilWatching(clipboard)) << "Klipper took none of the copies:\n" << klipper.output();
    f.clipboardCopiedElsewhere = true;
    ASSERT_TRUE(clipboard.writeItems({Pasteboard::Item{{{QStringLiteral("text/plain"), usersCopy.toUtf8()}}}}));
    ASSERT_TRUE(waitUntil([&] { return klipper.contents() == usersCopy; }))
        << "Klipper never took the user's copy: "
        << klipper.contents().value_or(QStringLiteral("<no answer>")).toStdString() << "\n"
        << klipper.output();

    test::PortalUserKeyboard user;
    const QString keyboard = user.start();
    ASSERT_TRUE(keyboard.isEmpty()) << keyboard.toStdString();
    ASSERT_TRUE(startNativeWaylandField(f.target));
    const std::shared_ptr<Transcript> transcript = dictateBySuperSpace(f, desktop.dictation, user);
    ASSERT_NO_FATAL_FAILURE(expectDictatedIntoTheField(f, transcript));
    EXPECT_TRUE(waitUntil([&] { return clipboard.lastWriteFetched(); })) << "the field read the dictation's text";
    ASSERT_TRUE(waitUntil([&] { return clipboard.plainText() == usersCopy; }))
        << "the clipboard is given back once the field has read it";

    // Then a native window with the keyboard and no text field: nothing there reads the paste, and Klipper's read
    // of the dictated text is not taken for one, so the text waits in the paste panel.
    f.target.process.kill();
    f.target.process.waitForFinished(int(test::hangGuard.count()));
    ASSERT_TRUE(f.target.start(QStringLiteral("no-field")));
    const std::shared_ptr<Transcript> unread = dictateBySuperSpace(f, desktop.dictation, user);
    ASSERT_TRUE(unread);
    ASSERT_NO_FATAL_FAILURE(test::expectAManagersReadWasNoPaste(f, clipboard, *unread));

    // Klipper reads a clipboard it has been told of before it answers a call that reaches it later, so its history
    // comes after the clipboard given back, and the dictated text before it. No copy of the test's comes between:
    // one right after the clipboard given back took it from Klipper's read, which Klipper then kept as an empty copy.
    const std::optional<QStringList> history = klipper.history();
    ASSERT_TRUE(history) << "Klipper gave no history";
    EXPECT_EQ(history->join(QStringLiteral(" | ")).toStdString(), usersCopy.toStdString())
        << "Klipper's history, newest first\n"
        << klipper.output();
    EXPECT_TRUE(klipper.running());
}

// The user's copy, made by an X client of XWayland's (xclip), which holds it until another client copies.
struct GnomeUsersCopy {
    QProcess owner;
    bool copy(const QString& text)
    {
        // In the foreground: it ends when it loses the clipboard, or with the test.
        owner.start(QStringLiteral("xclip"),
            {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-i")});
        if (!owner.waitForStarted(int(test::hangGuard.count())))
            return false;
        owner.write(text.toUtf8());
        owner.closeWriteChannel();
        return true;
    }
    ~GnomeUsersCopy()
    {
        owner.kill();
        owner.waitForFinished(int(test::hangGuard.count()));
    }
};

// The user's OpenAI answers each dictation with this text.
void gnomeAnswers(EndToEndFixture& f, const char* text)
{
    const QByteArray answer = QByteArray(R"({"text": ")") + text + R"("})";
    f.provider.setHandler([answer](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{200, answer};
    });
}

// GNOME 43: mutter has no data control and its portal no global shortcuts. The remote desktop's consent is the
// portal's dialog, answered with Share; the dictation, started and stopped by the links a custom shortcut of
// GNOME's runs, is typed into the native field key by key under the Russian layout in use, and the user's
// clipboard is not touched. The shortcut portal is missing, which leaves the page's key binding lines for GNOME in
// place. Polish and Cyrillic together, which no layout group types, arrive whole all the same: through XWayland's
// clipboard, which mutter hands the native field, and the paste keys, which Ctrl+V is while the Russian group is in
// use, with the user's copy given back.
TEST(GnomeDesktopTest, TheRemoteDesktopDialogAnsweredADictationArrivesWholeInANativeWaylandFieldTypedOrPasted)
{
    if (!inPrivateDesktopWaylandSession("gnome"))
        GTEST_SKIP() << "runs in a GNOME session of its own (GnomeDesktopTest.InAPrivateGnomeSession)";
    EndToEndFixture f;
    // The session's layouts are Russian and English (ORVIX_DESKTOP_KEYBOARD_LAYOUTS of the test's entry), Russian
    // in use: GNOME's input sources say the first, as GnomeInputSources reads them from `mru-sources`.
    PortalDesktopApp desktop(f, true, [] { return std::optional<quint32>(0); });
    const QString unprepared = desktop.prepare();
    ASSERT_TRUE(unprepared.isEmpty()) << unprepared.toStdString();
    EXPECT_FALSE(WaylandPasteboard(desktop.connection).isAvailable())
        << "mutter offers data control: the text need not be typed";
    // The X clipboard of the application's XWayland, as the executable's; typing leaves it alone.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "mutter started no XWayland";
    desktop.make(&f.pasteboard);
    const qint64 clipboardBefore = f.pasteboard.changeCount();
    desktop.keys.start();
    ASSERT_TRUE(waitUntil([&] { return desktop.keys.consent()->state() == KeyboardConsent::State::asking; }));
    {
        // The portal's dialog, as a screen reader's user finds it: remote interaction allowed, then Share.
        test::AtSpiTestClient portal(QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"));
        ASSERT_TRUE(portal.find(QStringLiteral("frame"), QStringLiteral("Remote desktop")));
        const std::optional<test::AccessibleNode> allow
            = portal.find(QStringLiteral("check box"), QStringLiteral("Allow remote interaction"));
        ASSERT_TRUE(allow) << portal.tree().toStdString();
        if (!allow->hasState(QStringLiteral("checked"))) {
            ASSERT_TRUE(portal.act(QStringLiteral("check box"), QStringLiteral("Allow remote interaction")));
        }
        // Share takes the answer once remote interaction is allowed.
        ASSERT_TRUE(waitUntil([&] {
            const QList<test::AccessibleNode> share
                = portal.matching(QStringLiteral("push button"), QStringLiteral("_Share Share"));
            return !share.isEmpty() && share.first().hasState(QStringLiteral("sensitive"));
        })) << portal.tree().toStdString();
        ASSERT_TRUE(portal.act(QStringLiteral("push button"), QStringLiteral("_Share Share")));
    }
    ASSERT_TRUE(waitUntil([&] { return desktop.keys.consent()->state() == KeyboardConsent::State::granted; }))
        << "the remote desktop's keyboard: " << int(desktop.keys.consent()->state());
    // The seat has a keyboard once the portal's is there, and the typed text is checked against its keymap: Russian
    // in use, English beside it.
    ASSERT_TRUE(waitUntil([&] { return desktop.layout.layout() != nullptr; })) << "no keymap from the compositor";
    EXPECT_TRUE(desktop.layout.layout()->unreachable(XkbTypingLayout::keysymsOf(QString::fromUtf8("Привет"))).isEmpty())
        << "the compositor's keymap has no Russian group in use:\n"
        << desktop.layout.layout()->keymapText().left(400).toStdString();
    EXPECT_EQ(desktop.layout.layout()->unreachable(XkbTypingLayout::keysymsOf(QStringLiteral("ok"))).size(), 2);
    ASSERT_TRUE(waitUntil([&] { return desktop.shortcuts.state() == PortalGlobalShortcuts::State::unavailable; }))
        << "GNOME 43 has no shortcuts portal: " << int(desktop.shortcuts.state());
    EXPECT_EQ(desktop.shortcuts.shortcutsConsent()->state(), ShortcutsConsent::State::unavailable);
    // The Shortcuts page tells the user so: the shortcut needs GNOME's own custom shortcuts, whose lines it gives;
    // the paste works now that it is allowed.
    const QVariantMap shortcutLine = thisDesktopLine(f, QStringLiteral("shortcut"));
    EXPECT_EQ(shortcutLine.value(QStringLiteral("status")), QStringLiteral("needsSetup"));
    EXPECT_TRUE(shortcutLine.value(QStringLiteral("advice")).toString().contains(QStringLiteral("custom shortcuts")))
        << shortcutLine.value(QStringLiteral("advice")).toString().toStdString();
    EXPECT_TRUE(f.app->settingsWindow()
                    ->shortcuts()
                    ->desktopSupport()
                    .value(QStringLiteral("bindings"))
                    .toString()
                    .contains(QStringLiteral("orvix://dictation/start")));
    EXPECT_EQ(thisDesktopLine(f, QStringLiteral("paste")).value(QStringLiteral("status")), QStringLiteral("works"));

    // Russian, which the group in use types: typed.
    const QString typed = QString::fromUtf8("Привет, мир.");
    gnomeAnswers(f, "привет, мир");
    ASSERT_TRUE(startNativeWaylandField(f.target));
    const std::shared_ptr<Transcript> transcript = f.dictateByLinks(desktop.dictation);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->finalText(), typed);
    EXPECT_TRUE(f.target.waitForText(QStringLiteral("fixture") + typed)) << f.target.text.toStdString();
    f.expectSaved(transcript);
    EXPECT_EQ(f.pasteboard.plainText(), "the user's clipboard");
    EXPECT_EQ(f.pasteboard.changeCount(), clipboardBefore + 1) << "only the user's copy was written";

    // Polish and Russian, which no group types: pasted, by the V key of the English group while the Russian is in
    // use.
    const QString whole = QString::fromUtf8("Zażółć gęślą jaźń — «Привет».");
    gnomeAnswers(f, "zażółć gęślą jaźń — «Привет»");
    GnomeUsersCopy user;
    ASSERT_TRUE(user.copy(QStringLiteral("the user's copy")));
    ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's copy"; }))
        << "the application never read the user's copy";
    f.clipboardCopiedElsewhere = true;
    const std::shared_ptr<Transcript> pasted = f.dictateByLinks(desktop.dictation);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->finalText(), whole);
    EXPECT_TRUE(f.target.waitForText(QStringLiteral("fixture") + typed + whole)) << f.target.text.toStdString();
    EXPECT_TRUE(f.pasteboard.lastWriteFetched()) << "the field read the dictation's text";
    ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's copy"; }))
        << "the clipboard is given back once the field has read it";
    EXPECT_EQ(test::clipboardReadByAnotherXClient(), "the user's copy");
}
