#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <tuple>

namespace orvix::test {

// Points the user's data and cache folders (the recordings and the files' copies among them) into a test's own
// folder while it lives.
class TestUserFolders {
public:
    explicit TestUserFolders(const TempDir& dir)
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            m_previous.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qputenv(name, dir.filePath(QString::fromLatin1(name)).toUtf8());
        }
    }
    ~TestUserFolders()
    {
        for (const auto& [name, value, wasSet] : m_previous) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    TestUserFolders(const TestUserFolders&) = delete;
    TestUserFolders& operator=(const TestUserFolders&) = delete;

private:
    QList<std::tuple<const char*, QByteArray, bool>> m_previous;
};

// A second of a 440 Hz tone, 16 kHz mono, made by sox.
inline void writeToneWav(const QString& path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
        {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
            QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path,
            QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("440")});
    ASSERT_TRUE(sox.waitForFinished(int(hangGuard.count())));
    ASSERT_EQ(sox.exitCode(), 0);
}

} // namespace orvix::test
