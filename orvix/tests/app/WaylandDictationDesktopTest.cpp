// A dictation on Wayland as a user of sway has it: Right Ctrl held, the compositor's own binding (the lines the
// application gives for sway) runs the executable again with the start and stop links, which the running
// instance receives; the text arrives in a native Wayland field through the compositor's clipboard and the
// application's virtual keyboard, and the user's clipboard is given back. Runs in a Wayland session of its own
// (the test "WaylandDictationDesktopTest.InAPrivateWaylandSession").
#include "SingleInstanceGuard.h"
#include "WaylandConnection.h"
#include "WaylandKeySynthesizer.h"
#include "WaylandPasteboard.h"
#include "app/DictationEndToEndFixture.h"
#include "app/WaylandTestDevices.h"
#include "shortcuts/CompositorShortcutBindings.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QProcess>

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

} // namespace

TEST(WaylandDictationDesktopTest, RightControlHeldThroughTheCompositorsBindingDictatesIntoANativeWaylandField)
{
    if (!inPrivateWaylandDictationSession())
        GTEST_SKIP() << "runs in a Wayland session of its own (WaylandDictationDesktopTest.InAPrivateWaylandSession)";
    EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    WaylandConnection connection;
    WaylandPasteboard clipboard(connection);
    WaylandKeySynthesizer keys(connection, &f.keys);
    ASSERT_TRUE(clipboard.isAvailable()) << "the compositor offers no data control";
    ASSERT_TRUE(keys.isAvailable()) << "the compositor offers no virtual keyboard";
    f.clipboard = &clipboard;
    f.pasteKeys = &keys;
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("please send the report by friday"));
    ASSERT_FALSE(dictation.isEmpty());
    f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{200, R"({"text": "please send the report"})"};
    });
    f.makeApp();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    f.choosePolishedMode();

    // The running instance, as the executable's later launches find it.
    SingleInstanceGuard instance;
    ASSERT_TRUE(instance.tryBecomePrimary()) << instance.failure().toStdString();
    QObject::connect(&instance, &SingleInstanceGuard::argumentsReceived, f.app.get(),
        [&f](const QStringList& arguments) { f.app->handleArguments(arguments); });
    // sway's binding, as the application words it for the user.
    const QString executable = QDir(qEnvironmentVariable("ORVIX_BINARY_DIR")).filePath(QStringLiteral("orvix/orvix"));
    QFile config(qEnvironmentVariable("ORVIX_SWAY_CONFIG"));
    ASSERT_TRUE(config.open(QIODevice::Append));
    config.write("\n" + CompositorShortcutBindings::sway(executable).toUtf8() + "\n");
    config.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral("swaymsg"), {QStringLiteral("reload")}), 0);

    // A native Wayland field has the keyboard.
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    f.target.process.setProcessEnvironment(native);
    ASSERT_TRUE(f.target.start());
    CompositorKeyboard keyboard;
    ASSERT_TRUE(keyboard.start());

    const std::shared_ptr<Transcript> transcript = f.dictate(
        dictation, [&] { return keyboard.key(evdevRightControl, true); },
        [&] { return keyboard.key(evdevRightControl, false); });
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->finalText(), "Please send the report.");
    EXPECT_TRUE(f.target.waitForText("fixturePlease send the report.")) << f.target.text.toStdString();
    EXPECT_TRUE(waitUntil([&] { return clipboard.lastWriteFetched(); })) << "the field read the dictation's text";
    ASSERT_TRUE(waitUntil([&] { return clipboard.plainText() == "the user's clipboard"; }))
        << "the clipboard is given back once the field has read it";
    EXPECT_EQ(wlPaste(), "the user's clipboard") << "another client pastes the user's clipboard again";
    f.expectSaved(transcript);
}
