#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>

#include <utility>

struct xcb_connection_t;

namespace orvix::test {

// Another application that has stopped answering: the platform tests' binary (in the build folder that
// ORVIX_BINARY_DIR names) started with --unresponsive-application-fixture. Once started, it has the keyboard
// focus, holds the clipboard and the primary selection and answers no selection request and no accessibility
// call; it says "selection request <n>" for each request it takes, "requestor gone <n>" once the window of
// request n is destroyed, and "call <interface>.<member>" for each accessibility call. Killed when the object goes.
class UnresponsiveApplication {
public:
    UnresponsiveApplication() = default;
    ~UnresponsiveApplication();
    UnresponsiveApplication(const UnresponsiveApplication&) = delete;
    UnresponsiveApplication& operator=(const UnresponsiveApplication&) = delete;

    // Starts it and waits until it says it is ready.
    bool start();
    // One turn of the calling thread, told to the X server from a connection of this object's: a thread that is
    // held up tells none. The application counts the turns the server had carried out before each request and
    // each requestor's end, in the server's own order, so the counts do not depend on when either process got to
    // read its events or lines.
    void tick();

    // Each line said, with the turns counted before what it tells (-1 for a line that tells no X event).
    const QList<std::pair<QByteArray, int>>& lines() const { return m_lines; }
    // The turns counted before what a line tells, or -1 before it is said.
    int ticksAt(const QByteArray& line) const;
    // How many lines said so far start with `prefix`.
    int count(const QByteArray& prefix) const;
    // The number of the request that another X client's read of the clipboard, sent now, reached it as; -1
    // when none reached it within the hang guard. The server hands requests over in the order it carries them
    // out: every request of others that came before this call came before the probe's.
    int probedRequestNumber();

private:
    QProcess m_process;
    QList<std::pair<QByteArray, int>> m_lines;
    // The connection tick() tells the server through, and the property it changes.
    xcb_connection_t* m_ticking = nullptr;
    quint32 m_root = 0;
    quint32 m_tickAtom = 0;
    quint32 m_tickCount = 0;
};

} // namespace orvix::test
