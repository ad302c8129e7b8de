#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "local/WhisperCheckpointFiles.h"

#include "AwaitWithin.h"
#include "HubTestModels.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvix;
using Response = test::LoopbackHttpServer::Response;
using Request = test::LoopbackHttpServer::Request;

namespace {

constexpr auto baseEnglish = LocalTranscriptionModelId::whisperBaseEnglish;

QByteArray whisperTestConfig(int width, int layers, int vocabulary, const char* type = "whisper")
{
    return QJsonDocument(QJsonObject{{"model_type", type}, {"d_model", width}, {"encoder_layers", layers},
                             {"vocab_size", vocabulary}, {"num_mel_bins", 80}})
        .toJson();
}

QByteArray whisperTestWeights()
{
    QByteArray bytes(256 * 1024, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + i / 511) & 0xff);
    return bytes;
}

// The files of a small stand-in for openai/whisper-base.en, in the hub's layout, with the files a download
// leaves alone (the README, the vocabulary in its other form).
QMap<QString, QByteArray> whisperTestCheckpoint()
{
    return {
        {"config.json", whisperTestConfig(512, 6, 51864)},
        {"generation_config.json", R"({"no_timestamps_token_id": 50362})"},
        {"tokenizer.json", R"({"model": {"type": "BPE", "vocab": {"a": 0}}})"},
        {"added_tokens.json", R"({"<|endoftext|>": 50256})"},
        {"vocab.json", R"({"a": 0})"},
        {"merges.txt", "#version: 0.2\n"},
        {"README.md", "# whisper\n"},
        {"model.safetensors", whisperTestWeights()},
    };
}

QString hexOf(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

// The tree listing the hub gives for these files: the weights in large-file storage with their SHA-256, the
// rest by their git blob ids.
QByteArray whisperTestListing(const QMap<QString, QByteArray>& files)
{
    QJsonArray entries;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QByteArray& content = it.value();
        QJsonObject entry{{"type", "file"}, {"path", it.key()}, {"size", qint64(content.size())},
            {"oid", hexOf("blob " + QByteArray::number(content.size()) + '\0' + content, QCryptographicHash::Sha1)}};
        if (it.key().endsWith(".safetensors"))
            entry.insert("lfs",
                QJsonObject{{"oid", hexOf(content, QCryptographicHash::Sha256)}, {"size", qint64(content.size())},
                    {"pointerSize", 134}});
        entries.append(entry);
    }
    entries.append(QJsonObject{{"type", "directory"}, {"path", "onnx"}, {"size", 0}, {"oid", QString(40, u'a')}});
    return QJsonDocument(entries).toJson();
}

// A model hub on loopback: the listing and the files of openai/whisper-base.en, each answer open to a test's
// replacement; the toolkit and manager fetch from it as from the real hub.
struct WhisperHubFixture {
    static constexpr const char* listingPath = "/api/models/openai/whisper-base.en/tree/main";
    static constexpr const char* filePrefix = "/openai/whisper-base.en/resolve/main/";

    test::TempDir models;
    test::LoopbackHttpServer hub;
    QMap<QString, QByteArray> files = whisperTestCheckpoint();
    // Replaces the answer to a path when it gives one.
    std::function<std::optional<Response>(const Request&, const QString& path)> override;
    std::unique_ptr<PocketSphinxToolkit> toolkit;
    std::unique_ptr<LocalSpeechModelManager> manager;
    QList<double> progress;

