#include "PortalDesktopAppearance.h"

#include "StandInSettingsPortal.h"
#include "TestSupport.h"
#include "ToolkitDesktopAppearance.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

const QString appearanceSettings = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");
using Preference = DesktopAppearance::ColorPreference;

} // namespace

TEST(PortalDesktopAppearanceTest, ReadsTheSchemeAndAnimationsAtStartFromNewAndOlderPortals)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "older portal" : "newer portal");
        test::StandInSettingsPortal portal;
        ASSERT_TRUE(portal.isServing());
        portal.nestsReadValues = nested;
        portal.set(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
        portal.set(gnomeInterfaceSettings, QStringLiteral("enable-animations"), false);

        PortalDesktopAppearance appearance(QDBusConnection::sessionBus(), portal.serviceName());
        EXPECT_EQ(appearance.colorPreference(), Preference::noPreference) << "nothing is waited for on the way in";
        QSignalSpy changed(&appearance, &DesktopAppearance::changed);
        ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
        EXPECT_EQ(appearance.colorPreference(), Preference::dark);
        EXPECT_FALSE(appearance.animationsEnabled());
        EXPECT_EQ(changed.size(), 2);
    }
}

TEST(PortalDesktopAppearanceTest, FollowsTheDesktopsChangesAndIgnoresOtherSettings)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    test::StandInSettingsPortal portal;
    ASSERT_TRUE(portal.isServing());
    portal.set(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(0)));
    PortalDesktopAppearance appearance(QDBusConnection::sessionBus(), portal.serviceName());
    ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
    EXPECT_EQ(appearance.colorPreference(), Preference::noPreference);
    EXPECT_TRUE(appearance.animationsEnabled()) << "a desktop without the switch keeps animations";

    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    const auto colorScheme = [](uint value) { return QVariant::fromValue(value); };
    // Signals are handled in the order sent: once the last change of each step shows, those before it have
    // been handled too, and any of them that counted would show in the number of changes.
    portal.change(appearanceSettings, QStringLiteral("accent-color"), colorScheme(1));
    portal.change(gnomeInterfaceSettings, QStringLiteral("color-scheme"), colorScheme(1));
    portal.change(gnomeInterfaceSettings, QStringLiteral("enable-animations"), QStringLiteral("no"));
    portal.change(appearanceSettings, QStringLiteral("color-scheme"), colorScheme(2));
    ASSERT_TRUE(waitUntil([&] { return appearance.colorPreference() == Preference::light; }));
    EXPECT_EQ(changed.size(), 1) << "only the desktop's colour scheme counts";
    EXPECT_TRUE(appearance.animationsEnabled());

    portal.change(appearanceSettings, QStringLiteral("color-scheme"), colorScheme(2));
    portal.change(gnomeInterfaceSettings, QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(waitUntil([&] { return !appearance.animationsEnabled(); }));
    EXPECT_EQ(changed.size(), 2) << "the same scheme again is no change";
    EXPECT_EQ(appearance.colorPreference(), Preference::light);

    // A value a later portal may send: no preference this knows of.
    portal.change(appearanceSettings, QStringLiteral("color-scheme"), colorScheme(7));
    ASSERT_TRUE(waitUntil([&] { return appearance.colorPreference() == Preference::noPreference; }));
    portal.change(appearanceSettings, QStringLiteral("color-scheme"), colorScheme(1));
    ASSERT_TRUE(waitUntil([&] { return appearance.colorPreference() == Preference::dark; }));
    EXPECT_EQ(changed.size(), 4);
}

TEST(PortalDesktopAppearanceTest, AChangeBeforeTheFirstAnswerIsNotUndoneByIt)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    test::StandInSettingsPortal portal;
    ASSERT_TRUE(portal.isServing());
    portal.holdsReads = true;
    portal.set(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)));
    portal.set(gnomeInterfaceSettings, QStringLiteral("enable-animations"), true);
    PortalDesktopAppearance appearance(QDBusConnection::sessionBus(), portal.serviceName());
    ASSERT_TRUE(waitUntil([&] { return portal.reads == 2; }));

    // The desktop turns dark while the reads are on their way; their answers, sent after, still say light.
    portal.change(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
    ASSERT_TRUE(waitUntil([&] { return appearance.colorPreference() == Preference::dark; }));
    portal.set(appearanceSettings, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)));
    portal.set(gnomeInterfaceSettings, QStringLiteral("enable-animations"), false);
    portal.answerHeldReads();
    ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
    EXPECT_EQ(appearance.colorPreference(), Preference::dark);
    EXPECT_FALSE(appearance.animationsEnabled()) << "the setting that did not change is read";
}

