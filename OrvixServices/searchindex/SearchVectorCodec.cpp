/*
 * Converts float vectors to and from a headerless blob of four bytes per component, so the length
 * alone gives the dimension and decoding checks it before reading anything.
 */
#include "searchindex/SearchVectorCodec.h"

#include <QtEndian>

#include <cstring>

namespace orvix {

QString SearchVectorCodecError::errorDescription() const
{
    if (kind == Kind::invalidByteCount)
        return QStringLiteral("Invalid vector byte count: %1").arg(first);
    return QStringLiteral("Expected vector dimension %1 but received %2.").arg(first).arg(actual);
}

QByteArray SearchVectorCodec::encode(const QList<float>& vector)
{
    QByteArray bytes(vector.size() * 4, Qt::Uninitialized);
    char* out = bytes.data();
    for (const float component : vector) {
        quint32 bits;
        // Copying the bits keeps the exact float pattern, and the byte order written no longer
        // depends on the host.
        std::memcpy(&bits, &component, 4);
        qToLittleEndian(bits, out);
        out += 4;
    }
    return bytes;
}

QList<float> SearchVectorCodec::decode(const QByteArray& bytes, std::optional<qint64> dimension)
{
    // 12 bytes give 3 components, while 10 bytes throw. Empty input decodes to an empty vector
    // unless a nonzero dimension is expected.
    if (bytes.size() % 4 != 0)
        throw SearchVectorCodecError::invalidByteCount(bytes.size());
    const qint64 count = bytes.size() / 4;
    if (dimension && *dimension != count)
        throw SearchVectorCodecError::dimensionMismatch(*dimension, count);
    QList<float> vector;
    vector.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + i * 4);
        float component;
        std::memcpy(&component, &bits, 4);
        vector.append(component);
    }
    return vector;
}

} // namespace orvix
