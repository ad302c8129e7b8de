#include "TestSupport.h"
#include "XdgInstalledApplications.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;
namespace Apps = orvix::ApplicationIdentifiers;

namespace {

void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray entry(const char* icon, const char* extra = "")
{
    return QByteArray("[Desktop Entry]\nType=Application\nName=App\nIcon=") + icon + "\n" + extra
        + "\n[Desktop Action new]\nType=Link\n";
}

} // namespace

TEST(InstalledApplications, DesktopEntriesAndIconsFromTheXdgFolders)
{
    test::TempDir home, system, pixmaps;
    write(home.filePath("applications/org.mozilla.firefox.desktop"), entry("firefox"));
    write(system.filePath("applications/org.mozilla.firefox.desktop"), entry("ignored"));
    write(system.filePath("icons/hicolor/48x48/apps/firefox.png"), "png");
    write(system.filePath("icons/hicolor/256x256/apps/firefox.png"), "png");
    write(system.filePath("applications/com.hnc.Discord.desktop"), entry("discord"));
    write(pixmaps.filePath("discord.xpm"), "xpm");
    write(system.filePath("applications/com.apple.Safari.desktop"), entry("safari", "Hidden=true"));
    write(system.filePath("applications/us.zoom.xos.desktop"), "[Desktop Entry]\nType=Link\n");
    write(system.filePath("applications/com.figma.Desktop.desktop"), entry(qPrintable(system.filePath("figma.svg"))));
    write(system.filePath("figma.svg"), "svg");
    write(system.filePath("applications/com.telegram.desktop.desktop"), entry("../../etc/passwd"));

    const XdgInstalledApplications apps({home.path(), system.path()}, {pixmaps.path()});
    EXPECT_EQ(
        apps.applicationLocation("org.mozilla.firefox"), home.filePath("applications/org.mozilla.firefox.desktop"));
    EXPECT_EQ(apps.iconPath("org.mozilla.firefox"), system.filePath("icons/hicolor/256x256/apps/firefox.png"));
    EXPECT_EQ(apps.iconPath("com.hnc.Discord"), pixmaps.filePath("discord.xpm"));
    EXPECT_EQ(apps.iconPath("com.figma.Desktop"), system.filePath("figma.svg"));
    EXPECT_FALSE(apps.iconPath("com.telegram.desktop"));
    EXPECT_FALSE(Apps::isInstalled("com.apple.Safari", apps)); // hidden
    EXPECT_FALSE(Apps::isInstalled("us.zoom.xos", apps)); // not an application
    EXPECT_FALSE(Apps::isInstalled("ORG.MOZILLA.FIREFOX", apps));
    EXPECT_FALSE(Apps::isInstalled("../applications/org.mozilla.firefox", apps));
    EXPECT_FALSE(Apps::appIcon("com.example.missing", apps));

    const QList<Apps::InstalledApp> installed = Apps::allInstalledApps(apps);
    EXPECT_EQ(installed,
        (QList<Apps::InstalledApp>{{"com.hnc.Discord", "Discord"}, {"com.figma.Desktop", "Figma"},
            {"org.mozilla.firefox", "Firefox"}, {"com.telegram.desktop", "Telegram"}}));
    EXPECT_TRUE(Apps::installedApps({}, apps).isEmpty());
}

TEST(InstalledApplications, SortsByDisplayNameInPlainTextOrder)
{
    FakeInstalledApplications apps;
    for (const char* id : {"a", "b", "c", "d"})
        apps.locations.insert(id, "/x");
    const auto sorted = Apps::installedApps(
        {{"a", "iTerm"}, {"b", "Zoom"}, {"c", "1Password 7"}, {"d", "Arc"}, {"e", "Missing"}}, apps);
    QStringList names;
    for (const auto& app : sorted)
        names << app.displayName;
    EXPECT_EQ(names, (QStringList{"1Password 7", "Arc", "Zoom", "iTerm"}));
}