TEST(PortalDesktopAppearanceTest, WithoutAPortalOrItsSettingsTheDefaultsStand)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    {
        // No one owns the name.
        PortalDesktopAppearance appearance(
            QDBusConnection::sessionBus(), QStringLiteral("com.brentavox.orvix.Test.NoSuchPortal"));
        ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
        EXPECT_EQ(appearance.colorPreference(), Preference::noPreference);
        EXPECT_TRUE(appearance.animationsEnabled());
    }
    {
        // A portal without either setting answers NotFound.
        test::StandInSettingsPortal portal;
        ASSERT_TRUE(portal.isServing());
        PortalDesktopAppearance appearance(QDBusConnection::sessionBus(), portal.serviceName());
        ASSERT_TRUE(waitUntil([&] { return appearance.hasRead(); }));
        EXPECT_EQ(portal.reads, 2);
        EXPECT_EQ(appearance.colorPreference(), Preference::noPreference);
        EXPECT_TRUE(appearance.animationsEnabled());
    }
    {
        // No bus at all.
        PortalDesktopAppearance appearance(QDBusConnection(QStringLiteral("orvix-no-such-connection")));
        EXPECT_TRUE(appearance.hasRead());
        EXPECT_EQ(appearance.colorPreference(), Preference::noPreference);
    }
}

