/*
 * Builds the form body as a growing list of pieces in call order. Each part opens with its own
 * delimiter and ends in CR LF, so the next delimiter starts on a new line. The closing delimiter
 * is not stored but added when the body is asked for.
 */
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
    // With boundary B, name "a" and value "1" this gives "--B", the disposition line, an empty
    // line and "1", each ended by CR LF.
    m_pieces.append(UploadBody("--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8()
        + "\"\r\n\r\n" + value + "\r\n"));
}

void MultipartFormWriter::addFile(
    const QString& name, const QString& fileName, const QByteArray& contentType, const UploadBody& data)
{
    m_pieces.append(UploadBody("--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8()
        + "\"; filename=\"" + fileName.toUtf8() + "\"\r\nContent-Type: " + contentType + "\r\n\r\n"));
    m_pieces.append(data); // shared, not copied
    m_pieces.append(UploadBody(QByteArrayLiteral("\r\n")));
}

void MultipartFormWriter::addFile(
    const QString& name, const QString& fileName, const QByteArray& contentType, const QList<QByteArray>& pieces)
{
    UploadBody data;
    for (const QByteArray& piece : pieces)
        data.append(UploadBody(piece));
    addFile(name, fileName, contentType, data);
}

QByteArray MultipartFormWriter::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

UploadBody MultipartFormWriter::uploadBody() const
{
    // The closing delimiter goes onto a copy, so this can be called repeatedly and parts can still
    // be added afterwards. With no parts the body is the closing delimiter alone.
    UploadBody body = m_pieces;
    body.append(UploadBody("--" + m_boundary + "--\r\n"));
    return body;
}

QByteArray MultipartFormWriter::body() const
{
    return uploadBody().toByteArray();
}

} // namespace orvix
