#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

namespace orvix::test {

// A window manager (openbox, which scripts/setup installs) on an X display, for tests whose outcome is the
// window manager's to decide: which window gets the focus, which is active. It stops with the object.
class TestWindowManager {
public:
    static bool isInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }

    // Why start() failed: what openbox printed, and whether it had exited.
    QString failure;

    // Starts it on `display` and waits until it has named itself on the root window.
    bool start(const QString& display)
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), display);
        // An X server resets when its last client leaves, and drops the clients that connected meanwhile.
        // With nothing else on a fresh display, each look at the root window below would be that last client,
        // and openbox, connecting during such a reset, would exit at once unable to open the display. A
        // client held open from before openbox starts keeps the server from resetting.
        m_keeper.setProcessEnvironment(m_environment);
        m_keeper.start(QStringLiteral("xprop"), {"-root", "-spy", "_NET_SUPPORTING_WM_CHECK"});
        if (!m_keeper.waitForStarted(int(hangGuard.count()))
            || !waitUntil([this] { return m_keeper.canReadLine() || m_keeper.waitForReadyRead(50); })) {
            failure = QStringLiteral("no client could stay connected to %1: %2")
                          .arg(display, QString::fromUtf8(m_keeper.readAllStandardError()));
            return false;
        }
        // A window manager that stopped leaves its check window's id on the root window: a second test on this
        // display would take that for the new one having started, and type while it is still starting (the
        // focus then moves when it takes over the windows). The property goes first, and the new one writes it.
        QProcess forget;
        forget.setProcessEnvironment(m_environment);
        forget.start(QStringLiteral("xprop"), {"-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
        if (!forget.waitForFinished(int(hangGuard.count())) || forget.exitCode() != 0) {
            failure = QStringLiteral("the root window's window manager check could not be cleared: ")
                + QString::fromUtf8(forget.readAllStandardError());
            return false;
        }
        // GLib prints openbox's messages on standard output, its fatal ones too.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(m_environment);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(int(hangGuard.count()))) {
            failure = QStringLiteral("openbox did not start: ") + m_process.errorString();
            return false;
        }
        const bool named = waitUntil([this] {
            if (m_process.state() == QProcess::NotRunning)
                return true;
            QProcess query;
            query.setProcessEnvironment(m_environment);
            query.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return query.waitForFinished(int(hangGuard.count())) && query.readAll().contains("window id");
        });
        if (named && m_process.state() != QProcess::NotRunning)
            return true;
        failure = (m_process.state() == QProcess::NotRunning
                          ? QStringLiteral("openbox exited (%1 %2)")
                                .arg(m_process.exitStatus() == QProcess::NormalExit ? QStringLiteral("status")
                                                                                    : QStringLiteral("signal"))
                                .arg(m_process.exitCode())
                          : QStringLiteral("openbox still runs but has not named itself on the root window"))
            + QStringLiteral(", having printed: ") + QString::fromUtf8(m_process.readAll());
        return false;
    }

    ~TestWindowManager()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(int(hangGuard.count()));
        }
        if (m_keeper.state() != QProcess::NotRunning) {
            m_keeper.terminate();
            m_keeper.waitForFinished(int(hangGuard.count()));
        }
    }

private:
    QProcess m_process;
    QProcess m_keeper;
    QProcessEnvironment m_environment;
};

} // namespace orvix::test
