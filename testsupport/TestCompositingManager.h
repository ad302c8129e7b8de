#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

namespace orvix::test {

// A compositing manager (xcompmgr, which scripts/setup installs) on an X display, for tests of what translucent
// windows do with and without one. It runs from start() until stop() or the object's end.
class TestCompositingManager {
public:
    static bool isInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty(); }

    bool start(const QString& display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("xcompmgr"), QStringList());
        return m_process.waitForStarted(int(hangGuard.count()));
    }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QString output() { return QString::fromUtf8(m_process.readAll()); }

    // Ends it as a user's session would (SIGTERM); the server drops its selection with its connection.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(int(hangGuard.count()));
    }
    ~TestCompositingManager() { stop(); }

private:
    QProcess m_process;
};

} // namespace orvix::test
