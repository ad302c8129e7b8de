#pragma once

#include "Error.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace orvix {

class SearchVectorCodecError : public Error {
public:
    enum class Kind { invalidByteCount, dimensionMismatch };

    static SearchVectorCodecError invalidByteCount(qint64 count) { return {Kind::invalidByteCount, count, 0}; }
    static SearchVectorCodecError dimensionMismatch(qint64 expected, qint64 actual)
    {
        return {Kind::dimensionMismatch, expected, actual};
    }
    QString errorDescription() const override;

    Kind kind;
    // The byte count, or the expected dimension.
    qint64 first;
    qint64 actual;

private:
    SearchVectorCodecError(Kind kind, qint64 first, qint64 actual) : kind(kind), first(first), actual(actual) { }
};

// A stored vector: its components as little-endian 32-bit floats, in order, with nothing else.
namespace SearchVectorCodec {
QByteArray encode(const QList<float>& vector);
QList<float> decode(const QByteArray& bytes, std::optional<qint64> dimension = std::nullopt);
} // namespace SearchVectorCodec

} // namespace orvix
