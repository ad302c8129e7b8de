#pragma once

#include "Cancellation.h"
#include "logging/AppLogger.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>

#include <optional>

namespace orvix {

// Turns any downloaded audio or video into what speech recognition reads: 16 kHz mono 16-bit PCM WAV.
class AudioNormalizer {
public:
    explicit AudioNormalizer(Logger logger = Logger(QStringLiteral("MediaIngestion.AudioNormalizer")))
        : logger(std::move(logger))
    {
    }

    // The ffmpeg arguments that convert `input` into such a WAV at `output`.
    static QStringList conversionArguments(const QString& inputPath, const QString& outputPath);

    // Throws the runner's launch error or MediaIngestionError::audioConversionFailed.
    QCoro::Task<void> normalize(QString ffmpegPath, QString inputPath, QString outputPath,
        std::optional<QUrl> logFileURL, CancellationToken cancellation = CancellationToken::none()) const;
    // Frames divided by the sample rate (0 without a positive rate); throws AudioFileError.
    static double audioDuration(const QString& path);

    const Logger logger;
};

} // namespace orvix
