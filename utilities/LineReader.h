#pragma once

#include "AsyncStream.h"
#include "Coding.h"
#include "TransportError.h"

#include <QByteArray>

#include <memory>

namespace orvix {

// The longest line the reader gives, without its line end (1 MiB).
inline constexpr qsizetype maximumLineLength = 1024 * 1024;

// The lines of a byte stream as they complete: split at LF, with a CR before the LF removed, a last line
// without LF given at the end, and empty lines kept (server-sent events end each event with one). The byte
// stream's error ends the lines after the lines before it; dropping the lines drops the bytes. A line longer
// than maximumLineLength ends the lines with a DecodingError (dataCorrupted) in its place.
AsyncStream<QByteArray> readLines(AsyncStream<QByteArray> bytes);

// As above, and `endedMidLine` turns true just before a last line without LF is given: the body ended inside it.
AsyncStream<QByteArray> readLines(AsyncStream<QByteArray> bytes, std::shared_ptr<bool> endedMidLine);

// Reads a line (or what it completes) with `read`. Qt can report a connection lost in the middle of a chunked
// body as the body's orderly end, when it notices the closed socket before the error; the body's last line then
// arrives cut off. So when that unterminated last line fails to decode, the failure is the connection's:
// TransportError (RemoteHostClosedError) rather than DecodingError. A whole line that fails stays a DecodingError.
template <typename Read>
decltype(auto) readLineOfBody(bool endedMidLine, Read&& read)
{
    try {
        return std::forward<Read>(read)();
    } catch (const DecodingError&) {
        if (!endedMidLine)
            throw;
        throw TransportError(
            QNetworkReply::RemoteHostClosedError, QStringLiteral("The connection closed in the middle of a line"));
    }
}

} // namespace orvix
