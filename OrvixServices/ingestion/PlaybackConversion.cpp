/*
 * Converts a media file to WAV by running ffmpeg as a child process, then turns its outcome into
 * either nothing or a sentence for the user. The exit status and the output's size decide success;
 * the error text only chooses the wording.
 */
#include "ingestion/PlaybackConversion.h"

#include "common/ChildProcess.h"
#include "ingestion/DependencyManager.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace orvix {

QCoro::Task<std::optional<QString>> convertForPlayback(QString source, QString output)
{
    const std::optional<DependencyManager::ToolLocation> ffmpeg
        = DependencyManager::locateTool(QStringLiteral("ffmpeg"), DependencyManager::Configuration::standard());
    if (!ffmpeg)
        co_return QStringLiteral("ffmpeg, which converts it for playing, is not installed.");
    // An argument list, never a shell; "file:" keeps a name that looks like another of ffmpeg's protocols a
    // plain path.
    ChildProcess::Request request;
    request.program = ffmpeg->path;
    // "-y" lets ffmpeg replace an existing output, and "-nostdin" keeps it from waiting for input.
    // "-loglevel error" matters further down, where the error text is searched and its last line
    // shown.
    request.arguments = {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
        QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
        QStringLiteral("file:") + QFileInfo(source).absoluteFilePath(), QStringLiteral("-map"), QStringLiteral("0:a:0"),
        QStringLiteral("-vn"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), QStringLiteral("-f"),
        QStringLiteral("wav"), QStringLiteral("file:") + QFileInfo(output).absoluteFilePath()};
    // Hours of recording convert in well under this.
    request.timeout = std::chrono::minutes(10);
    // Declared outside the try block because the result is read after it. Only a failed launch is
    // caught; other exceptions reach the awaiting caller.
    std::optional<ChildProcess::Result> run;
    try {
        QCoro::Task<ChildProcess::Result> running = ChildProcess::run(std::move(request));
        run = co_await std::move(running);
    } catch (const ChildProcessLaunchError& error) {
        co_return QStringLiteral("ffmpeg could not be started: %1").arg(error.errorDescription());
    }
    if (run->succeeded() && QFileInfo(output).size() > 0)
        co_return std::nullopt;
    QFile::remove(output);
    const QString errors = run->standardErrorText();
    if (errors.contains(QLatin1String("matches no streams")))
        co_return QStringLiteral("It holds no sound.");
    // The last non-empty line is quoted, so "a\nb\n" shows "b".
    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    co_return lines.isEmpty()
        ? QStringLiteral("ffmpeg could not convert it for playing.")
        : QStringLiteral("ffmpeg could not convert it for playing: %1").arg(lines.last().trimmed());
}

} // namespace orvix