    WhisperHubFixture()
    {
        hub.setHandler([this](const Request& request) { return answer(request); });
        toolkit = std::make_unique<PocketSphinxToolkit>(PocketSphinxToolkit::defaultPackageModelDirectory(),
            OnDeviceWhisperModels{
                .source = {.hubBase = hub.url(), .requireHttps = false, .transferTimeout = std::chrono::seconds(30)}});
        manager = std::make_unique<LocalSpeechModelManager>(
            *toolkit, [dir = models.path()] { return dir; }, LocalSpeechModelManager::WarmUp(),
            OnDeviceHardware{true, false});
        QObject::connect(manager.get(), &FluidAudioModelManager::snapshotsChanged, [this] {
            const LocalModelInstallState state = manager->state(baseEnglish);
            if (state.kind == LocalModelInstallState::Kind::downloading)
                progress.append(state.progress);
        });
    }
    Response answer(const Request& request)
    {
        const QString path = QString::fromUtf8(request.target).section(u'?', 0, 0);
        if (override) {
            if (std::optional<Response> replaced = override(request, path))
                return *replaced;
        }
        if (path == QLatin1String(listingPath))
            return Response{200, whisperTestListing(files), {{"Content-Type", "application/json"}}};
        const QString name = path.mid(int(qstrlen(filePrefix)));
        if (!path.startsWith(QLatin1String(filePrefix)) || !files.contains(name))
            return Response{404, "Entry not found"};
        return servedFile(request, files.value(name));
    }
    // The whole file, or the rest of it from a "bytes=<n>-" range, as the cache answers: 200 and its digest as
    // the entity tag.
    static Response servedFile(const Request& request, const QByteArray& content)
    {
        const QByteArray etag = '"' + hexOf(content, QCryptographicHash::Sha256).toLatin1() + '"';
        const QByteArray range = request.headers.value("range");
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
    QString folder() const { return manager->modelFilesDirectory(baseEnglish); }
    QStringList requestedFiles() const
    {
        QStringList names;
        for (const Request& request : hub.requests())
            names.append(QString::fromUtf8(request.target).section(u'/', -1));
        return names;
    }
    LocalModelInstallState download() { return test::awaitWithin(manager->download(baseEnglish)); }
    // A checkpoint folder written from the fixture's files, for imports.
    QString handFetchedFolder(const QString& name, const QMap<QString, QByteArray>& contents) const
    {
        const QString dir = models.filePath("../hand-" + name);
        QDir().mkpath(dir);
        for (auto it = contents.begin(); it != contents.end(); ++it) {
            QFile out(QDir(dir).filePath(it.key()));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(it.value());
        }
        return QDir::cleanPath(dir);
    }
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(WhisperModelDownloadTest, TheManagerFetchesTheFilesTheEngineReadsCheckedAgainstTheListing)
{
    WhisperHubFixture f;
    EXPECT_TRUE(f.manager->canRun(baseEnglish));
    EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::notInstalled());

    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    EXPECT_TRUE(f.manager->isInstalled(baseEnglish));
    EXPECT_TRUE(isWhisperCheckpointFolder(f.folder()));
    // The listing, then tokenizer.json in place of its other form, the added tokens and the weights; nothing else.
    EXPECT_EQ(f.requestedFiles(),
        (QStringList{"main", "config.json", "generation_config.json", "tokenizer.json", "added_tokens.json",
            "model.safetensors"}));
    EXPECT_EQ(fileBytes(QDir(f.folder()).filePath("model.safetensors")), f.files.value("model.safetensors"));
    EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("vocab.json")));
    EXPECT_TRUE(QDir(f.folder()).entryList({"*.part*"}, QDir::Files | QDir::Hidden).isEmpty());
    ASSERT_FALSE(f.progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(f.progress.begin(), f.progress.end()));
    EXPECT_LT(f.progress.last(), 1.0);

    // Installed: another download reads the listing and fetches no file; removal deletes the folder, and the
    // model is offered again.
    const qsizetype asked = f.hub.requests().size();
    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    EXPECT_EQ(f.requestedFiles().mid(asked), QStringList{"main"});
    f.manager->remove(baseEnglish);
    EXPECT_FALSE(QFileInfo::exists(f.folder()));
    EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::notInstalled());
}

