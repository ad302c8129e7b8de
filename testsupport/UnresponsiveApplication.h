#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>

#include <utility>

namespace orvix::test {

// Another application that has stopped answering: the platform tests' binary (in the build folder that
// ORVIX_BINARY_DIR names) started with --unresponsive-application-fixture. Once started, it has the keyboard
// focus, holds the clipboard and the primary selection and answers no selection request and no accessibility
// call; it says "selection request <n>" for each request it takes, "requestor gone <n>" once the window of
// request n is destroyed, and "call <interface>.<member>" for each accessibility call. Each line it says is kept
// with the count of the caller's ticks at the moment the main thread read it. Killed when the object goes.
class UnresponsiveApplication {
public:
    UnresponsiveApplication() = default;
    ~UnresponsiveApplication();
    UnresponsiveApplication(const UnresponsiveApplication&) = delete;
    UnresponsiveApplication& operator=(const UnresponsiveApplication&) = delete;

    // Starts it and waits until it says it is ready; `tickCount` (which must outlive the object) is read at
    // each line.
    bool start(const int* tickCount);

    // Each line said, with the ticks counted when it was read.
    const QList<std::pair<QByteArray, int>>& lines() const { return m_lines; }
    // The ticks counted when a line was read, or -1 before it is said.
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
    const int* m_ticks = nullptr;
};

} // namespace orvix::test
