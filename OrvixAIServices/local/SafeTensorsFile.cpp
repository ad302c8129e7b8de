/*
 * Maps a safetensors weights file into memory, checks its whole header and hands out the tensors
 * as floats. The constructor does all the checking: once it returns, each stored tensor has a
 * known element width, a byte range inside the mapping that matches its shape, and no bytes shared
 * with another. The reading methods rely on this and check only the name, the shape asked for and
 * the type. Tensors point into the mapping instead of holding copies, so they are usable only
 * while the file object keeps it. Failures are thrown as SafeTensorsError with a text for the
 * user.
 */
#include "SafeTensorsFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvix {

namespace {

// For content that contradicts itself or the format; truncatedWeights is for a file that merely
// stops early, where fetching it again helps. The detail is a clause without a full stop, since
// the template adds one.
SafeTensorsError malformedWeights(const QString& detail)
{
    return SafeTensorsError(QStringLiteral("The model's weights file is malformed: %1.").arg(detail));
}

SafeTensorsError truncatedWeights(const QString& detail)
{
    return SafeTensorsError(
        QStringLiteral("The model's weights file is cut short: %1. Fetch model.safetensors again.").arg(detail));
}

// Offsets count from the start of the data after the header, and `end` is one past the last byte.
struct SafeTensorsRange {
    qint64 begin;
    qint64 end;
    QString name;
};

// Bytes per element of the types readFloats can convert; 0 for `other`, whose width the
// constructor looks up by name instead.
int safeTensorsWidth(SafeTensorsFile::DType type)
{
    switch (type) {
    case SafeTensorsFile::DType::f32:
        return 4;
    case SafeTensorsFile::DType::f16:
    case SafeTensorsFile::DType::bf16:
        return 2;
    case SafeTensorsFile::DType::other:
        break;
    }
    return 0;
}

// The width of the types we do not compute with, so that their ranges are still checked.
int otherSafeTensorsWidth(const QString& name)
{
    // A type listed here is accepted in the file and fails only if readFloats is asked for it; a
    // name not listed gives 0, which makes the constructor refuse the file.
    static const QHash<QString, int> widths{{"F64", 8}, {"I64", 8}, {"U64", 8}, {"I32", 4}, {"U32", 4}, {"I16", 2},
        {"U16", 2}, {"I8", 1}, {"U8", 1}, {"BOOL", 1}, {"F8_E4M3", 1}, {"F8_E5M2", 1}};
    return widths.value(name, 0);
}

// A JSON number that is a whole, non-negative count; -1 otherwise.
qint64 safeTensorsCount(const QJsonValue& value)
{
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    // The upper bound comes before the cast because converting a double outside qint64's range is
    // undefined. The floor comparison refuses fractions such as 2.5.
    if (number < 0 || number > double(std::numeric_limits<qint64>::max() / 2) || number != std::floor(number))
        return -1;
    return qint64(number);
}

} // namespace

bool isGitLfsPointer(QByteArrayView start)
{
    return start.startsWith("version https://git-lfs.github.com/spec/");
}

// The product cannot overflow for tensors from the constructor, which bounds it by the data size.
// An empty shape is a scalar and gives 1.
qint64 SafeTensorsFile::Tensor::elementCount() const
{
    qint64 count = 1;
    for (qint64 dimension : shape)
        count *= dimension;
    return count;
}

