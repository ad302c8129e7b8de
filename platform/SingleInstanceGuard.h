#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace orvix {

// Keeps one Orvix per user session. The first process listens on a local socket in the user's private
// runtime folder; a later process hands its URL arguments to it and exits. A later process without
// arguments asks the running one to come forward.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // `socketPath` defaults to "orvix.sock" in $XDG_RUNTIME_DIR (only the user can enter that folder).
    explicit SingleInstanceGuard(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);

    static QString defaultSocketPath();

    // True when this process is now the running instance; false when another one answers.
    bool tryBecomePrimary();
    // Hands `arguments` to the running instance; false when none answers or it did not confirm.
    bool forwardToPrimary(const QStringList& arguments, int timeoutMs = 3000) const;

    QString socketPath() const { return m_socketPath; }

    // Bounds on what the running instance accepts from a peer.
    static constexpr int maxArguments = 32;
    static constexpr qint64 maxMessageBytes = 64 * 1024;

signals:
    // Another launch asked for these arguments (empty: it only asked the application to come forward).
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnection();

    QString m_socketPath;
    QLocalServer m_server;
};

} // namespace orvix
