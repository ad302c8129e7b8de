#include "XdgAutostartLaunchAtLogin.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orvix;

TEST(XdgAutostartLaunchAtLoginTest, WritesAnEntryThatRunsTheProgramAndRemovesIt)
{
    test::TempDir dir;
    const QString autostart = QDir(dir.path()).filePath("config/autostart");
    // A path with a blank, a quote, a dollar and a per-cent sign must reach Exec unharmed.
    const QString program = QStringLiteral("/opt/my apps/or\"vix$HOME%u/orvix");
    XdgAutostartLaunchAtLogin launch(program, autostart);
    EXPECT_FALSE(launch.isEnabled());

    ASSERT_TRUE(launch.setEnabled(true));
    EXPECT_TRUE(launch.isEnabled());
    QFile file(launch.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my apps/or\\\\\"vix\\\\$HOME%%u/orvix\"\n")))
        << text.toStdString();

    ASSERT_TRUE(launch.setEnabled(false));
    EXPECT_FALSE(QFile::exists(launch.entryPath()));
    EXPECT_FALSE(launch.isEnabled());
    EXPECT_TRUE(launch.setEnabled(false)) << "switching off twice is fine";
}

TEST(XdgAutostartLaunchAtLoginTest, AHiddenEntryCountsAsOff)
{
    test::TempDir dir;
    XdgAutostartLaunchAtLogin launch("/usr/bin/orvix", dir.path());
    QFile file(launch.entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=orvix\nHidden=true\n");
    file.close();
    EXPECT_FALSE(launch.isEnabled());
}

TEST(XdgAutostartLaunchAtLoginTest, TheEntryOfAnEarlierVersionCountsAndIsReplacedNotDoubled)
{
    const QString earlier = "[Desktop Entry]\nType=Application\nExec=\"/home/u/orvix/build-release/orvix/orvix\"\n";
    for (const bool enable : {true, false}) {
        SCOPED_TRACE(enable ? "switched on again" : "switched off");
        test::TempDir dir;
        XdgAutostartLaunchAtLogin launch("/usr/bin/orvix", dir.path());
        EXPECT_EQ(QFileInfo(launch.entryPath()).fileName(), "com.brentavox.orvix.desktop");
        const QString earlierPath = QDir(dir.path()).filePath("orvix.desktop");
        QFile file(earlierPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier.toUtf8());
        file.close();
        EXPECT_TRUE(launch.isEnabled());

        ASSERT_TRUE(launch.setEnabled(enable));
        EXPECT_FALSE(QFile::exists(earlierPath)) << "only one entry may start Orvix";
        EXPECT_EQ(QFile::exists(launch.entryPath()), enable);
        EXPECT_EQ(launch.isEnabled(), enable);
    }
}
