#pragma once

#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace orvix::test {

// A TCP relay on 127.0.0.1 in front of another loopback server. Once frozen, nothing passes either way on any of
// its connections and what arrives is dropped, while every connection stays open: what a client sees when the
// route to its server vanishes without a word.
class LoopbackTcpRelay : public QObject {
public:
    explicit LoopbackTcpRelay(quint16 targetPort, QObject* parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    void freeze() { m_frozen = true; }

private:
    void relay(QTcpSocket* from, QTcpSocket* to);

    QTcpServer m_server;
    quint16 m_targetPort;
    bool m_frozen = false;
};

} // namespace orvix::test
