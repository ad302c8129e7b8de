#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <chrono>

namespace orvix {

// Keeps one Orvix per user session. Which process runs is decided by a lock file beside the local socket:
// the process that holds the lock is the running instance, and only it removes a socket file left by a
// process that died and listens there. A later process hands its URL arguments to it and exits; one
// without arguments asks the running one to come forward.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // `socketPath` defaults to "orvix.sock" in $XDG_RUNTIME_DIR (only the user can enter that folder). Its
    // folder must belong to the user and be writable by nobody else, or the guard neither listens there
    // nor hands anything to whoever does.
    explicit SingleInstanceGuard(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    static QString defaultSocketPath();

    // True when this process is now the running instance; false when another one holds the lock, or when
    // the guard cannot decide (then failure() says why and there is nobody to hand over to).
    bool tryBecomePrimary();
    const QString& failure() const { return m_failure; }

    struct HandOver {
        bool delivered = false;
        // Why the arguments did not reach the running instance, in words for the person who launched.
        QString failure;
    };
    // Hands `arguments` to the running instance, waiting up to `timeoutMs` for it to listen and confirm. The
    // running one answers from its event loop, which its own start-up (the web engine among it) can hold for
    // seconds on a busy machine: a link clicked then still arrives.
    HandOver forwardToPrimary(const QStringList& arguments, int timeoutMs = 10000) const;

    // A peer that has not sent its whole message within this time is disconnected.
    void setHandOverTimeout(std::chrono::milliseconds timeout) { m_handOverTimeout = timeout; }

    QString socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_socketPath + QStringLiteral(".lock"); }

    // Bounds on what the running instance accepts from a peer.
    static constexpr int maxArguments = 32;
    static constexpr qint64 maxMessageBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds defaultHandOverTimeout{5000};

signals:
    // Another launch asked for these arguments (empty: it only asked the application to come forward).
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnection();

    QString m_socketPath;
    QString m_failure;
    int m_lockFd = -1;
    std::chrono::milliseconds m_handOverTimeout = defaultHandOverTimeout;
    QLocalServer m_server;
};

} // namespace orvix
