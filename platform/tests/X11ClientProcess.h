#pragma once

#include "TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvix::test {

// This binary started again as another X client on a test display (X11ClientFixture.h), and the lines it says.
struct X11ClientProcess {
    QProcess process;
    quint64 window = 0;

    bool start(const QString& display, const QString& grabbedKey = QStringLiteral("none"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--x11-client-fixture=") + grabbedKey});
        if (!process.waitForStarted(int(hangGuard.count())))
            return false;
        const std::optional<QString> ready = nextLine();
        if (!ready || !ready->startsWith(QStringLiteral("ready ")))
            return false;
        window = ready->mid(6).toULongLong();
        return window != 0;
    }

    std::optional<QString> nextLine()
    {
        if (!waitUntil([this] { return process.canReadLine() || process.waitForReadyRead(50); }))
            return std::nullopt;
        return QString::fromUtf8(process.readLine().trimmed());
    }

    // The next key the client received ("key <keysym name>"), passing over focus changes.
    std::optional<QString> nextKey()
    {
        for (;;) {
            const std::optional<QString> line = nextLine();
            if (!line || line->startsWith(QStringLiteral("key ")))
                return line;
        }
    }

    ~X11ClientProcess()
    {
        process.kill();
        process.waitForFinished(int(hangGuard.count()));
    }
};

inline bool xdotoolIsInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Runs xdotool on `display` (its keys are the XTest keys a user's keyboard would send) and returns what it
// printed; none when it failed.
inline std::optional<QString> xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(int(hangGuard.count())) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput().trimmed());
}

} // namespace orvix::test
