/*
 * Helpers for reading realtime events: cleaning an item link, spotting harmless commit errors and
 * wording a socket closure.
 */
#include "realtime/DirectRealtimeTranscription.h"

namespace orvix::DirectRealtimeTranscriptionEvent {

std::optional<QString> previousItemLink(const std::optional<QString>& previousItemID)
{
    if (!previousItemID || previousItemID->trimmed().isEmpty())
        return std::nullopt;
    // Returned untrimmed, so it still matches the item ID exactly.
    return previousItemID;
}

bool isIgnorableError(const QString& message)
{
    // Lowercased so the match ignores case.
    const QString lowered = message.toLower();
    return lowered.contains(QLatin1StringView("input_audio_buffer_commit_empty"))
        || (lowered.contains(QLatin1StringView("error committing input audio buffer"))
            && lowered.contains(QLatin1StringView("buffer too small")));
}

QString socketClosedFailureText(const SocketClosed& closed)
{
    QString text = QStringLiteral("Realtime websocket closed (closeCode=") + QString::number(closed.closeCode);
    // Code 1006 with an absent or empty reason gives just "(closeCode=1006)".
    if (closed.reason && !closed.reason->isEmpty())
        text += QStringLiteral(", reason=") + *closed.reason;
    return text + u')';
}

} // namespace orvix::DirectRealtimeTranscriptionEvent