TEST(WhisperModelDownloadTest, RefusedAnswersInstallNothingAndSayWhy)
{
    const QByteArray portal = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";
    const struct {
        const char* name;
        std::function<std::optional<Response>(const QString& path)> answer;
        const char* failure;
    } cases[] = {
        {"weights whose digest differs",
            [](const QString& path) -> std::optional<Response> {
                if (!path.endsWith("model.safetensors"))
                    return std::nullopt;
                QByteArray changed = whisperTestWeights();
                changed[1000] = char(changed[1000] ^ 1);
                return Response{200, changed};
            },
            "does not match its checksum"},
        {"a small file whose blob id differs",
            [](const QString& path) -> std::optional<Response> {
                if (!path.endsWith("generation_config.json"))
                    return std::nullopt;
                return Response{200, R"({"no_timestamps_token_id": 50363})"};
            },
            "does not match its checksum"},
        {"a login page for the weights",
            [&](const QString& path) -> std::optional<Response> {
                if (!path.endsWith("model.safetensors"))
                    return std::nullopt;
                return Response{200, portal, {{"Content-Type", "text/html; charset=utf-8"}}};
            },
            "answered with a web page instead of the model file"},
        {"a login page that calls itself a file",
            [&](const QString& path) -> std::optional<Response> {
                if (!path.endsWith("model.safetensors"))
                    return std::nullopt;
                return Response{200, portal, {{"Content-Type", "application/octet-stream"}}};
            },
            "A proxy or network login page may be in the way"},
        {"a login page for the listing",
            [&](const QString& path) -> std::optional<Response> {
                if (!path.startsWith("/api/"))
                    return std::nullopt;
                return Response{200, portal, {{"Content-Type", "text/html"}}};
            },
            "answered with a web page instead of the model file"},
        {"a repository the hub does not serve",
            [](const QString& path) -> std::optional<Response> {
                if (!path.startsWith("/api/"))
                    return std::nullopt;
                return Response{403, "Forbidden"};
            },
            "with status 403"},
        {"weights the hub does not have",
            [](const QString& path) -> std::optional<Response> {
                if (!path.endsWith("model.safetensors"))
                    return std::nullopt;
                return Response{404, "Entry not found"};
            },
            "with status 404"},
    };
    for (const auto& c : cases) {
        WhisperHubFixture f;
        f.override = [&c](const Request&, const QString& path) { return c.answer(path); };
        const LocalModelInstallState state = f.download();
        EXPECT_EQ(state.kind, LocalModelInstallState::Kind::failed) << c.name;
        EXPECT_TRUE(state.message.contains(c.failure)) << c.name << ": " << state.message.toStdString();
        EXPECT_FALSE(f.manager->isInstalled(baseEnglish)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("model.safetensors"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("model.safetensors.part"))) << c.name;
        // The failure stays on the row until the next attempt, which, answered well, installs.
        EXPECT_EQ(f.manager->state(baseEnglish), state) << c.name;
        f.override = {};
        EXPECT_EQ(f.download(), LocalModelInstallState::installed()) << c.name;
    }
}

TEST(WhisperModelDownloadTest, AnInterruptedDownloadResumesWhereItStopped)
{
    WhisperHubFixture f;
    bool dropped = false;
    f.override = [&](const Request&, const QString& path) -> std::optional<Response> {
        if (!path.endsWith("model.safetensors") || dropped)
            return std::nullopt;
        dropped = true;
        const QByteArray body = f.files.value("model.safetensors");
        return Response{
            200, body, {{"ETag", '"' + hexOf(body, QCryptographicHash::Sha256).toLatin1() + '"'}}, {}, false, true};
    };
    const LocalModelInstallState interrupted = f.download();
    EXPECT_EQ(interrupted.kind, LocalModelInstallState::Kind::failed);
    EXPECT_TRUE(interrupted.message.contains("interrupted")) << interrupted.message.toStdString();
    const qint64 kept = QFileInfo(QDir(f.folder()).filePath("model.safetensors.part")).size();
    EXPECT_GT(kept, 0);

    const qsizetype before = f.hub.requests().size();
    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    // The files already in place are kept; the weights go on from the byte they stopped at.
    const QList<Request> again = f.hub.requests().mid(before);
    ASSERT_EQ(again.size(), 2);
    EXPECT_TRUE(again[0].target.endsWith("/tree/main"));
    EXPECT_TRUE(again[1].target.endsWith("model.safetensors"));
    EXPECT_EQ(again[1].headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(fileBytes(QDir(f.folder()).filePath("model.safetensors")), f.files.value("model.safetensors"));
}

TEST(WhisperModelDownloadTest, TheHubsRedirectToItsFileStoreIsFollowedAndChecked)
{
    // The real hub sends large files on to a store elsewhere, naming their digest and length in the redirect.
    for (const bool intact : {true, false}) {
        WhisperHubFixture f;
        const QByteArray weights = f.files.value("model.safetensors");
        f.override = [&](const Request& request, const QString& path) -> std::optional<Response> {
            if (path.endsWith("/resolve/main/model.safetensors"))
                return Response{302, {},
                    {{"Location", "/xet-bridge/blobs/" + hexOf(weights, QCryptographicHash::Sha256).toLatin1()},
                        {"X-Linked-Etag", '"' + hexOf(weights, QCryptographicHash::Sha256).toLatin1() + '"'},
                        {"X-Linked-Size", QByteArray::number(weights.size())}}};
            if (path.startsWith("/xet-bridge/blobs/"))
                return WhisperHubFixture::servedFile(request, intact ? weights : weights.left(weights.size() - 1));
            return std::nullopt;
        };
        const LocalModelInstallState state = f.download();
        if (intact) {
            EXPECT_EQ(state, LocalModelInstallState::installed());
            EXPECT_EQ(fileBytes(QDir(f.folder()).filePath("model.safetensors")), weights);
        } else {
            EXPECT_TRUE(state.message.contains("wrong length")) << state.message.toStdString();
            EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("model.safetensors")));
        }
    }
}

