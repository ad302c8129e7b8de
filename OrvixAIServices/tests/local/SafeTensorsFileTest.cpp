/*
 * Builds small safetensors files byte by byte, writes them to a temporary folder and checks what
 * SafeTensorsFile makes of them. A file is an 8-byte header length, a JSON header naming each
 * tensor's type, shape and byte range, then the data those ranges count from. The helpers assemble
 * these three parts, and the tests alter one at a time. Malformed files must be refused by the
 * constructor, so a file that opens has had its ranges checked before a tensor is read.
 */
#include "local/SafeTensorsFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

using namespace orvix;

namespace {

// Puts the length field, header and data together. A declaredLength of zero or more is written in
// place of the header's real size, so a file can lie about it: 1000 with the header "{}" claims
// 998 bytes more than the header has. The length is copied in the machine's byte order, which
// matches the format's on a little-endian machine.
QByteArray safeTensorsFileBytes(const QByteArray& header, const QByteArray& data, qint64 declaredLength = -1)
{
    QByteArray file(8, '\0');
    const quint64 length = declaredLength >= 0 ? quint64(declaredLength) : quint64(header.size());
    std::memcpy(file.data(), &length, 8);
    return file + header + data;
}

// The QFile is closed on return, so the bytes are on disk before the caller opens the path. The
// file lasts as long as the caller's TempDir.
QString writtenSafeTensors(const test::TempDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath("model.safetensors");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

// Describes one tensor, "w", with offsets taken as given, even negative or reversed. The
// "__metadata__" entry has no type, shape or offsets, so a reader that took each key for a tensor
// would refuse these headers.
QByteArray safeTensorsHeader(const QString& dtype, const QJsonArray& shape, qint64 begin, qint64 end)
{
    return QJsonDocument(
        QJsonObject{{"w", QJsonObject{{"dtype", dtype}, {"shape", shape}, {"data_offsets", QJsonArray{begin, end}}}},
            {"__metadata__", QJsonObject{{"format", "pt"}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

TEST(SafeTensorsFileTest, ReadsEachFloatTypeWidened)
{
    test::TempDir dir;
    // 1.5, -2 and the smallest subnormal in each type.
    const float f32[] = {1.5f, -2.0f, 1e-45f};
    // Half precision has 5 exponent and 10 fraction bits: 0x3E00 has exponent 15, the bias, and
    // the top fraction bit set, which gives 1.5. 0x0001 is 2^-24, about 5.96e-8.
    const quint16 f16[] = {0x3E00, 0xC000, 0x0001};
    // A bfloat16 is the upper half of a 32-bit float: 0x3FC0 widens to 0x3FC00000, which is 1.5,
    // and 0x0001 to 0x00010000, which is 2^-133.
    const quint16 bf16[] = {0x3FC0, 0xC000, 0x0001};
    QJsonObject header;
    QByteArray data;
    // The offsets come from the data's size before the append, so the header entry has to be made
    // first. The three calls give 0 to 12, 12 to 18 and 18 to 24, which leaves no gap or overlap.
    const auto add = [&](const char* name, const char* type, const void* values, int bytes) {
        header.insert(name,
            QJsonObject{{"dtype", type}, {"shape", QJsonArray{3}},
                {"data_offsets", QJsonArray{data.size(), data.size() + bytes}}});
        data.append(static_cast<const char*>(values), bytes);
    };
    add("f32", "F32", f32, 12);
    add("f16", "F16", f16, 6);
    add("bf16", "BF16", bf16, 6);
    const SafeTensorsFile file(
        writtenSafeTensors(dir, safeTensorsFileBytes(QJsonDocument(header).toJson(QJsonDocument::Compact), data)));
    EXPECT_EQ(file.floats("f32", {3}), (QList<float>{1.5f, -2.0f, 1e-45f}));
    EXPECT_EQ(file.floats("f16", {3}), (QList<float>{1.5f, -2.0f, 5.9604645e-8f}));
    const QList<float> widened = file.floats("bf16");
    EXPECT_EQ(widened.mid(0, 2), (QList<float>{1.5f, -2.0f}));
    EXPECT_FLOAT_EQ(widened[2], 9.18355e-41f);
    // {1, 3} also holds three values, so the shape itself is compared and not just the number of
    // elements.
    EXPECT_THROW(file.floats("f32", {1, 3}), SafeTensorsError);
    EXPECT_THROW(file.tensor("missing"), SafeTensorsError);
}

TEST(SafeTensorsFileTest, MalformedFilesAreErrorsNeverReadsOutsideTheFile)
{
    const QByteArray eightFloats(32, '\0');
    // Each header is meant to break one rule while the others hold. The range 8 to 40 has the 32
    // bytes its shape asks for but ends past the data. The overflowing shape multiplies to 2^68
    // elements, which wraps to 0 in 64 bits and would then agree with its empty range 0 to 0.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than its length field", QByteArray(5, '\0')},
        {"a header longer than the file", safeTensorsFileBytes("{}", {}, 1000)},
        {"a header length beyond any file", safeTensorsFileBytes("{}", {}, qint64(0x7fffffffffffffff))},
        {"a header that is not JSON", safeTensorsFileBytes("{\"w\":", eightFloats)},
        {"a header that is a list", safeTensorsFileBytes("[]", eightFloats)},
        {"a range past the end", safeTensorsFileBytes(safeTensorsHeader("F32", {8}, 8, 40), eightFloats)},
        {"a range that ends before it begins", safeTensorsFileBytes(safeTensorsHeader("F32", {0}, 16, 8), eightFloats)},
        {"a negative offset", safeTensorsFileBytes(safeTensorsHeader("F32", {2}, -8, 0), eightFloats)},
        {"a size that does not match the shape",
            safeTensorsFileBytes(safeTensorsHeader("F32", {4}, 0, 32), eightFloats)},
        {"a shape whose product overflows",
            safeTensorsFileBytes(safeTensorsHeader("F32", {4294967296.0, 4294967296.0, 16}, 0, 0), eightFloats)},
        {"a negative dimension", safeTensorsFileBytes(safeTensorsHeader("F32", {-8}, 0, 32), eightFloats)},
        {"a fractional dimension", safeTensorsFileBytes(safeTensorsHeader("F32", {7.5}, 0, 32), eightFloats)},
        {"an unknown type", safeTensorsFileBytes(safeTensorsHeader("F31", {8}, 0, 32), eightFloats)},
        {"a tensor without offsets", safeTensorsFileBytes(R"({"w":{"dtype":"F32","shape":[8]}})", eightFloats)},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        EXPECT_THROW(SafeTensorsFile(writtenSafeTensors(dir, c.bytes)), SafeTensorsError) << c.name;
    }
    test::TempDir dir;
    EXPECT_THROW(SafeTensorsFile(dir.filePath("absent.safetensors")), SafeTensorsError);
}

TEST(SafeTensorsFileTest, TypesItDoesNotComputeWithAreCheckedButNotRead)
{
    test::TempDir dir;
    // Four 8-byte integers fill the 32 bytes exactly, so the file opens. Its type is reported as
    // other, where the made-up "F31" above is refused on opening.
    const SafeTensorsFile file(
        writtenSafeTensors(dir, safeTensorsFileBytes(safeTensorsHeader("I64", {4}, 0, 32), QByteArray(32, '\1'))));
    EXPECT_EQ(file.tensor("w").dtype, SafeTensorsFile::DType::other);
    EXPECT_THROW(file.floats("w"), SafeTensorsError);
}

TEST(SafeTensorsFileTest, TensorsThatShareBytesAreRefused)
{
    struct Range {
        const char* name;
        qint64 begin;
        qint64 end;
    };
    const struct {
        const char* name;
        QList<Range> ranges;
        bool accepted;
    } cases[] = {
        {"side by side", {{"a", 0, 16}, {"b", 16, 32}}, true},
        {"empty tensors at one offset", {{"a", 0, 0}, {"b", 0, 0}, {"c", 0, 32}}, true},
        {"the same bytes", {{"a", 0, 16}, {"b", 0, 16}}, false},
        {"one inside another", {{"a", 0, 32}, {"b", 8, 16}}, false},
        {"the second starting inside the first", {{"a", 0, 16}, {"b", 8, 24}}, false},
        {"listed in another order", {{"a", 16, 32}, {"b", 20, 24}, {"c", 0, 12}}, false},
    };
    for (const auto& c : cases) {
        QJsonObject header;
        // The shape is derived from the range, 0 to 12 giving 3 floats, so sizes and shapes agree
        // and only the overlap is left to refuse.
        for (const Range& range : c.ranges)
            header.insert(range.name,
                QJsonObject{{"dtype", "F32"}, {"shape", QJsonArray{(range.end - range.begin) / 4}},
                    {"data_offsets", QJsonArray{range.begin, range.end}}});
        test::TempDir dir;
        const QString path = writtenSafeTensors(
            dir, safeTensorsFileBytes(QJsonDocument(header).toJson(QJsonDocument::Compact), QByteArray(32, '\0')));
        if (c.accepted) {
            // The braces matter: SafeTensorsFile(path) as a statement would declare a new variable
            // called path and not open the file.
            EXPECT_NO_THROW(SafeTensorsFile{path}) << c.name;
            continue;
        }
        try {
            SafeTensorsFile file(path);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const SafeTensorsError& error) {
            EXPECT_TRUE(error.errorDescription().contains("share bytes"))
                << c.name << ": " << error.errorDescription().toStdString();
        }
    }
}

TEST(SafeTensorsFileTest, AFileCutShortAndAnLfsPointerAreNamed)
{
    const QByteArray whole = safeTensorsFileBytes(safeTensorsHeader("F32", {8}, 0, 32), QByteArray(32, '\0'));
    // Cutting 12 of the 32 data bytes leaves the 20 in the message; the first 20 bytes of the file
    // are the length field and 12 bytes of header. The pointer's first eight characters, "version
    // ", would read as an enormous header length, so the pointer has to be recognised for what it
    // is.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"cut inside the weights", whole.left(whole.size() - 12),
            "cut short: its header describes 32 bytes of weights, the file holds 20"},
        {"cut inside the header", whole.left(20), "cut short: it ends inside its header"},
        {"a Git LFS pointer",
            "version https://git-lfs.github.com/spec/v1\n"
            "oid sha256:7e6bd0f8e6b3a1b1b0ac3c6fa6d5a3d0e7c1c9d3c9a43d58c7b5a0a8e6f5d4c3\nsize 151061672\n",
            "a Git LFS pointer, not the weights"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        try {
            SafeTensorsFile file(writtenSafeTensors(dir, c.bytes));
            ADD_FAILURE() << c.name << ": opened";
        } catch (const SafeTensorsError& error) {
            EXPECT_TRUE(error.errorDescription().contains(c.says))
                << c.name << ": " << error.errorDescription().toStdString();
        }
    }
}
