#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QString>

#include <functional>

namespace orvix::test {

// The platform tests' text-field fixture as another application with the keyboard focus (ORVIX_BINARY_DIR
// names the build folder): its field's text as it reports it, and "copy <text>" as a user's copy there. The
// field is the fixture's "editable" one unless `start` names another mode ("selected": "fixture text" with
// "text" selected; "stray-selection-bounds": the same, its characters' bounds reported far from the field).
struct TextFieldFixtureProcess {
    QProcess process;
    // The editable field holds "fixture" before its first report.
    QString text = QStringLiteral("fixture");
    bool reported = false; // "ready" seen by `startReporting`

    bool start(const QString& mode = QStringLiteral("editable"))
    {
        launch(mode);
        return process.waitForStarted(int(test::hangGuard.count())) && waitForLine("ready");
    }
    // As `start`, but this process handles none of its events until the field has the focus, as an application
    // that is busy while another comes up: whatever its windows were about to do (a window mapped at its launch
    // takes the focus once its mapping is handled) comes after the field took the focus, as it may under load.
    bool startWithoutHandlingEvents(const QString& mode = QStringLiteral("editable"))
    {
        launch(mode);
        if (!process.waitForStarted(int(test::hangGuard.count())))
            return false;
        const QDeadlineTimer deadline(test::hangGuard);
        while (!deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(20);
            while (process.canReadLine()) {
                const QByteArray read = process.readLine().chopped(1);
                if (read.startsWith("text "))
                    text = QString::fromUtf8(read.mid(5));
                if (read == "ready")
                    return true;
            }
        }
        return false;
    }
    // Reads the fixture's lines until one equals `line`, keeping the field's latest text.
    bool waitForLine(const QByteArray& line)
    {
        return waitForLineThat([&line](const QByteArray& read) { return read == line; });
    }
    // The same until the field's text ends with `ending`, whatever the dictation joined it with.
    bool waitForTextEndingWith(const QString& ending)
    {
        return waitForLineThat([&ending](const QByteArray& read) {
            return read.startsWith("text ") && QString::fromUtf8(read.mid(5)).endsWith(ending);
        });
    }
    bool waitForLineThat(const std::function<bool(const QByteArray&)>& wanted)
    {
        bool seen = false;
        const auto readLines = [&] {
            while (!seen && process.canReadLine()) {
                const QByteArray read = process.readLine().chopped(1);
                if (read.startsWith("text "))
                    text = QString::fromUtf8(read.mid(5));
                seen = wanted(read);
            }
        };
        waitUntil([&] {
            readLines();
            if (!seen && process.waitForReadyRead(20))
                readLines();
            return seen;
        });
        return seen;
    }
    bool waitForText(const QString& expected) { return waitForLine("text " + expected.toUtf8()); }
    // Started instead of `start()` where the event loop runs meanwhile (the benchmarks): each report updates
    // `text` as it arrives and then calls `onText`, so that its moment can be taken.
    bool startReporting(std::function<void()> onText, const QString& mode = QStringLiteral("editable"))
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this, onText] {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().chopped(1);
                if (line == "ready")
                    reported = true;
                if (line.startsWith("text ")) {
                    text = QString::fromUtf8(line.mid(5));
                    if (onText)
                        onText();
                }
            }
        });
        launch(mode);
        return process.waitForStarted(int(test::hangGuard.count())) && waitUntil([this] { return reported; });
    }
    void copy(const QString& copied) { process.write("copy " + copied.toUtf8() + "\n"); }
    // The fixture's process started in `mode`, not waited for.
    void launch(const QString& mode)
    {
        if (mode == QLatin1String("selected") || mode == QLatin1String("stray-selection-bounds"))
            text = QStringLiteral("fixture text");
        process.setProgram(
            QDir(qEnvironmentVariable("ORVIX_BINARY_DIR")).filePath(QStringLiteral("platform/orvix_platformTests")));
        process.setArguments({QStringLiteral("--text-field-fixture=") + mode});
        process.start();
    }
    ~TextFieldFixtureProcess()
    {
        process.kill();
        process.waitForFinished(int(test::hangGuard.count()));
    }
};

} // namespace orvix::test
