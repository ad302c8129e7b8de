#include "LoopbackHttpServer.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace orvix::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Parses a request's head from the buffer: the position of its body, or none while more is needed.
std::optional<qsizetype> parseRequestHead(const QByteArray& buffer, LoopbackHttpServer::Request& request)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    return headerEnd + 4;
}

qint64 announcedLength(const LoopbackHttpServer::Request& request)
{
    return request.headers.value("content-length", "0").toLongLong();
}

} // namespace

void LoopbackHttpServer::PacedBody::send(const QByteArray& piece)
{
    if (piece.isEmpty()) // an empty chunk would end the body
        return;
    write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
}

void LoopbackHttpServer::PacedBody::finish()
{
    write("0\r\n\r\n");
    m_ending = Ending::finished;
    if (m_socket)
        m_socket->disconnectFromHost();
}

void LoopbackHttpServer::PacedBody::drop()
{
    m_ending = Ending::dropped;
    if (m_socket)
        m_socket->abort();
}

void LoopbackHttpServer::PacedBody::write(const QByteArray& bytes)
{
    if (!m_socket) {
        m_waiting += bytes;
        return;
    }
    m_socket->write(bytes);
    m_socket->flush();
}

void LoopbackHttpServer::PacedBody::attach(QTcpSocket* socket)
{
    m_socket = socket;
    if (!m_waiting.isEmpty())
        socket->write(std::exchange(m_waiting, {}));
    socket->flush();
    if (m_ending == Ending::finished)
        socket->disconnectFromHost();
    else if (m_ending == Ending::dropped)
        socket->abort();
}

LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

QUrl LoopbackHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void LoopbackHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // An observed body is taken in small reads, so that the server never gathers a large part of it.
        if (m_bodyObserver)
            socket->setReadBufferSize(64 * 1024);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            std::optional<Request> request = takeRequest(m_buffers[socket], socket->readAll());
            if (request)
                answer(socket, *request);
        });
    }
}

std::optional<LoopbackHttpServer::Request> LoopbackHttpServer::takeRequest(Incoming& incoming, QByteArray input)
{
    if (!incoming.head) {
        incoming.buffer += input;
        Request request;
        const std::optional<qsizetype> bodyStart = parseRequestHead(incoming.buffer, request);
        if (!bodyStart)
            return std::nullopt;
        const qint64 length = announcedLength(request);
        if (!m_bodyObserver) {
            if (incoming.buffer.size() - *bodyStart < length)
                return std::nullopt;
            request.body = incoming.buffer.mid(*bodyStart, length);
            request.bodySize = length;
            incoming.buffer.clear();
            return request;
        }
        input = incoming.buffer.mid(*bodyStart);
        incoming.buffer.clear();
        incoming.head = std::move(request);
        incoming.remaining = length;
    }
    const qint64 taken = std::min<qint64>(incoming.remaining, input.size());
    if (taken > 0) {
        m_bodyObserver(*incoming.head, QByteArrayView(input).first(taken));
        incoming.head->bodySize += taken;
        incoming.remaining -= taken;
    }
    if (incoming.remaining > 0)
        return std::nullopt;
    std::optional<Request> request = std::exchange(incoming.head, std::nullopt);
    return request;
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    m_requests.append(request);
    const Response response = m_handler ? m_handler(request) : Response{};
    if (response.hang)
        return;
    if (response.pacedBody) {
        QByteArray head
            = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        socket->flush();
        response.pacedBody->attach(socket);
        return;
    }
    QByteArray out = response.raw;
    if (out.isEmpty()) {
        out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += response.dropMidBody ? response.body.left(response.body.size() / 2) : response.body;
    }
    socket->write(out);
    // A dropped body ends the same way, early: the connection closes once what was written has gone out. Aborted
    // at once instead, the socket could end with bytes unsent, or reset, and on a loaded machine the client then
    // saw nothing of the answer and sent the request again by itself.
    socket->disconnectFromHost();
}

} // namespace orvix::test
