#pragma once

#include "Error.h"

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

namespace orvix {

// A weights file that cannot be used, with a text that names what is wrong with it.
class SafeTensorsError : public Error {
public:
    explicit SafeTensorsError(QString message) : m_message(std::move(message)) { }
    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

// Whether a file that starts with these bytes is what a Git LFS checkout leaves in place of a large file it did
// not fetch (a few lines of text naming the object).
bool isGitLfsPointer(QByteArrayView start);

// A safetensors file read through a memory map: an 8-byte little-endian header length, a JSON header naming
// each tensor's type, shape and byte range, then the data. The file comes from a download, so the header is
// checked whole when the file opens: every range lies inside the data and holds exactly its shape's elements,
// no two ranges share a byte, and a header that is not that is an error, never a read outside the map. A file
// cut short and a Git LFS pointer in place of the weights are named as such.
class SafeTensorsFile {
public:
    enum class DType { f32, f16, bf16, other };
    struct Tensor {
        QString name;
        DType dtype = DType::other;
        QString dtypeName;
        QList<qint64> shape;
        const uchar* data = nullptr; // inside the map; not aligned beyond what the file gives
        qint64 byteCount = 0;
        qint64 elementCount() const;
    };
    // Longest header read; real checkpoints' headers are tens of kilobytes.
    static constexpr qint64 maximumHeaderLength = 64 * 1024 * 1024;

    // Throws SafeTensorsError.
    explicit SafeTensorsFile(const QString& path);

    bool contains(const QString& name) const { return m_tensors.contains(name); }
    QStringList names() const { return m_tensors.keys(); }
    // Throws SafeTensorsError when the file has no such tensor.
    const Tensor& tensor(const QString& name) const;
    // The tensor's elements as 32-bit floats (16-bit ones widened), after checking its shape (empty: any);
    // throws SafeTensorsError.
    QList<float> floats(const QString& name, const QList<qint64>& shape = {}) const;
    void readFloats(const Tensor& tensor, float* out) const;
    // Throws SafeTensorsError when the tensor's shape differs.
    void requireShape(const Tensor& tensor, const QList<qint64>& shape) const;

    // Lets the system drop the tensor's pages from this process's memory (they are read again from the file
    // if touched): for weights copied into another form once at load.
    void release(const Tensor& tensor) const;

    static float halfToFloat(quint16 half);
    static float bfloat16ToFloat(quint16 value);

private:
    QFile m_file;
    qint64 m_size = 0;
    uchar* m_data = nullptr;
    QHash<QString, Tensor> m_tensors;
};

} // namespace orvix
