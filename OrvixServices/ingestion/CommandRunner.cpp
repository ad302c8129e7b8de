#include "CommandRunner.h"

#include "common/ChildProcess.h"
#include "logging/AppLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <chrono>
#include <cmath>
#include <memory>

namespace orvix {

namespace {

const Logger& commandRunnerLog()
{
    static const Logger logger(QStringLiteral("MediaIngestion.CommandRunner"));
    return logger;
}

} // namespace

// Both streams of a run appended to one file, chunk by chunk as they arrive. A failure to open it is logged
// and the run goes on without it; a failed write is dropped, since the output is still held in memory.
class CommandLogFile {
public:
    explicit CommandLogFile(const std::optional<QUrl>& url)
    {
        if (!url)
            return;
        const QString path = url->toLocalFile();
        QString failure;
        if (path.isEmpty())
            failure = QStringLiteral("The log file is not a local file.");
        else if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            failure = QStringLiteral("The log folder could not be created.");
        else {
            m_file.setFileName(path);
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
                failure = m_file.errorString();
        }
        if (!failure.isEmpty())
            commandRunnerLog().error(QStringLiteral("Failed to open log file: %1").arg(failure));
    }

    void append(const QByteArray& chunk)
    {
        QMutexLocker locker(&m_lock);
        if (m_file.isOpen())
            m_file.write(chunk);
    }

    void close()
    {
        QMutexLocker locker(&m_lock);
        if (m_file.isOpen())
            m_file.close();
    }

private:
    QMutex m_lock;
    QFile m_file;
};

namespace {

std::optional<std::chrono::milliseconds> commandDuration(std::optional<double> seconds)
{
    if (!seconds || !(*seconds > 0))
        return std::nullopt;
    // Beyond a year is no limit a caller means; it also keeps the count in range.
    const double bounded = std::min(*seconds, 365.0 * 24 * 3600);
    return std::chrono::milliseconds(qint64(std::ceil(bounded * 1000)));
}

} // namespace

QCoro::Task<CommandResult> runCommand(QString executablePath, QStringList arguments,
    QHash<QString, QString> environment, std::optional<double> timeout, std::optional<QUrl> logFileURL,
    CommandLimits limits)
{
    auto log = std::make_shared<CommandLogFile>(logFileURL);
    ChildProcess::Request request{
        .program = executablePath,
        .arguments = std::move(arguments),
        .environment = std::move(environment),
        .timeout = commandDuration(timeout),
        .silenceTimeout = commandDuration(limits.silenceTimeout),
        .cancellation = limits.cancellation,
        .onOutput = [log](ChildProcess::Stream, const QByteArray& chunk) { log->append(chunk); },
    };
    ChildProcess::Result result;
    try {
        QCoro::Task<ChildProcess::Result> running = ChildProcess::run(std::move(request));
        result = co_await std::move(running);
    } catch (...) {
        log->close();
        throw;
    }
    log->close();
    co_return CommandResult{
        .exitCode = result.exitCode,
        .standardOutput = result.standardOutputText(),
        .standardError = result.standardErrorText(),
        .logFileURL = logFileURL,
        .timedOut = result.timedOut,
        .silenceTimedOut = result.silenceTimedOut,
    };
}

} // namespace orvix
