#include "MultipartFormWriter.h"

#include <QUuid>

namespace orvix {

MultipartFormWriter::MultipartFormWriter(QByteArray boundary) : m_boundary(std::move(boundary)) { }

QByteArray MultipartFormWriter::newBoundary()
{
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

void MultipartFormWriter::addField(const QString& name, const QString& value)
{
    addField(name, value.toUtf8());
}

void MultipartFormWriter::addField(const QString& name, const QByteArray& value)
{
    m_pieces.append("--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n"
        + value + "\r\n");
}

void MultipartFormWriter::addFile(
    const QString& name, const QString& fileName, const QByteArray& contentType, const QByteArray& data)
{
    addFile(name, fileName, contentType, QList<QByteArray>{data});
}

void MultipartFormWriter::addFile(
    const QString& name, const QString& fileName, const QByteArray& contentType, const QList<QByteArray>& pieces)
{
    m_pieces.append("--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8()
        + "\"; filename=\"" + fileName.toUtf8() + "\"\r\nContent-Type: " + contentType + "\r\n\r\n");
    m_pieces.append(pieces); // shared, not copied
    m_pieces.append(QByteArrayLiteral("\r\n"));
}

QByteArray MultipartFormWriter::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

QByteArray MultipartFormWriter::body() const
{
    const QByteArray closing = "--" + m_boundary + "--\r\n";
    qsizetype size = closing.size();
    for (const QByteArray& piece : m_pieces)
        size += piece.size();
    QByteArray body;
    body.reserve(size);
    for (const QByteArray& piece : m_pieces)
        body.append(piece);
    body.append(closing);
    return body;
}

} // namespace orvix