namespace {

// A configuration folder of the test's own for GTK's files, GNOME's settings kept by GLib's keyfile backend in that
// folder (never the user's dconf database) and, where a test gives one, a stand-in xfconf-query.
struct ToolkitAppearanceFolder {
    test::TempDir folder;
    QProcessEnvironment environment = [this] {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        variables.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        return variables;
    }();
    QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));

    ToolkitDesktopAppearance::Options options(const QString& xfconfQuery = QString()) const
    {
        return {.environment = environment, .gsettings = gsettings, .xfconfQuery = xfconfQuery};
    }
    QString configPath(const QString& name) const { return folder.filePath(QStringLiteral("config/") + name); }

    // Written as a settings tool or an editor saves it: a new file renamed over the old one.
    void writeSettings(const QString& gtk, const QByteArray& contents) const
    {
        QDir().mkpath(configPath(gtk));
        QSaveFile file(configPath(gtk + QStringLiteral("/settings.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        ASSERT_TRUE(file.commit());
    }
    bool setGnome(const QString& key, const QString& value) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(gsettings, {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"), key, value});
        return process.waitForFinished(int(test::hangGuard.count())) && process.exitCode() == 0;
    }
};

// A stand-in for a desktop's command-line tool: a shell script the test writes.
void writeStandInTool(const QString& path, const QByteArray& script)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

TEST(ToolkitDesktopAppearanceTest, ReadsGtksSettingsFiles)
{
    const struct {
        const char* contents;
        bool dark;
    } cases[] = {
        {"[Settings]\ngtk-application-prefer-dark-theme=1\n", true},
        {"[Settings]\ngtk-application-prefer-dark-theme = true\ngtk-theme-name=Adwaita\n", true},
        {"[Settings]\ngtk-theme-name=Adwaita-dark\n", true},
        {"[Settings]\ngtk-theme-name=\"Arc-Dark\"\n", true},
        {"[Settings]\ngtk-theme-name=Adwaita:dark\n", true},
        {"[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=0\n", false},
        // The last line of a key counts.
        {"[Settings]\ngtk-application-prefer-dark-theme=1\ngtk-application-prefer-dark-theme=false\n", false},
        // Another group's keys, comments and a name that only holds "dark" tell nothing.
        {"[Other]\ngtk-application-prefer-dark-theme=1\n", false},
        {"[Settings]\n# gtk-theme-name=Adwaita-dark\n", false},
        {"[Settings]\ngtk-theme-name=Darkroom\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToolkitDesktopAppearance::settingsFileSaysDark(c.contents).value_or(false), c.dark) << c.contents;
    EXPECT_FALSE(ToolkitDesktopAppearance::settingsFileSaysDark(QByteArray("[Settings]\ngtk-theme-name=Adwaita-dark\n")
        + QByteArray(ToolkitDesktopAppearance::maximumSettingsFileSize, '#')))
        << "a file larger than any settings file is not read";
}

// On a desktop without a settings portal (openbox, i3), the colour scheme comes from GTK's settings file, and a
// change of the file shows while the application runs: the preference the application is built with, the portal
// first and the toolkits' settings after it.
TEST(ToolkitDesktopAppearanceTest, WithoutAPortalGtksDarkSettingIsTheDesktopsAndIsFollowed)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    ToolkitAppearanceFolder config;
    config.writeSettings(QStringLiteral("gtk-3.0"), "[Settings]\ngtk-application-prefer-dark-theme=1\n");
    PortalDesktopAppearance portal(QDBusConnection::sessionBus(), QStringLiteral("com.brentavox.orvix.Test.NoPortal"));
    ToolkitDesktopAppearance toolkit(config.options());
    LayeredDesktopAppearance desktop(portal, toolkit);
    ASSERT_TRUE(waitUntil([&] { return portal.hasRead() && toolkit.hasRead(); }));
    EXPECT_EQ(desktop.colorPreference(), Preference::dark);
    EXPECT_TRUE(desktop.animationsEnabled());

    QSignalSpy changed(&desktop, &DesktopAppearance::changed);
    config.writeSettings(QStringLiteral("gtk-3.0"), "[Settings]\ngtk-theme-name=Adwaita\n");
    ASSERT_TRUE(waitUntil([&] { return desktop.colorPreference() == Preference::noPreference; }))
        << "a light theme leaves the scheme to the palette";
    EXPECT_EQ(changed.size(), 1);

    // GTK 4's file, in a folder made while the application runs.
    config.writeSettings(QStringLiteral("gtk-4.0"), "[Settings]\ngtk-theme-name=Yaru-dark\n");
    ASSERT_TRUE(waitUntil([&] { return desktop.colorPreference() == Preference::dark; }));
    QFile::remove(config.configPath(QStringLiteral("gtk-4.0/settings.ini")));
    ASSERT_TRUE(waitUntil([&] { return desktop.colorPreference() == Preference::noPreference; }));
}

// GNOME's own scheme decides over GTK's files, through gsettings where it is installed (its keyfile backend here, in
// the test's folder); Xfce's theme through its xfconf-query (a stand-in here: Xfce is not installed).
TEST(ToolkitDesktopAppearanceTest, GnomesSchemeAndXfcesThemeAreFollowed)
{
    ToolkitAppearanceFolder config;
    if (!config.gsettings.isEmpty()) {
        config.writeSettings(QStringLiteral("gtk-3.0"), "[Settings]\ngtk-theme-name=Adwaita-dark\n");
        ToolkitDesktopAppearance gnome(config.options());
        ASSERT_TRUE(waitUntil([&] { return gnome.hasRead(); }));
        EXPECT_EQ(gnome.colorPreference(), Preference::dark);
        ASSERT_TRUE(config.setGnome(QStringLiteral("color-scheme"), QStringLiteral("prefer-light")));
        ASSERT_TRUE(waitUntil([&] { return gnome.colorPreference() == Preference::light; }))
            << "GNOME's explicit light is not followed";
        ASSERT_TRUE(config.setGnome(QStringLiteral("color-scheme"), QStringLiteral("default")));
        ASSERT_TRUE(waitUntil([&] { return gnome.colorPreference() == Preference::dark; })) << "back to GTK's theme";
        QFile::remove(config.configPath(QStringLiteral("gtk-3.0/settings.ini")));
        ASSERT_TRUE(waitUntil([&] { return gnome.colorPreference() == Preference::noPreference; }));
        ASSERT_TRUE(config.setGnome(QStringLiteral("gtk-theme"), QStringLiteral("Adwaita-dark")));
        ASSERT_TRUE(waitUntil([&] { return gnome.colorPreference() == Preference::dark; }));
    } else {
        ADD_FAILURE() << "gsettings is not installed (libglib2.0-bin)";
    }

    // xfconf-query answering the theme from a file, and in its monitoring mode saying, as the real one does, that it
    // has begun (a change made before it began is read again then), and then telling each change of it.
    const QString theme = config.folder.filePath(QStringLiteral("xfce-theme"));
    const QString tool = config.folder.filePath(QStringLiteral("xfconf-query"));
    writeStandInTool(tool,
        "#!/bin/sh\n"
        "[ \"$1 $2 $3 $4\" = \"-c xsettings -p /Net/ThemeName\" ] || exit 1\n"
        "if [ \"$5\" = -m ]; then\n"
        "  last=$(cat '"
            + theme.toUtf8()
            + "')\n"
              "  printf \"Start monitoring channel 'xsettings':\\n\\n\"\n"
              "  while sleep 0.05; do now=$(cat '"
            + theme.toUtf8()
            + "');"
              " [ \"$now\" = \"$last\" ] || { echo 'set: /Net/ThemeName'; last=$now; }; done\n"
              "fi\n"
              "cat '"
            + theme.toUtf8() + "'\n");
    const auto setTheme = [&](const QByteArray& name) {
        QSaveFile file(theme);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name + '\n');
        EXPECT_TRUE(file.commit());
    };
    setTheme("Greybird");
    config.gsettings.clear();
    ToolkitDesktopAppearance xfce(config.options(tool));
    ASSERT_TRUE(waitUntil([&] { return xfce.hasRead(); }));
    EXPECT_EQ(xfce.colorPreference(), Preference::noPreference);
    setTheme("Greybird-dark");
    ASSERT_TRUE(waitUntil([&] { return xfce.colorPreference() == Preference::dark; }))
        << "Xfce's theme is not followed";
}

// A change told while an earlier read is still out: the earlier read's answer, when it comes last, is older than the
// setting and must not replace what the later read found.
TEST(ToolkitDesktopAppearanceTest, AnEarlierReadAnsweringLastDoesNotUndoALaterOne)
{
    ToolkitAppearanceFolder config;
    config.gsettings.clear();
    const QString first = config.folder.filePath(QStringLiteral("first-read"));
    const QString changed = config.folder.filePath(QStringLiteral("changed"));
    const QString answerFirst = config.folder.filePath(QStringLiteral("answer-first"));
    const QString tool = config.folder.filePath(QStringLiteral("xfconf-query"));
    // The first read holds its answer, the light theme of before the change, until the test lets it go; the
    // monitor tells one change when the test makes it; every later read answers the dark theme at once.
    writeStandInTool(tool,
        "#!/bin/sh\n"
        "[ \"$1 $2 $3 $4\" = \"-c xsettings -p /Net/ThemeName\" ] || exit 1\n"
        "if [ \"$5\" = -m ]; then\n"
        "  while [ ! -e '"
            + changed.toUtf8()
            + "' ]; do sleep 0.02; done\n"
              "  echo 'set: /Net/ThemeName'\n"
              "  exec sleep 100000\n"
              "fi\n"
              "if mkdir '"
            + first.toUtf8()
            + "' 2>/dev/null; then\n"
              "  while [ ! -e '"
            + answerFirst.toUtf8()
            + "' ]; do sleep 0.02; done\n"
              "  echo Greybird\n"
              "else\n"
              "  echo Greybird-dark\n"
              "fi\n");
    const auto touch = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };
    ToolkitDesktopAppearance xfce(config.options(tool));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(first); })) << "the first read never started";
    ASSERT_TRUE(touch(changed));
    ASSERT_TRUE(waitUntil([&] { return xfce.colorPreference() == Preference::dark; }))
        << "the read after the change is not followed";
    ASSERT_TRUE(touch(answerFirst));
    ASSERT_TRUE(waitUntil([&] { return xfce.hasRead(); }));
    EXPECT_EQ(xfce.colorPreference(), Preference::dark) << "the older answer replaced the newer one";
}
