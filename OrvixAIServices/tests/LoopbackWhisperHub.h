#pragma once

#include "LoopbackHttpServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

// A model hub on loopback serving a small stand-in Whisper checkpoint, in the hub's layout and with its answers
// (the tree listing, files with their SHA-256 as entity tag, ranges): what the download code and the settings'
// rows fetch from in tests. Header-only, so that the application's tests share it.
namespace orvix::test {

inline QByteArray whisperTestConfig(int width, int layers, int vocabulary, const char* type = "whisper")
{
    return QJsonDocument(QJsonObject{{"model_type", type}, {"d_model", width}, {"encoder_layers", layers},
                             {"vocab_size", vocabulary}, {"num_mel_bins", 80}})
        .toJson();
}

// A weights file of `size` bytes standing in for the real ones: a safetensors header naming one byte tensor,
// then bytes that compress badly and differ from offset to offset.
inline QByteArray whisperTestWeights(qsizetype size = 256 * 1024)
{
    const auto headerFor = [](qsizetype data) {
        QByteArray json = R"({"weights":{"dtype":"U8","shape":[)" + QByteArray::number(data) + R"(],"data_offsets":[0,)"
            + QByteArray::number(data) + "]}}";
        json.append(QByteArray((8 - json.size() % 8) % 8, ' '));
        return json;
    };
    // The header's length depends on the data's by its digits: settle the two.
    QByteArray header = headerFor(size);
    while (headerFor(size - 8 - header.size()) != header)
        header = headerFor(size - 8 - header.size());
    QByteArray bytes(size, Qt::Uninitialized);
    const quint64 length = quint64(header.size());
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((length >> (8 * i)) & 0xff);
    std::copy(header.begin(), header.end(), bytes.begin() + 8);
    for (qsizetype i = 8 + header.size(); i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + i / 511) & 0xff);
    return bytes;
}

// The files of a checkpoint of the given shape, with those a download leaves alone (the README, the
// vocabulary in its other form). The default shape is openai/whisper-base.en's.
inline QMap<QString, QByteArray> whisperTestCheckpoint(
    QByteArray config = whisperTestConfig(512, 6, 51864), qsizetype weightsSize = 256 * 1024)
{
    return {
        {"config.json", std::move(config)},
        {"generation_config.json", R"({"no_timestamps_token_id": 50362})"},
        {"tokenizer.json", R"({"model": {"type": "BPE", "vocab": {"a": 0}}})"},
        {"added_tokens.json", R"({"<|endoftext|>": 50256})"},
        {"vocab.json", R"({"a": 0})"},
        {"merges.txt", "#version: 0.2\n"},
        {"README.md", "# whisper\n"},
        {"model.safetensors", whisperTestWeights(weightsSize)},
    };
}

inline QString whisperTestHex(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

// The entity tag the cache gives a file: its SHA-256, quoted.
inline QByteArray whisperTestEtag(const QByteArray& content)
{
    return '"' + whisperTestHex(content, QCryptographicHash::Sha256).toLatin1() + '"';
}

// The tree listing the hub gives for these files: the weights in large-file storage with their SHA-256, the
// rest by their git blob ids, and a folder, which a download skips.
inline QByteArray whisperTestListing(const QMap<QString, QByteArray>& files)
{
    QJsonArray entries;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QByteArray& content = it.value();
        QJsonObject entry{{"type", "file"}, {"path", it.key()}, {"size", qint64(content.size())},
            {"oid",
                whisperTestHex(
                    "blob " + QByteArray::number(content.size()) + '\0' + content, QCryptographicHash::Sha1)}};
        if (it.key().endsWith(".safetensors"))
            entry.insert("lfs",
                QJsonObject{{"oid", whisperTestHex(content, QCryptographicHash::Sha256)},
                    {"size", qint64(content.size())}, {"pointerSize", 134}});
        entries.append(entry);
    }
    entries.append(QJsonObject{{"type", "directory"}, {"path", "onnx"}, {"size", 0}, {"oid", QString(40, u'a')}});
    return QJsonDocument(entries).toJson();
}

