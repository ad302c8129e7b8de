#pragma once

#include "AsyncStream.h"

#include <QByteArray>

namespace orvix {

// The lines of a byte stream as they complete: split at LF, with a CR before the LF removed, a last line
// without LF given at the end, and empty lines kept (server-sent events end each event with one). The byte
// stream's error ends the lines after the lines before it; dropping the lines drops the bytes.
AsyncStream<QByteArray> readLines(AsyncStream<QByteArray> bytes);

} // namespace orvix
