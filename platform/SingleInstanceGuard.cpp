#include "SingleInstanceGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvix {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket's folder decides who may listen where a later launch sends its links (which can carry a
// sign-in token): only a folder of this user that nobody else can write to will do. A symbolic link is
// refused, since whoever owns it can point it elsewhere later.
std::optional<QString> unsafeSocketFolder(const QString& folder)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QStringLiteral("cannot use the folder %1: %2").arg(folder, systemError(errno));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("cannot use %1: it is a symbolic link").arg(folder);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("cannot use %1: it is not a folder").arg(folder);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("cannot use the folder %1: it belongs to another user").arg(folder);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("cannot use the folder %1: other users may write to it").arg(folder);
    return std::nullopt;
}

QByteArray handOverMessage(const QStringList& arguments)
{
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

// Why the running instance would refuse `arguments`, told before anything is sent.
std::optional<QString> oversizedHandOver(const QStringList& arguments, qint64 messageBytes)
{
    if (arguments.size() > SingleInstanceGuard::maxArguments) {
        return QStringLiteral("cannot hand over %1 links: the running Orvix takes at most %2 at once")
            .arg(arguments.size())
            .arg(SingleInstanceGuard::maxArguments);
    }
    if (messageBytes <= SingleInstanceGuard::maxMessageBytes)
        return std::nullopt;
    for (const QString& argument : arguments) {
        const qint64 alone = handOverMessage({argument}).size();
        if (alone > SingleInstanceGuard::maxMessageBytes) {
            return QStringLiteral("cannot hand over a link of %1 bytes: the running Orvix takes at most %2 bytes")
                .arg(argument.toUtf8().size())
                .arg(SingleInstanceGuard::maxMessageBytes);
        }
    }
    return QStringLiteral("cannot hand over %1 links of %2 bytes together: the running Orvix takes at most %3 bytes "
                          "at once")
        .arg(arguments.size())
        .arg(messageBytes)
        .arg(SingleInstanceGuard::maxMessageBytes);
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnection);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    // The socket goes while the lock is still held, so that the next holder never finds it.
    m_server.close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstanceGuard::defaultSocketPath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        // A private folder of our own in the shared temporary folder; tryBecomePrimary() checks that it
        // really is ours before using it.
        runtime = QDir::tempPath() + QStringLiteral("/orvix-") + QString::number(::geteuid());
        ::mkdir(QFile::encodeName(runtime).constData(), 0700);
    }
    return QDir(runtime).filePath(QStringLiteral("orvix.sock"));
}

bool SingleInstanceGuard::tryBecomePrimary()
{
    m_failure.clear();
    if (m_server.isListening())
        return true;
    if (const auto unsafe = unsafeSocketFolder(QFileInfo(m_socketPath).absolutePath())) {
        m_failure = *unsafe;
        return false;
    }
    if (m_lockFd < 0) {
        // Close-on-exec: a child process must not keep the lock after this process has gone.
        m_lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lockFd < 0) {
            m_failure = QStringLiteral("cannot open the lock file %1: %2").arg(lockPath(), systemError(errno));
            return false;
        }
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            m_failure = QStringLiteral("cannot lock %1: %2").arg(lockPath(), systemError(errno));
        return false;
    }
    // Holding the lock, this process alone decides: whatever file is there was left by one that died.
    QLocalServer::removeServer(m_socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_socketPath)) {
        m_failure = QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, m_server.errorString());
        ::flock(m_lockFd, LOCK_UN);
        return false;
    }
    return true;
}

SingleInstanceGuard::HandOver SingleInstanceGuard::forwardToPrimary(const QStringList& arguments, int timeoutMs) const
{
    const QByteArray message = handOverMessage(arguments);
    if (const auto oversized = oversizedHandOver(arguments, message.size()))
        return {false, *oversized};
    if (const auto unsafe = unsafeSocketFolder(QFileInfo(m_socketPath).absolutePath()))
        return {false, *unsafe};

    const HandOver noAnswer{false, QStringLiteral("the running Orvix did not answer")};
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The lock holder may not be listening yet: it can have won the lock a moment before this process
    // looked. Keep knocking until it answers or the time is up.
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return noAnswer;
        QThread::msleep(10);
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return noAnswer;
    }
    // The running instance answers "ok" once it has taken the message, and hangs up on one it refuses.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            if (socket.state() != QLocalSocket::ConnectedState)
                return {false, QStringLiteral("the running Orvix did not take the links")};
            return noAnswer;
        }
    }
    if (socket.readLine().trimmed() != "ok")
        return {false, QStringLiteral("the running Orvix did not take the links")};
    return {true, {}};
}

void SingleInstanceGuard::acceptConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that connects and never finishes its line would otherwise hold the connection for ever.
        QTimer::singleShot(m_handOverTimeout, socket, &QLocalSocket::abort);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QJsonDocument document = QJsonDocument::fromJson(socket->readLine());
            QStringList arguments;
            bool valid = document.isArray() && document.array().size() <= maxArguments;
            for (const QJsonValue& value : document.array()) {
                valid = valid && value.isString();
                arguments.append(value.toString());
            }
            if (!valid) {
                socket->abort();
                return;
            }
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            emit argumentsReceived(arguments);
        });
    }
}

} // namespace orvix
