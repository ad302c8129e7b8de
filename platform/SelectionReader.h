#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace orvix {

// Reads what another application holds on the clipboard or as the primary selection without the caller
// waiting: an owner asked for its data may take any time to answer, or never answer, so every read runs on
// a thread of the reader's own and gives up at its deadline.
class SelectionReader {
public:
    enum class Selection { clipboard, primary };
    struct Format {
        // A MIME type ("text/plain" for the selection's UTF-8 text).
        QString mimeType;
        QByteArray data;
        bool operator==(const Format&) const = default;
    };
    struct Content {
        QList<Format> formats;
        // Whether the owner is the application whose window is active: the same X client, or a window of
        // the same process.
        bool ownerIsFocusedApplication = false;
    };

    virtual ~SelectionReader() = default;
    // The selection's content: every format it offers, or its text alone. Nothing when no one owns it or the
    // owner did not answer before the deadline.
    virtual QFuture<std::optional<Content>> read(
        Selection selection, bool allFormats, std::chrono::milliseconds deadline)
        = 0;
};

} // namespace orvix
