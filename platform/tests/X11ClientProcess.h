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
    // Why start() failed.
    QString failure;

    bool start(const QString& display, const QString& grabbedKey = QStringLiteral("none"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--x11-client-fixture=") + grabbedKey});
        if (!process.waitForStarted(int(hangGuard.count())))
            return false;
        const std::optional<QString> ready = nextLine();
        if (!ready || !ready->startsWith(QStringLiteral("ready "))) {
            failure = QStringLiteral("said %1, exit %2, %3")
                          .arg(ready.value_or(QStringLiteral("nothing")))
                          .arg(process.state() == QProcess::NotRunning ? process.exitCode() : -1)
                          .arg(QString::fromUtf8(process.readAllStandardError()));
            return false;
        }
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

// Makes `window` the active one as a pager would (xdotool's own request to the window manager), so a test does
// not depend on whether the window manager gives a new window the focus, and waits until it is.
inline bool activateWithXdotool(const QString& display, quint64 window)
{
    return xdotool(display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)})
        .has_value();
}

} // namespace orvix::test