TEST(WhisperModelDownloadTest, CancellingStopsTheTransferAndALaterDownloadResumesIt)
{
    WhisperHubFixture f;
    const QByteArray weights = f.files.value("model.safetensors");
    auto paced = std::make_shared<test::LoopbackHttpServer::PacedBody>();
    bool pacedOnce = false;
    f.override = [&](const Request&, const QString& path) -> std::optional<Response> {
        if (!path.endsWith("model.safetensors") || pacedOnce)
            return std::nullopt;
        pacedOnce = true;
        Response response{200, {}, {{"ETag", '"' + hexOf(weights, QCryptographicHash::Sha256).toLatin1() + '"'}}};
        response.pacedBody = paced;
        return response;
    };
    paced->send(weights.left(100 * 1024));
    QCoro::Task<LocalModelInstallState> running = f.manager->download(baseEnglish);
    // Under way: the weights' first reports have come.
    ASSERT_TRUE(test::waitUntil([&] {
        const LocalModelInstallState state = f.manager->state(baseEnglish);
        return state.kind == LocalModelInstallState::Kind::downloading && state.progress > 0.1;
    }));

    f.manager->cancelDownload(baseEnglish);
    EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::notInstalled());
    EXPECT_EQ(test::awaitWithin(std::move(running)), LocalModelInstallState::notInstalled());
    EXPECT_TRUE(test::waitUntil([&] { return !paced->isConnected(); }));
    EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("model.safetensors")));
    EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::notInstalled());
    const qint64 kept = QFileInfo(QDir(f.folder()).filePath("model.safetensors.part")).size();
    EXPECT_GE(kept, HuggingFaceFileDownloader::progressStepBytes);

    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    EXPECT_EQ(f.hub.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(fileBytes(QDir(f.folder()).filePath("model.safetensors")), weights);
}

TEST(WhisperModelDownloadTest, AFolderFetchedByHandIsCheckedThenCopiedIn)
{
    const QMap<QString, QByteArray> good = whisperTestCheckpoint();
    const auto without = [&good](const QStringList& names) {
        QMap<QString, QByteArray> files = good;
        for (const QString& name : names)
            files.remove(name);
        return files;
    };
    const auto with = [&good](const QString& name, const QByteArray& content) {
        QMap<QString, QByteArray> files = good;
        files.insert(name, content);
        return files;
    };
    const struct {
        const char* name;
        QMap<QString, QByteArray> files;
        const char* refusal; // nullptr: imported
    } cases[] = {
        {"the hub's files", good, nullptr},
        {"the vocabulary in two files", without({"tokenizer.json"}), nullptr},
        {"no weights", without({"model.safetensors"}), "has no model.safetensors"},
        {"no tokenizer in either form", without({"tokenizer.json", "merges.txt"}), "has no tokenizer.json"},
        {"another kind of model", with("config.json", whisperTestConfig(512, 6, 51864, "wav2vec2")),
            "is not a Whisper model's"},
        {"a config that is no JSON", with("config.json", "not json"), "is not a Whisper model's"},
        {"the multilingual checkpoint", with("config.json", whisperTestConfig(512, 6, 51865)),
            "holds Whisper Base (Multilingual) — OpenAI, not Whisper Base (English) — OpenAI"},
        {"a size the catalogue lacks", with("config.json", whisperTestConfig(1280, 32, 51866)), "of another size"},
    };
    int index = 0;
    for (const auto& c : cases) {
        WhisperHubFixture f;
        const QString source = f.handFetchedFolder(QString::number(index++), c.files);
        const std::optional<QString> refusal = test::awaitWithin(f.manager->importFromFolder(baseEnglish, source));
        if (!c.refusal) {
            EXPECT_EQ(refusal, std::nullopt) << c.name;
            EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::installed()) << c.name;
            EXPECT_EQ(fileBytes(QDir(f.folder()).filePath("model.safetensors")), good.value("model.safetensors"));
            // Copied, not moved or linked: the user's folder stays theirs.
            EXPECT_TRUE(QFileInfo::exists(QDir(source).filePath("model.safetensors"))) << c.name;
            EXPECT_FALSE(QFileInfo(QDir(f.folder()).filePath("model.safetensors")).isSymLink()) << c.name;
            EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("README.md"))) << c.name;
        } else {
            ASSERT_TRUE(refusal.has_value()) << c.name;
            EXPECT_TRUE(refusal->contains(c.refusal)) << c.name << ": " << refusal->toStdString();
            EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::notInstalled()) << c.name;
            EXPECT_FALSE(QFileInfo::exists(f.folder())) << c.name;
        }
        // No staging folder is left beside the models.
        EXPECT_TRUE(QDir(f.models.path()).entryList({".import-*"}, QDir::Dirs | QDir::Hidden).isEmpty()) << c.name;
    }
}

