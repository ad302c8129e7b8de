// A dictation with Orvix as its Debian package installs it: the executable unpacked from the package that
// scripts/check-installed built (not the build folder's), started in a fresh home whose user has finished the first
// run, in the private desktop. Right Ctrl is held while a LibriVox utterance plays into the virtual microphone of a
// sound server of the test's; the words, heard on the device as a fresh install hears them (no key, no backend),
// arrive in another application's field, and the clipboard the user had is given back.
// Runs in a desktop session of its own ("InstalledDictationDesktopTest.InAPrivateDesktop").
#include "PulseAudioTestServer.h"
#include "ScopedEnvironment.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "X11TestKeys.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::waitUntil;
using namespace std::chrono_literals;

namespace {

bool installedDesktop()
{
    return test::inItsOwnDesktop("ORVIX_INSTALLED_DESKTOP");
}

// Where scripts/check-installed unpacked the package of the build it checked (scripts/test's GCC build unless
// ORVIX_BUILD_DIR names another), or ORVIX_INSTALLED_EXECUTABLE.
QString installedExecutable()
{
    if (!qEnvironmentVariableIsEmpty("ORVIX_INSTALLED_EXECUTABLE"))
        return qEnvironmentVariable("ORVIX_INSTALLED_EXECUTABLE");
    const QString build = qEnvironmentVariableIsEmpty("ORVIX_BUILD_DIR") ? QStringLiteral("build-check")
                                                                         : qEnvironmentVariable("ORVIX_BUILD_DIR");
    return QDir(QDir(qEnvironmentVariable("ORVIX_SOURCE_DIR")).filePath(build))
        .filePath(QStringLiteral("installed/unpacked/usr/bin/orvix"));
}

// The same bound as the build's own dictation tests give played speech heard on the device.
constexpr double kInstalledSpeechErrorBound = 0.6;

} // namespace

TEST(InstalledDictationDesktopTest, RightCtrlHeldDictatesIntoAnotherApplicationWithTheUnpackedPackage)
{
    if (!installedDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (InstalledDictationDesktopTest.InAPrivateDesktop)";
    const QString executable = installedExecutable();
    ASSERT_TRUE(QFileInfo(executable).isExecutable())
        << executable.toStdString() << " is missing: run scripts/check-installed on a build first (scripts/test does)";
    // An installed layout: the desktop entry beside bin/, which a build folder does not have.
    ASSERT_TRUE(QFile::exists(
        QFileInfo(executable).absolutePath() + QStringLiteral("/../share/applications/com.brentavox.orvix.desktop")))
        << executable.toStdString() << " is not an installed executable";
    const QString utterance = test::libriVoxFolder() + QStringLiteral("/sense_and_sensibility_01_austen_64kb-0880.wav");
    const QString said = QStringLiteral("he was not an ill disposed young man");
    ASSERT_TRUE(QFile::exists(utterance));

    test::PulseAudioTestServer pulse(QStringLiteral("virtmic"));
    ASSERT_TRUE(pulse.ready());
    test::TempDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, folder] :
        {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
            {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}}) {
        ASSERT_TRUE(QDir().mkpath(home.filePath(folder)));
        env.insert(name, home.filePath(folder));
    }
    ASSERT_TRUE(
        QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    env.insert("PULSE_SERVER", pulse.address());
    env.insert("QT_LOGGING_RULES", "com.brentavox.orvix.*=true");

    // The home's user has finished the first run, written as the executable will read it.
    {
        test::ScopedEnvironment folders;
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            folders.set(name, env.value(QLatin1String(name)).toUtf8());
        std::unique_ptr<UserDefaults> defaults
            = UserDefaults::openShared(UserDefaults::defaultConfigDirectory(), [](const QString&) {});
        UbiquitousKeyValueStore cloud;
        Settings settings(*defaults, cloud);
        settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    }

    QProcess orvix;
    orvix.setProcessEnvironment(env);
    QByteArray log;
    const auto seen = [&](const char* text, qsizetype from = 0) {
        log += orvix.readAllStandardError();
        return log.indexOf(text, from) >= 0;
    };
    const auto stop = qScopeGuard([&] {
        orvix.terminate();
        if (!orvix.waitForFinished(30000))
            orvix.kill();
    });
    orvix.start(executable, {});
    ASSERT_TRUE(orvix.waitForStarted(30000));
    ASSERT_TRUE(waitUntil([&] { return seen("Orvix startup complete"); }, 60s)) << log.toStdString();
    // A launch from the menu shows the main window, which the window manager focuses once it is mapped; on a busy
    // machine that came after the field below had taken the focus, and the dictation went to Orvix's own window.
    // The user clicks into the other application once Orvix is on the screen, and so does the test.
    ASSERT_TRUE(waitUntil([&] { return seen("Keeping markdown web views loaded"); }, 60s)) << log.toStdString();

    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(field.startReporting({}));
    field.copy(QStringLiteral("the user's clipboard"));
    QThread::msleep(300);
    test::handlePostedEvents();

    const qsizetype before = log.size();
    ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Control_R"), true));
    ASSERT_TRUE(waitUntil([&] { return seen("Recording started on device", before); })) << log.toStdString();
    QProcess player;
    player.setProcessEnvironment(pulse.environment());
    player.start("paplay", {"--latency-msec=20", "--device=micfeed", utterance});
    EXPECT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }));
    EXPECT_EQ(player.exitCode(), 0);
    ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Control_R"), false));

    ASSERT_TRUE(waitUntil([&] {
        seen("");
        return field.text != QLatin1String("fixture");
    })) << "no text reached the field:\n"
        << log.mid(before).toStdString();
    ASSERT_TRUE(field.text.startsWith(QLatin1String("fixture")));
    const QString pasted = field.text.mid(7).trimmed();
    EXPECT_LT(TranscriptAccuracy::wordErrorRate(pasted, said), kInstalledSpeechErrorBound) << pasted.toStdString();
    EXPECT_TRUE(waitUntil([&] { return seen("Text paste completed", before); })) << log.mid(before).toStdString();
    EXPECT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QLatin1String("the user's clipboard"); }))
        << "the clipboard is given back once the field has read it";
}
