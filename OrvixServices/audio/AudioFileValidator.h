#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>

namespace orvix {

// Checks a local audio file before it is sent to the backend and returns its bytes.
namespace AudioFileValidator {

inline const QStringList supportedFormats{
    QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("flac")};
inline constexpr qint64 maxFileSize = 100 * 1024 * 1024;

// Throws ZephraneAPIError::invalidAudioFile for a missing file, an unsupported extension or a file over
// 100 MB; a failed read throws FileSystemError.
QByteArray validate(const QUrl& fileURL);

} // namespace AudioFileValidator

} // namespace orvix
