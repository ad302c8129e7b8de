#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QString>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace orvix::test {

// An X server of the test's own. On the display the other tests share, a window of theirs can take the
// input focus, and a field whose window is no longer active reports no focus.
struct PrivateXDisplay {
    QProcess server;
    QString name;

    bool start()
    {
        // -noreset: an X server resets when its last client leaves and drops a client that connects meanwhile,
        // which a test's short-lived clients (xprop, xdotool) would otherwise set off between themselves.
        server.start(
            QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"});
        if (!server.waitForStarted(int(hangGuard.count())))
            return false;
        if (!waitUntil([this] { return server.canReadLine() || server.waitForReadyRead(50); }))
            return false;
        name = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());
        return name.size() > 1;
    }
    ~PrivateXDisplay()
    {
        server.terminate();
        server.waitForFinished(int(hangGuard.count()));
    }
};

// An atom of a test's own X connection.
inline xcb_atom_t internTestAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace orvix::test
