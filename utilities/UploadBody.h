#pragma once

#include "Error.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>

namespace orvix {

// A file an upload should carry could not be opened or read.
class UploadFileError : public Error {
public:
    UploadFileError(QString path, QString reason) : path(std::move(path)), reason(std::move(reason)) { }
    QString path;
    QString reason;
    QString errorDescription() const override;
};

// The bytes of a request body that need not be in memory: pieces of bytes and of files, joined only as they are
// read, so that a recording is sent from its file without a copy of it being made. Copies share their pieces. A
// file's size is taken when it is added, and its bytes are read when the body is: a file that is shorter by then
// fails the read rather than being sent short.
class UploadBody {
public:
    UploadBody() = default;
    UploadBody(QByteArray bytes); // NOLINT: bytes in memory are a body as they are
    UploadBody(const char* bytes); // NOLINT: so are text literals, as tests write them

    // The file's content. Opens it and reads its first byte, so that a file that is missing or cannot be read
    // fails here with UploadFileError instead of part-way through a request. A file that claims no size (as
    // /proc's do) is read whole at once.
    static UploadBody file(const QString& path);

    void append(const UploadBody& other);
    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // No piece is read from a file.
    bool isInMemory() const;
    // One array in memory at most: toByteArray() gives it without a copy.
    bool isContiguous() const { return m_pieces.size() <= 1 && isInMemory(); }

    // The whole body in one array, files read (UploadFileError when one fails): for small bodies and tests.
    QByteArray toByteArray() const;
    // A random-access device over the pieces, open for reading, which reads a file's bytes only as it reaches
    // them; a file that fails then fails the read. Throws UploadFileError when a file no longer opens.
    std::unique_ptr<QIODevice> openDevice() const;

    // Same bytes; files are read to compare.
    friend bool operator==(const UploadBody& body, const QByteArray& bytes) { return body.toByteArray() == bytes; }

    struct Piece {
        QByteArray bytes; // when path is empty
        QString path;
        qint64 size = 0;
    };

private:
    QList<Piece> m_pieces;
    qint64 m_size = 0;
};

} // namespace orvix
