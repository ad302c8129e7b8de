/*
 * Turns a playback error into the sentence shown to a user, built from the kind of failure, the
 * file name and any detail.
 */
#include "AudioPlayer.h"

namespace orvix {

QString AudioPlayerError::errorDescription() const
{
    // A name gets curly quotes, so "a.wav" reads “a.wav”; without one the sentence opens with "The
    // recording".
    const QString name = fileName.isEmpty() ? QStringLiteral("The recording") : QStringLiteral("“%1”").arg(fileName);
    QString text;
    switch (kind) {
    case Kind::fileNotFound:
        text = QStringLiteral("%1 could not be found.").arg(name);
        break;
    case Kind::notReadable:
        text = QStringLiteral("%1 cannot be read: you do not have permission to open it.").arg(name);
        break;
    case Kind::notAudio:
        text = QStringLiteral("%1 is not an audio file that can be played.").arg(name);
        break;
    case Kind::playbackFailed:
        text = QStringLiteral("%1 could not be played.").arg(name);
        break;
    case Kind::cancelled:
        text = QStringLiteral("Opening %1 was cancelled.").arg(name);
        break;
    }
    // The detail follows as given, after one space.
    if (!detail.isEmpty())
        text += QLatin1Char(' ') + detail;
    return text;
}

} // namespace orvix
