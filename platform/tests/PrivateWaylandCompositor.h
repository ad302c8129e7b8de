#pragma once

#include "TestSupport.h"
#include "WaylandConnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

namespace orvix::test {

// A compositor of the test's own, which it can kill: sway on its headless back end without XWayland, as
// scripts/wayland-session starts the session's.
struct PrivateWaylandCompositor {
    QProcess process;
    QString display;
    QTemporaryDir folder;

    bool start()
    {
        const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        QFile config(folder.filePath(QStringLiteral("config")));
        if (!config.open(QIODevice::WriteOnly) || config.write("xwayland disable\n") < 0)
            return false;
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        // Its complaints about the missing graphics devices say nothing here.
        process.setStandardErrorFile(QProcess::nullDevice());
        // sway refuses root: it runs as a user of a namespace of its own, as the session's does.
        const QStringList sway{QStringLiteral("sway"), QStringLiteral("-c"), config.fileName()};
        if (::geteuid() == 0)
            process.start(QStringLiteral("unshare"),
                QStringList{
                    QStringLiteral("--user"), QStringLiteral("--map-user=1000"), QStringLiteral("--map-group=1000")}
                    + sway);
        else
            process.start(sway[0], sway.mid(1));
        if (!process.waitForStarted(int(test::hangGuard.count())))
            return false;
        // Up once a socket other than the session's answers (a killed one's stays behind, unanswered, until the name
        // is taken again).
        return waitUntil([&] {
            if (process.state() == QProcess::NotRunning)
                return true;
            for (const QString& name : runtime.entryList({QStringLiteral("wayland-*")}, QDir::System)) {
                if (name.endsWith(QLatin1String(".lock")) || name == qEnvironmentVariable("WAYLAND_DISPLAY"))
                    continue;
                if (WaylandConnection(name).isConnected()) {
                    display = name;
                    return true;
                }
            }
            return false;
        }) && process.state() == QProcess::Running;
    }
    void kill()
    {
        process.kill();
        process.waitForFinished(int(test::hangGuard.count()));
    }
    ~PrivateWaylandCompositor() { kill(); }
};

} // namespace orvix::test
