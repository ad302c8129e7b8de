#pragma once

#include "UploadBody.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvix {

// A multipart/form-data body: value parts and file parts, each "--boundary", its headers, an empty line, the
// value and CR LF, then "--boundary--" CR LF. Names and file names are written as given, so callers pass
// only text they control (no quote or line break). Parts are kept as shared pieces: uploadBody() sends them
// as they are, a file's bytes read from the file as the body goes out; body() joins them, copying them once.
class MultipartFormWriter {
public:
    // A boundary of the caller's choice, so that tests can compare bodies byte for byte.
    explicit MultipartFormWriter(QByteArray boundary = newBoundary());
    // A new UUID in upper case, as 36 characters.
    static QByteArray newBoundary();

    void addField(const QString& name, const QString& value);
    void addField(const QString& name, const QByteArray& value);
    void addFile(const QString& name, const QString& fileName, const QByteArray& contentType, const UploadBody& data);
    // A file given in pieces (a header made apart from the samples it announces), joined only by body().
    void addFile(
        const QString& name, const QString& fileName, const QByteArray& contentType, const QList<QByteArray>& pieces);

    // "multipart/form-data; boundary=<boundary>"
    QByteArray contentType() const;
    UploadBody uploadBody() const;
    // The whole body in memory (files read: UploadFileError when one fails).
    QByteArray body() const;

private:
    QByteArray m_boundary;
    UploadBody m_pieces;
};

} // namespace orvix