SafeTensorsFile::SafeTensorsFile(const QString& path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw SafeTensorsError(QStringLiteral("The model's weights file is missing or unreadable."));
    m_size = m_file.size();
    if (m_size < 8)
        throw malformedWeights(QStringLiteral("it is too short"));
    m_data = m_file.map(0, m_size);
    if (!m_data)
        throw SafeTensorsError(QStringLiteral("The model's weights file cannot be mapped into memory."));
    // Must precede the reading of the header length: a pointer is a small text file, and its first
    // eight characters would otherwise be taken for that length and reported as damage.
    if (isGitLfsPointer(QByteArrayView(m_data, m_size)))
        throw SafeTensorsError(
            QStringLiteral("The model's weights file is a Git LFS pointer, not the weights: fetch the file itself "
                           "(with “git lfs pull” in its folder, or from the model's page)."));
    // The length is stored lowest byte first, so the loop starts at the highest: bytes 10 01
    // followed by six zeros (hex) give 0x0110, or 272.
    quint64 headerLength = 0;
    for (int i = 7; i >= 0; --i)
        headerLength = (headerLength << 8) | m_data[i];
    if (headerLength > quint64(maximumHeaderLength))
        throw malformedWeights(QStringLiteral("its header is longer than the file"));
    // Compared as unsigned; the subtraction cannot go below zero, as files under 8 bytes were
    // refused above.
    if (headerLength > quint64(m_size - 8))
        throw truncatedWeights(QStringLiteral("it ends inside its header"));
    QJsonParseError parseError;
    const QJsonDocument header = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(m_data + 8), qsizetype(headerLength)), &parseError);
    if (parseError.error != QJsonParseError::NoError || !header.isObject())
        throw malformedWeights(QStringLiteral("its header is not a JSON object"));
    const qint64 dataStart = 8 + qint64(headerLength);
    const qint64 dataSize = m_size - dataStart;
    const QJsonObject entries = header.object();
    // A file that stops before the last range its header gives was cut off (an interrupted copy or download):
    // say so before any one tensor is found outside it.
    qint64 describedSize = 0;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        // Entries without a proper pair of offsets yield an empty array here and are passed over;
        // the next loop refuses them. A bad end offset counts as -1, which the maximum with 0
        // drops.
        const QJsonArray offsets = entry.value().toObject().value("data_offsets").toArray();
        if (offsets.size() == 2)
            describedSize = std::max(describedSize, safeTensorsCount(offsets.at(1)));
    }
    if (describedSize > dataSize)
        throw truncatedWeights(QStringLiteral("its header describes %1 bytes of weights, the file holds %2")
                                   .arg(describedSize)
                                   .arg(dataSize));
    QList<SafeTensorsRange> ranges;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (entry.key() == u"__metadata__")
            continue;
        const QJsonObject description = entry.value().toObject();
        Tensor tensor;
        tensor.name = entry.key();
        tensor.dtypeName = description.value("dtype").toString();
        tensor.dtype = tensor.dtypeName == u"F32" ? DType::f32
            : tensor.dtypeName == u"F16"          ? DType::f16
            : tensor.dtypeName == u"BF16"         ? DType::bf16
                                                  : DType::other;
        const int width
            = tensor.dtype == DType::other ? otherSafeTensorsWidth(tensor.dtypeName) : safeTensorsWidth(tensor.dtype);
        if (width == 0)
            throw malformedWeights(QStringLiteral("%1 has an unknown type").arg(tensor.name));
        const QJsonValue shapeValue = description.value("shape");
        if (!shapeValue.isArray())
            throw malformedWeights(QStringLiteral("%1 has no shape").arg(tensor.name));
        qint64 count = 1;
        for (const QJsonValue& dimensionValue : shapeValue.toArray()) {
            const qint64 dimension = safeTensorsCount(dimensionValue);
            // Dividing instead of multiplying keeps the product from overflowing: with 100 bytes
            // of data and shape [20, 6], 20 exceeds 100 / 6 = 16, so it is refused before 120 is
            // computed. A zero dimension is allowed and makes the count 0.
            if (dimension < 0 || (dimension > 0 && count > dataSize / dimension))
                throw malformedWeights(QStringLiteral("%1 has a shape larger than the file").arg(tensor.name));
            count *= dimension;
            tensor.shape.append(dimension);
        }
        const QJsonArray offsets = description.value("data_offsets").toArray();
        // Missing offsets become -1, so the range check below refuses them too.
        const qint64 begin = offsets.size() == 2 ? safeTensorsCount(offsets.at(0)) : -1;
        const qint64 end = offsets.size() == 2 ? safeTensorsCount(offsets.at(1)) : -1;
        if (begin < 0 || end < begin || end > dataSize)
            throw malformedWeights(QStringLiteral("%1 lies outside the file").arg(tensor.name));
        // An F16 tensor of shape [2, 3] must span exactly 6 * 2 = 12 bytes. The division again
        // guards the multiplication after it.
        if (count > dataSize / width || end - begin != count * width)
            throw malformedWeights(QStringLiteral("%1's size does not match its shape").arg(tensor.name));
        tensor.data = m_data + dataStart + begin;
        tensor.byteCount = end - begin;
        // Empty tensors hold no bytes, and one placed inside another's range would look like an
        // overlap below.
        if (tensor.byteCount > 0)
            ranges.append({begin, end, tensor.name});
        m_tensors.insert(tensor.name, tensor);
    }
    // Two tensors over the same bytes would each be read (and released) as the other's: no writer makes such a
    // file, so it is refused.
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
    // After sorting, comparing neighbours is enough. Ranges 0–8 and 8–12 may touch, since the end
    // is exclusive; 0–8 and 4–12 are refused.
    for (qsizetype i = 1; i < ranges.size(); ++i) {
        if (ranges[i].begin < ranges[i - 1].end)
            throw malformedWeights(QStringLiteral("%1 and %2 share bytes").arg(ranges[i - 1].name, ranges[i].name));
    }
}

