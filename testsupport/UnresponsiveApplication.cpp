/*
 * Drives the fixture process over two channels: the lines it prints, collected in m_lines as they
 * arrive, and a counter on the X root window that tick() raises. start() sets up both; until it
 * has connected, tick() does nothing. New lines are taken in while the calling thread handles
 * events or waits on the process, so a count read without either may lag.
 */
#include "UnresponsiveApplication.h"
#include "TestSupport.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>

#include <xcb/xcb.h>

namespace orvix::test {

namespace {

// A said line and the turns at its end (" at <k>"), or -1 when it gives none.
std::pair<QByteArray, int> parsedLine(const QByteArray& line)
{
    // "selection request 3 at 7" gives {"selection request 3", 7}, and "ready" gives {"ready",
    // -1}. When no number follows the last " at ", the line is kept whole.
    const qsizetype at = line.lastIndexOf(" at ");
    if (at < 0)
        return {line, -1};
    bool number = false;
    const int ticks = line.mid(at + 4).toInt(&number);
    return number ? std::pair{line.left(at), ticks} : std::pair{line, -1};
}

} // namespace

bool UnresponsiveApplication::start()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // Kept before the error check: xcb_connect returns an object even on failure, and the
    // destructor must release it.
    m_ticking = connection;
    if (xcb_connection_has_error(connection))
        return false;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QByteArray name = QByteArrayLiteral("ORVIX_TEST_TICK");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    m_tickAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (m_tickAtom == XCB_ATOM_NONE)
        return false;

    m_process.setProgram(
        QDir(qEnvironmentVariable("ORVIX_BINARY_DIR")).filePath(QStringLiteral("platform/orvix_platformTests")));
    m_process.setArguments({QStringLiteral("--unresponsive-application-fixture")});
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        // A partial line stays buffered until its newline comes, which chopped(1) then drops.
        while (m_process.canReadLine())
            m_lines.append(parsedLine(m_process.readLine().chopped(1)));
    });
    m_process.start();
    return m_process.waitForStarted(int(hangGuard.count())) && waitUntil([this] { return !m_lines.isEmpty(); })
        && m_lines.first().first == "ready";
}

void UnresponsiveApplication::tick()
{
    if (!m_ticking || xcb_connection_has_error(m_ticking))
        return;
    ++m_tickCount;
    xcb_change_property(m_ticking, XCB_PROP_MODE_REPLACE, m_root, m_tickAtom, XCB_ATOM_CARDINAL, 32, 1, &m_tickCount);
    // xcb buffers requests; without the flush the server would not learn of this turn yet.
    xcb_flush(m_ticking);
}

int UnresponsiveApplication::ticksAt(const QByteArray& line) const
{
    // The first of several equal lines counts.
    for (const auto& [said, at] : m_lines) {
        if (said == line)
            return at;
    }
    return -1;
}

int UnresponsiveApplication::count(const QByteArray& prefix) const
{
    return int(
        std::count_if(m_lines.begin(), m_lines.end(), [&](const auto& line) { return line.first.startsWith(prefix); }));
}

int UnresponsiveApplication::probedRequestNumber()
{
    // Counted before writing, so that an earlier probe's answer does not end the wait.
    const int before = count("probe ");
    if (m_process.write("probe\n") != 6 || !waitUntil([&] { return count("probe ") > before; }))
        return -1;
    // From the end, to find the newest answer: "probe 12" gives 12.
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        if (m_lines.at(i).first.startsWith("probe ")) {
            bool number = false;
            const int request = m_lines.at(i).first.mid(6).toInt(&number);
            return number ? request : -1;
        }
    }
    return -1;
}

UnresponsiveApplication::~UnresponsiveApplication()
{
    m_process.kill();
    // Waited for here because m_lines is destroyed before m_process, and output arriving later
    // would be appended to a dead list.
    m_process.waitForFinished(int(hangGuard.count()));
    if (m_ticking)
        xcb_disconnect(m_ticking);
}

} // namespace orvix::test
