#include "transcription/TranscriptionService.h"

#include "BackgroundWork.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

namespace orvix {

// How one run of the encoder ended. Not file-local: a coroutine's frame holds it.
struct AudioTranscodingRun {
    bool started = false;
    bool succeeded = false;
    bool noAudioStream = false;
    QString lastErrorLine;
};

namespace {

AudioTranscodingRun runAudioTranscoder(const QString& program, const QString& source, const QString& output)
{
    // An argument list, never a shell: the paths are passed as they are.
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
        QStringLiteral("error"), QStringLiteral("-n"), QStringLiteral("-i"), source, QStringLiteral("-map"),
        QStringLiteral("0:a:0"), QStringLiteral("-vn"), QStringLiteral("-c:a"), QStringLiteral("aac"),
        QStringLiteral("-f"), QStringLiteral("ipod"), output});
    process.start();
    AudioTranscodingRun run;
    run.started = process.waitForStarted(-1);
    if (!run.started)
        return run;
    process.waitForFinished(-1);
    run.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    run.noAudioStream = errors.contains(QLatin1String("matches no streams"));
    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        run.lastErrorLine = lines.last().trimmed();
    return run;
}

} // namespace

QCoro::Task<QString> TranscriptionService::transcodeAudioToM4A(QString sourcePath)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (program.isEmpty())
        throw TranscriptionError::invalidConfiguration(QStringLiteral("Failed to create m4a export session"));
    const QString output
        = QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a"));
    QCoro::Task<AudioTranscodingRun> running = runInBackground<AudioTranscodingRun>(
        [program, sourcePath, output] { return runAudioTranscoder(program, sourcePath, output); });
    const AudioTranscodingRun run = co_await std::move(running);
    if (run.succeeded && QFile::exists(output))
        co_return output;
    // Nothing half-written stays behind.
    QFile::remove(output);
    if (!run.started)
        throw TranscriptionError::invalidConfiguration(QStringLiteral("Failed to create m4a export session"));
    if (run.noAudioStream)
        throw TranscriptionError::invalidConfiguration(QStringLiteral("Audio file contains no audio tracks"));
    throw TranscriptionError::invalidConfiguration(
        run.lastErrorLine.isEmpty() ? QStringLiteral("Unknown export failure") : run.lastErrorLine);
}

} // namespace orvix
