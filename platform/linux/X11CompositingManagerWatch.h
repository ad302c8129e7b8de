#pragma once

#include "CompositingManagerWatch.h"

#include <QString>

#include <memory>

namespace orvix {

// The X11 compositing manager: the owner of the selection _NET_WM_CM_S<screen> (the freedesktop.org window
// manager hints), read once at start and then followed through XFixes' selection notifications (a new owner,
// its window destroyed, its client gone), on an X connection of its own whose events the main thread reads as
// they come. Without an X display it reports a compositor running and never changes.
class X11CompositingManagerWatch final : public CompositingManagerWatch {
    Q_OBJECT
public:
    // `display` names the X display; empty for $DISPLAY.
    explicit X11CompositingManagerWatch(QString display = {}, QObject* parent = nullptr);
    ~X11CompositingManagerWatch() override;

    bool isRunning() const override { return m_running; }

private:
    struct Connection;
    void readEvents();

    std::unique_ptr<Connection> m_connection;
    bool m_running = true;
};

} // namespace orvix
