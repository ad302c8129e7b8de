#include "LoopbackTcpRelay.h"

#include <QTcpSocket>

namespace orvix::test {

LoopbackTcpRelay::LoopbackTcpRelay(quint16 targetPort, QObject* parent) : QObject(parent), m_targetPort(targetPort)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            client->setParent(this);
            auto* server = new QTcpSocket(this);
            // What the client sends before the server side is connected waits in the socket's write buffer.
            server->connectToHost(QHostAddress::LocalHost, m_targetPort);
            relay(client, server);
            relay(server, client);
        }
    });
}

void LoopbackTcpRelay::relay(QTcpSocket* from, QTcpSocket* to)
{
    connect(from, &QTcpSocket::readyRead, this, [this, from, to] {
        const QByteArray bytes = from->readAll();
        if (!m_frozen)
            to->write(bytes);
    });
    connect(from, &QTcpSocket::disconnected, this, [this, to] {
        if (!m_frozen)
            to->disconnectFromHost();
    });
}

} // namespace orvix::test
