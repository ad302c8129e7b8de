/*
 * Turns a recording's first audio track into an AAC .m4a file by running ffmpeg as a child
 * process. The caller gets the path of a new file and has to delete it; on failure the output is
 * removed and a TranscriptionError is thrown, its text taken from what ffmpeg wrote to standard
 * error.
 */
#include "transcription/TranscriptionService.h"

#include "common/ChildProcess.h"
#include "ingestion/DependencyManager.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace orvix {

QCoro::Task<QString> TranscriptionService::transcodeAudioToM4A(QString sourcePath, QString outputFolder)
{
    // The ffmpeg media ingestion runs: its own copy, then /usr/local/bin, then the system's.
    const std::optional<DependencyManager::ToolLocation> ffmpeg
        = DependencyManager::locateTool(QStringLiteral("ffmpeg"), DependencyManager::Configuration::standard());
    if (!ffmpeg)
        throw TranscriptionError::invalidConfiguration(QStringLiteral("Failed to create m4a export session"));
    // An empty folder means the temporary one. The fresh UUID keeps runs from sharing a file name.
    const QString output = QDir(outputFolder.isEmpty() ? QDir::tempPath() : outputFolder)
                               .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a"));
    // An argument list, never a shell: the paths are passed as they are.
    ChildProcess::Request request;
    request.program = ffmpeg->path;
    // -n refuses to overwrite and -nostdin keeps ffmpeg from waiting for input. 0:a:0 picks the
    // first audio stream, so a file without one fails with "matches no streams", which is looked
    // for below. The ipod format is ffmpeg's name for its M4A writer.
    request.arguments = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
        QStringLiteral("error"), QStringLiteral("-n"), QStringLiteral("-i"), sourcePath, QStringLiteral("-map"),
        QStringLiteral("0:a:0"), QStringLiteral("-vn"), QStringLiteral("-c:a"), QStringLiteral("aac"),
        QStringLiteral("-f"), QStringLiteral("ipod"), output};
    // Stays empty if the process could not be launched, which is told apart below from a run that
    // failed.
    std::optional<ChildProcess::Result> run;
    try {
        QCoro::Task<ChildProcess::Result> running = ChildProcess::run(std::move(request));
        run = co_await std::move(running);
    } catch (const ChildProcessLaunchError&) {
    }
    if (run && run->succeeded() && QFile::exists(output))
        co_return output;
    // Nothing half-written stays behind.
    QFile::remove(output);
    if (!run)
        throw TranscriptionError::invalidConfiguration(QStringLiteral("Failed to create m4a export session"));
    const QString errors = QString::fromUtf8(run->standardError);
    if (errors.contains(QLatin1String("matches no streams")))
        throw TranscriptionError::invalidConfiguration(QStringLiteral("Audio file contains no audio tracks"));
    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    throw TranscriptionError::invalidConfiguration(
        lines.isEmpty() ? QStringLiteral("Unknown export failure") : lines.last().trimmed());
}

} // namespace orvix
