#pragma once

#include "KeyboardGrab.h"

#include <QString>

#include <memory>

namespace orvix {

// XGrabKeyboard, on a connection and a small input-only window of the grabber's own, with the events not
// reported to their owners: while the grab is active the X server sends every key to it, whichever window has
// the focus and whatever passive key grabs other clients hold. Its connection is read on the main thread as its
// events come (a socket notifier), so keys reach the recorder there.
class X11KeyboardGrabber final : public KeyboardGrabber {
public:
    // `display` names the X display; empty for $DISPLAY. The connection opens at the first grab.
    explicit X11KeyboardGrabber(QString display = {});
    // Ends a grab still held; its handle then holds nothing.
    ~X11KeyboardGrabber() override;
    X11KeyboardGrabber(const X11KeyboardGrabber&) = delete;
    X11KeyboardGrabber& operator=(const X11KeyboardGrabber&) = delete;

    std::unique_ptr<Grab> grabKeyboard(std::function<void(const GrabbedKeyEvent&)> onKey) override;

    struct Connection;

private:
    QString m_display;
    std::shared_ptr<Connection> m_connection;
};

} // namespace orvix
