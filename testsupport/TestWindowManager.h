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

    // Starts it on `display` and waits until it has named itself on the root window.
    bool start(const QString& display)
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(m_environment);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(int(hangGuard.count())))
            return false;
        return waitUntil([this] {
            QProcess query;
            query.setProcessEnvironment(m_environment);
            query.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return query.waitForFinished(int(hangGuard.count())) && query.readAll().contains("window id");
        });
    }

    ~TestWindowManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(int(hangGuard.count()));
    }

private:
    QProcess m_process;
    QProcessEnvironment m_environment;
};

} // namespace orvix::test
