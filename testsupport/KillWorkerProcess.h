#pragma once

#include "TestSupport.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

namespace orvix::test {

// A copy of the running test binary started as a worker (the disabled test `workerTest`, with `environment` added
// to its own), read line by line and killed outright with SIGKILL, for tests of what a killed process leaves.
class KillWorkerProcess {
public:
    KillWorkerProcess(const QString& workerTest, const QHash<QString, QString>& environment)
    {
        QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.begin(); it != environment.end(); ++it)
            inherited.insert(it.key(), it.value());
        m_process.setProcessEnvironment(inherited);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=") + workerTest, QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    ~KillWorkerProcess() { kill(); }
    KillWorkerProcess(const KillWorkerProcess&) = delete;
    KillWorkerProcess& operator=(const KillWorkerProcess&) = delete;

    // The next line the worker says; none when it ended or said nothing for `silence`.
    std::optional<QString> nextLine(std::chrono::milliseconds silence = hangGuard)
    {
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(int(silence.count())))
                return m_process.canReadLine() ? std::optional(QString::fromUtf8(m_process.readLine()).trimmed())
                                               : std::nullopt;
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Reads lines until one starting with `prefix`; its number (0 when none follows), or -1 when the worker failed
    // ("failed …"), ended or said nothing for `silence`. Its other lines (gtest's own) are passed over. A worker
    // whose way to the line is long work (a transcription) is given as long as that work is given elsewhere.
    qint64 waitFor(const QString& prefix, std::chrono::milliseconds silence = hangGuard)
    {
        while (true) {
            const std::optional<QString> line = nextLine(silence);
            if (!line || line->startsWith(QStringLiteral("failed"))) {
                ADD_FAILURE() << "the worker stopped: " << qPrintable(line.value_or(QStringLiteral("(silent)")));
                return -1;
            }
            if (line->startsWith(prefix))
                return line->mid(prefix.size()).toLongLong();
        }
    }
    // The worker's own end, awaited up to `guard`: what it printed that was not read yet, and its exit code, none when
    // it crashed (a sanitizer's report aborts it) or had not ended, when it is killed.
    struct Exit {
        QByteArray output;
        std::optional<int> code;
    };
    Exit waitForExit(std::chrono::milliseconds guard = awaitHangGuard)
    {
        const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(int(guard.count()));
        if (!ended)
            kill();
        Exit exit{m_process.readAll(), std::nullopt};
        if (ended && m_process.exitStatus() == QProcess::NormalExit)
            exit.code = m_process.exitCode();
        return exit;
    }
    // SIGKILL, then the worker's end is awaited: nothing of it runs on while the files are checked.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(int(hangGuard.count()));
    }

private:
    QProcess m_process;
};

} // namespace orvix::test
