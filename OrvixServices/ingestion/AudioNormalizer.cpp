/*
 * Runs ffmpeg through the command runner to make the WAV file, and reads the length of an audio
 * file. normalize awaits the command and counts it as done only if it exits with 0 and the output
 * file exists.
 */
#include "AudioNormalizer.h"

#include "CommandRunner.h"
#include "MediaIngestionError.h"
#include "audio/AudioFileReader.h"

#include <QFileInfo>

namespace orvix {

QStringList AudioNormalizer::conversionArguments(const QString& inputPath, const QString& outputPath)
{
    // "-y" overwrites an existing output without asking, and "-vn" leaves out video. The samples
    // take 32,000 bytes per second: 16,000 of 2 bytes each, on one channel.
    return {QStringLiteral("-y"), QStringLiteral("-i"), inputPath, QStringLiteral("-vn"), QStringLiteral("-ac"),
        QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-c:a"),
        QStringLiteral("pcm_s16le"), outputPath};
}

QCoro::Task<void> AudioNormalizer::normalize(QString ffmpegPath, QString inputPath, QString outputPath,
    std::optional<QUrl> logFileURL, CancellationToken cancellation) const
{
    QCoro::Task<CommandResult> running = runCommand(ffmpegPath, conversionArguments(inputPath, outputPath), {},
        std::nullopt, logFileURL, CommandLimits{.cancellation = cancellation});
    const CommandResult result = co_await std::move(running);
    if (result.exitCode != 0)
        throw MediaIngestionError::audioConversionFailed(
            QStringLiteral("ffmpeg exited with code %1").arg(result.exitCode), logFileURL);
    if (!QFileInfo::exists(outputPath))
        throw MediaIngestionError::audioConversionFailed(QStringLiteral("ffmpeg produced no output file"), logFileURL);
}

double AudioNormalizer::audioDuration(const QString& path)
{
    const AudioFileReader reader(path);
    return reader.durationSeconds();
}

} // namespace orvix