TEST(WhisperModelDownloadTest, TheListingIsReadStrictly)
{
    const QMap<QString, QByteArray> files = whisperTestCheckpoint();
    const QList<HuggingFaceRepositoryFile> listed = HuggingFaceRepository::parseListing(whisperTestListing(files));
    ASSERT_EQ(listed.size(), files.size()); // the folder entry is left out
    const auto weights
        = std::find_if(listed.begin(), listed.end(), [](const auto& file) { return file.path == "model.safetensors"; });
    ASSERT_NE(weights, listed.end());
    EXPECT_EQ(weights->pin().sha256, hexOf(files.value("model.safetensors"), QCryptographicHash::Sha256));
    EXPECT_EQ(weights->pin().gitBlobSha1, std::nullopt);
    EXPECT_EQ(weights->pin().size, files.value("model.safetensors").size());

    // Names that would land outside the model's folder, and digests that are not digests, refuse the listing.
    for (const char* bad :
        {R"([{"type":"file","path":"../x","size":1,"oid":"0123456789012345678901234567890123456789"}])",
            R"([{"type":"file","path":"/etc/x","size":1,"oid":"0123456789012345678901234567890123456789"}])",
            R"([{"type":"file","path":"a","size":1,"oid":"zz"}])",
            R"([{"type":"file","path":"a","size":1,"oid":"0123456789012345678901234567890123456789","lfs":{"oid":"12","size":1}}])",
            R"({"error":"Repository not found"})"}) {
        EXPECT_THROW(HuggingFaceRepository::parseListing(bad), LocalEmbeddingDownloadError) << bad;
    }
}

TEST(WhisperModelDownloadTest, TheHubServesWhisperTinysSmallFilesAsItsListingSays)
{
    const QStringList names{"config.json", "generation_config.json", "tokenizer.json", "added_tokens.json"};
    const QString folder = test::hubTestModelFolder("openai/whisper-tiny", names);
    EXPECT_EQ(folder, QDir(test::hubTestModelCache()).filePath("openai/whisper-tiny"));
    const QJsonObject config = QJsonDocument::fromJson(fileBytes(QDir(folder).filePath("config.json"))).object();
    EXPECT_EQ(config.value("model_type").toString(), "whisper");
    EXPECT_EQ(config.value("d_model").toInt(), 384);
    EXPECT_GT(QFileInfo(QDir(folder).filePath("tokenizer.json")).size(), 1000000);
    // A later call finds them in place and fetches nothing.
    const QDateTime written = QFileInfo(QDir(folder).filePath("tokenizer.json")).lastModified();
    EXPECT_EQ(test::hubTestModelFolder("openai/whisper-tiny", names), folder);
    EXPECT_EQ(QFileInfo(QDir(folder).filePath("tokenizer.json")).lastModified(), written);
}
