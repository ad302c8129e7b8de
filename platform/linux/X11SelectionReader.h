#pragma once

#include "SelectionReader.h"

#include <QThreadPool>

#include <memory>

namespace orvix {

// Selections read through an X connection of the reader's own, on one thread of its own, so that an owner
// that never answers holds up no one but that thread, and only until the read's deadline. Nothing is read
// without a display.
class X11SelectionReader final : public SelectionReader {
public:
    // On the display named (the session's, $DISPLAY, when empty).
    explicit X11SelectionReader(QByteArray display = {});
    ~X11SelectionReader() override;

    QFuture<std::optional<Content>> read(
        Selection selection, bool allFormats, std::chrono::milliseconds deadline) override;
    QFuture<void> setAside(Selection selection) override;

    struct Connection;

private:
    // One thread, which keeps the connection for the reader's life; reads run one after the other.
    QThreadPool m_thread;
    std::shared_ptr<Connection> m_connection;
};

} // namespace orvix