// The reference points into this object's own table, so it must not outlive the object.
const SafeTensorsFile::Tensor& SafeTensorsFile::tensor(const QString& name) const
{
    const auto found = m_tensors.constFind(name);
    if (found == m_tensors.constEnd())
        throw SafeTensorsError(QStringLiteral("The model's weights lack %1.").arg(name));
    return *found;
}

// The order of dimensions counts: [2, 3] does not match [3, 2], though both hold six elements.
void SafeTensorsFile::requireShape(const Tensor& tensor, const QList<qint64>& shape) const
{
    if (tensor.shape != shape) {
        QStringList expected;
        for (qint64 dimension : shape)
            expected.append(QString::number(dimension));
        throw SafeTensorsError(
            QStringLiteral("The model's weight %1 does not have the shape [%2] its configuration gives.")
                .arg(tensor.name, expected.join(u", ")));
    }
}

// An empty `shape` means no check, not a scalar.
QList<float> SafeTensorsFile::floats(const QString& name, const QList<qint64>& shape) const
{
    const Tensor& found = tensor(name);
    if (!shape.isEmpty())
        requireShape(found, shape);
    QList<float> values(found.elementCount());
    readFloats(found, values.data());
    return values;
}

// `out` must have room for elementCount() floats. Elements are copied out with memcpy because the
// constructor does not require a tensor's offset to be aligned to its type.
void SafeTensorsFile::readFloats(const Tensor& tensor, float* out) const
{
    const qint64 count = tensor.elementCount();
    switch (tensor.dtype) {
    case DType::f32:
        std::memcpy(out, tensor.data, size_t(count) * 4);
        return;
    case DType::f16:
        for (qint64 i = 0; i < count; ++i) {
            quint16 half;
            std::memcpy(&half, tensor.data + i * 2, 2);
            out[i] = halfToFloat(half);
        }
        return;
    case DType::bf16:
        for (qint64 i = 0; i < count; ++i) {
            quint16 value;
            std::memcpy(&value, tensor.data + i * 2, 2);
            out[i] = bfloat16ToFloat(value);
        }
        return;
    case DType::other:
        break;
    }
    throw SafeTensorsError(QStringLiteral("The model's weight %1 has the type %2, which is not supported.")
                               .arg(tensor.name, tensor.dtypeName));
}

// Lets the system drop the tensor's pages from memory; the data stays readable, as a later access
// loads it from the file again.
void SafeTensorsFile::release(const Tensor& tensor) const
{
#ifdef __linux__
    const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so pages shared with neighbouring tensors are
    // kept. With 4096-byte pages, addresses 5000 to 13000 release only 8192 to 12288; a tensor
    // covering no whole page releases nothing.
    const quintptr begin = (quintptr(tensor.data) + page - 1) / page * page;
    const quintptr end = (quintptr(tensor.data) + quintptr(tensor.byteCount)) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    Q_UNUSED(tensor);
#endif
}

float SafeTensorsFile::halfToFloat(quint16 h)
{
    const quint32 sign = quint32(h & 0x8000) << 16;
    quint32 exponent = (h >> 10) & 0x1F;
    quint32 mantissa = h & 0x3FF;
    quint32 bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal half becomes a normal float.
            exponent = 127 - 15 + 1;
            // Shifts until the leading one reaches bit 10, lowering the exponent each time; the
            // mask then drops that bit, which a normal float implies. For 0x0001, ten shifts take
            // the exponent from 113 to 103, giving 2^-24.
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FF;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 0x1F) {
        // Infinity keeps a zero mantissa, and a NaN keeps its non-zero one, so it stays a NaN.
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else {
        // Moves the exponent from bias 15 to bias 127: 0x3C00 has exponent 15, which becomes 127,
        // so the result is 1.0.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float SafeTensorsFile::bfloat16ToFloat(quint16 value)
{
    // A bfloat16 is the upper half of a 32-bit float, so the shift is the whole conversion: 0x3F80
    // becomes 0x3F800000, which is 1.0.
    const quint32 bits = quint32(value) << 16;
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

} // namespace orvix
