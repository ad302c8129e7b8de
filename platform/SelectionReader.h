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
    // The selection as it stands now is no longer read: until its owner claims it again (a new selection, even of
    // the same text), reads find nothing. For a selection we have pasted over, which its owner goes on holding
    // though its window shows it no more. Ordered with the reads: a read asked for after this sees it. Done, as
    // the result says, on the reader's thread: claims made since the call may be set aside too.
    virtual QFuture<void> setAside(Selection selection) = 0;
};

} // namespace orvix
