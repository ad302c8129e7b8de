#include "UploadBody.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <vector>

namespace orvix {

namespace {

std::unique_ptr<QFile> openUploadFile(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw UploadFileError(path, file->errorString());
    return file;
}

// Reads the pieces in order, each file from its own handle, only as far as the reader has asked. Qt's network
// access reads an upload a block at a time as the socket takes it, so at most a block of a file is in memory.
class UploadBodyDevice final : public QIODevice {
public:
    UploadBodyDevice(QList<UploadBody::Piece> pieces, qint64 size) : m_pieces(std::move(pieces)), m_size(size)
    {
        for (const UploadBody::Piece& piece : m_pieces)
            m_files.push_back(piece.path.isEmpty() ? nullptr : openUploadFile(piece.path));
        // Unbuffered: Qt's own block is the one copy, and a seek back to the start is only a position.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 position) override
    {
        if (position < 0 || position > m_size || !QIODevice::seek(position))
            return false;
        m_position = position;
        return true;
    }
    // Why the last read failed.
    const std::optional<UploadFileError>& failure() const { return m_failure; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 done = 0;
        qint64 start = 0; // of the current piece within the body
        for (std::size_t i = 0; i < std::size_t(m_pieces.size()) && done < maxSize; ++i) {
            const UploadBody::Piece& piece = m_pieces.at(qsizetype(i));
            const qint64 end = start + piece.size;
            if (m_position < end) {
                const qint64 offset = m_position - start;
                const qint64 wanted = std::min(maxSize - done, end - m_position);
                if (piece.path.isEmpty()) {
                    std::copy_n(piece.bytes.constData() + offset, wanted, data + done);
                } else {
                    QFile& file = *m_files.at(i);
                    if (file.pos() != offset && !file.seek(offset))
                        return failRead(file);
                    const qint64 read = file.read(data + done, wanted);
                    // Short of what was announced: the body would go out cut.
                    if (read != wanted)
                        return failRead(file);
                }
                done += wanted;
                m_position += wanted;
            }
            start = end;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 failRead(const QFile& file)
    {
        m_failure.emplace(file.fileName(),
            file.error() == QFileDevice::NoError ? QStringLiteral("it is shorter than when it was added")
                                                 : file.errorString());
        setErrorString(m_failure->errorDescription());
        return -1;
    }

    QList<UploadBody::Piece> m_pieces;
    std::vector<std::unique_ptr<QFile>> m_files; // by piece; none for bytes
    qint64 m_size = 0;
    qint64 m_position = 0;
    std::optional<UploadFileError> m_failure;
};

} // namespace

QString UploadFileError::errorDescription() const
{
    return QStringLiteral("The file %1 could not be read: %2").arg(QFileInfo(path).fileName(), reason);
}

UploadBody::UploadBody(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    m_size = bytes.size();
    m_pieces.append(Piece{std::move(bytes), QString(), m_size});
}

UploadBody::UploadBody(const char* bytes) : UploadBody(QByteArray(bytes)) { }

UploadBody UploadBody::file(const QString& path)
{
    const std::unique_ptr<QFile> file = openUploadFile(path);
    const qint64 size = file->size();
    if (size == 0) {
        QByteArray whole = file->readAll();
        if (file->error() != QFileDevice::NoError)
            throw UploadFileError(path, file->errorString());
        return UploadBody(std::move(whole));
    }
    char first = 0;
    if (file->read(&first, 1) != 1)
        throw UploadFileError(path, file->errorString());
    UploadBody body;
    body.m_size = size;
    body.m_pieces.append(Piece{QByteArray(), path, size});
    return body;
}

void UploadBody::append(const UploadBody& other)
{
    m_pieces.append(other.m_pieces);
    m_size += other.m_size;
}

bool UploadBody::isInMemory() const
{
    return std::all_of(m_pieces.cbegin(), m_pieces.cend(), [](const Piece& piece) { return piece.path.isEmpty(); });
}

QByteArray UploadBody::toByteArray() const
{
    if (m_pieces.size() == 1 && m_pieces.front().path.isEmpty())
        return m_pieces.front().bytes; // shared, not copied
    QByteArray whole(m_size, Qt::Uninitialized);
    UploadBodyDevice device(m_pieces, m_size);
    if (device.read(whole.data(), m_size) != m_size)
        throw device.failure().value_or(UploadFileError(QString(), device.errorString()));
    return whole;
}

std::unique_ptr<QIODevice> UploadBody::openDevice() const
{
    return std::make_unique<UploadBodyDevice>(m_pieces, m_size);
}

} // namespace orvix