// Writes `files` into `folder` (made when missing), as a user's copy fetched by hand; returns the folder.
inline QString writeModelTestFolder(const QString& folder, const QMap<QString, QByteArray>& files)
{
    QDir().mkpath(folder);
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile out(QDir(folder).filePath(it.key()));
        if (!out.open(QIODevice::WriteOnly) || out.write(it.value()) != it.value().size())
            throw std::runtime_error("cannot write the test model folder");
    }
    return QDir::cleanPath(folder);
}

// The hub for one repository: its listing and files, each answer open to a test's replacement.
class LoopbackWhisperHub {
public:
    using Request = LoopbackHttpServer::Request;
    using Response = LoopbackHttpServer::Response;

    explicit LoopbackWhisperHub(QString repository, QMap<QString, QByteArray> checkpoint = whisperTestCheckpoint())
        : files(std::move(checkpoint))
        , m_repository(std::move(repository))
    {
        server.setHandler([this](const Request& request) { return answer(request); });
    }

    LoopbackHttpServer server;
    QMap<QString, QByteArray> files;
    // Replaces the answer to a path when it gives one.
    std::function<std::optional<Response>(const Request&, const QString& path)> override;

    QUrl url() const { return server.url(); }
    // The last path component of each request in turn: "main" for the listing, then each file's name.
    QStringList requestedFileNames() const
    {
        QStringList names;
        for (const Request& request : server.requests())
            names.append(QString::fromUtf8(request.target).section(u'?', 0, 0).section(u'/', -1));
        return names;
    }
    QString listingPath() const { return QStringLiteral("/api/models/%1/tree/main").arg(m_repository); }
    QString filePrefix() const { return QStringLiteral("/%1/resolve/main/").arg(m_repository); }

    Response answer(const Request& request)
    {
        const QString path = QString::fromUtf8(request.target).section(u'?', 0, 0);
        if (override) {
            if (std::optional<Response> replaced = override(request, path))
                return *replaced;
        }
        if (path == listingPath())
            return Response{200, whisperTestListing(files), {{"Content-Type", "application/json"}}};
        const QString name = path.mid(filePrefix().size());
        if (!path.startsWith(filePrefix()) || !files.contains(name))
            return Response{404, "Entry not found"};
        return servedFile(request, files.value(name));
    }

    // The whole file, or the rest of it from a "bytes=<n>-" range, as the cache answers: 200 and its digest as
    // the entity tag. A range from the file's end or past it is refused as the hub refuses it, with 416 and the
    // file's length, unless an If-Range names another version (the whole file then).
    static Response servedFile(const Request& request, const QByteArray& content)
    {
        const QByteArray etag = whisperTestEtag(content);
        const QByteArray range = request.headers.value("range");
        const bool sameVersion = !request.headers.contains("if-range") || request.headers.value("if-range") == etag;
        if (range.startsWith("bytes=") && sameVersion && range.mid(6).chopped(1).toLongLong() >= content.size())
            return Response{
                416, {}, {{"ETag", etag}, {"Content-Range", "bytes */" + QByteArray::number(content.size())}}};
        if (range.startsWith("bytes=") && request.headers.value("if-range") == etag) {
            const qint64 from = range.mid(6).chopped(1).toLongLong();
            return Response{206, content.mid(from),
                {{"ETag", etag},
                    {"Content-Range",
                        "bytes " + QByteArray::number(from) + "-" + QByteArray::number(content.size() - 1) + "/"
                            + QByteArray::number(content.size())}}};
        }
        return Response{200, content, {{"ETag", etag}, {"Content-Type", "application/octet-stream"}}};
    }

private:
    QString m_repository;
};

} // namespace orvix::test
