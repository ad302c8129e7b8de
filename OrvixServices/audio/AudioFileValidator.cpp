/*
 * Runs a chain of checks on a local file, from cheap path tests to the size, and loads the whole
 * content into memory only once they have passed. The first check that fails decides the error the
 * caller gets.
 */
#include "audio/AudioFileValidator.h"

#include "ZephraneAPIError.h"
#include "capture/RecordingStemFiles.h"

#include <QFile>
#include <QFileInfo>

namespace orvix {

QByteArray AudioFileValidator::validate(const QUrl& fileURL)
{
    // A URL that is not a local file gives an empty path and is refused as missing.
    const QString path = fileURL.toLocalFile();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw ZephraneAPIError::invalidAudioFile(QStringLiteral("File does not exist"));
    // Only the part after the last dot counts, as a file URL's path extension does.
    const QString extension = info.fileName().contains(u'.') ? info.suffix().toLower() : QString();
    if (!supportedFormats.contains(extension)) {
        throw ZephraneAPIError::invalidAudioFile(QStringLiteral("Unsupported format '%1'. Supported formats: %2")
                                                     .arg(extension, supportedFormats.join(QStringLiteral(", "))));
    }
    // A directory named "song.wav" gets past the existence and extension checks and is stopped
    // here.
    if (!info.isFile())
        throw ZephraneAPIError::invalidAudioFile(QStringLiteral("Cannot determine file size"));
    const qint64 size = info.size();
    // The limit itself is allowed: 104857600 bytes pass, one more does not.
    if (size > maxFileSize) {
        throw ZephraneAPIError::invalidAudioFile(QStringLiteral("File too large (%1MB). Maximum size: %2MB")
                                                     .arg(size / (1024 * 1024))
                                                     .arg(maxFileSize / (1024 * 1024)));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(path, file.errorString());
    return file.readAll();
}

} // namespace orvix
