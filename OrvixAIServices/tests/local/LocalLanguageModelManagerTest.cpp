/*
 * Drives the manager of on-device language models through downloads, cancels, imports and the
 * choice of a model, against a hub served on the loopback from byte arrays in memory. A fixture
 * ties a manager, its settings, temporary folders and the hub together; a test bends the hub's
 * answers through its override, or writes a folder by hand, and then reads the manager's state,
 * the files on disk and the list of requests. Counting the requests before a second download and
 * looking only past that mark shows what was asked for again.
 */
#include "local/LocalLanguageModelManager.h"
#include "capture/RecordingStemFiles.h"
#include "local/LocalLanguageModelFiles.h"
#include "local/ModelFolderFile.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include "AwaitWithin.h"
#include "LoopbackWhisperHub.h"
#include "TestSupport.h"
#include "llama/SmolLM2TestModel.h"
#include "llama/TinyLlamaCheckpoint.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;
using orvix::test::LoopbackWhisperHub;
using Response = LoopbackWhisperHub::Response;
using Request = LoopbackWhisperHub::Request;

namespace {

constexpr auto languageModel360 = LocalLanguageModelId::smolLM2_360M;

// Reads the plain files directly in the folder; subfolders and hidden files are left out, and so
// is a file that cannot be opened. The map is sorted by name, so two folders with the same
// contents compare equal.
QMap<QString, QByteArray> languageModelFolderFiles(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

// A tiny Llama checkpoint's five files, written once and read back.
QMap<QString, QByteArray> tinyLanguageModelFiles(const test::TinyLlamaCheckpoint& checkpoint = [] {
    // The layer count is set before the configuration is taken, and an import of these files reads
    // four layers back as the model's shape. A default argument is evaluated at each call that
    // omits it, so every such call builds its own checkpoint.
    test::TinyLlamaCheckpoint tiny;
    tiny.layers = 4;
    tiny.config = tiny.defaultConfig();
    return tiny;
}())
{
    test::TempDir dir;
    checkpoint.write(dir.path());
    return languageModelFolderFiles(dir.path());
}

// A file that cannot be opened reads as a marker and not as empty bytes, because QMap::value()
// gives empty bytes for a name it lacks, and two such blanks would compare equal.
QByteArray languageModelFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The manager over a loopback hub serving a catalogue model's repository (by default SmolLM2 360M's, a tiny
// checkpoint in its files' place, and files a download leaves alone), and the settings it keeps the choice in.
struct LanguageModelHubFixture {
    explicit LanguageModelHubFixture(
        LocalLanguageModelId served = languageModel360, QMap<QString, QByteArray> files = tinyLanguageModelFiles())
        : modelId(served)
        , checkpoint(std::move(files))
    {
        // Connected once the members stand. The lambda holds the fixture's address, so a fixture
        // must stay where it was built.
        QObject::connect(manager.get(), &LocalLanguageModelManager::changed, [this] {
            const LocalModelInstallState state = manager->state(modelId);
            if (state.kind == LocalModelInstallState::Kind::downloading)
                progress.append(state.progress);
        });
    }

    // The order of these members is the order they are built in, and it matters: hub reads modelId
    // and checkpoint, and manager reads settings, models and the hub's address. Destruction runs
    // the other way, so the manager goes before the hub and the settings it uses.
    LocalLanguageModelId modelId;
    test::TempDir models;
    test::TempDir byHand;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    // What a finished download should leave on disk. The hub also serves a README and a special
    // tokens map that are added to its copy only, so comparing a folder with this map shows that
    // they were not fetched.
    QMap<QString, QByteArray> checkpoint;
    LoopbackWhisperHub hub{modelId.hubRepository(), [this] {
                               QMap<QString, QByteArray> served = checkpoint;
                               served.insert("README.md", "# The model\n");
                               served.insert("special_tokens_map.json", "{}");
                               return served;
                           }()};
    // The computer's memory as the manager reads it.
    qint64 totalMemory = test::computerWithTheDefaultsMemory();
    // The models folder is captured as a path, but the memory is read through the fixture at each
    // call, so a test can change totalMemory and see the manager answer for another computer. The
    // hub is local, hence no demand for HTTPS.
    std::unique_ptr<LocalLanguageModelManager> manager = std::make_unique<LocalLanguageModelManager>(
        settings, [dir = models.path()] { return dir; },
        HuggingFaceSource{.hubBase = hub.url(), .requireHttps = false, .transferTimeout = std::chrono::seconds(30)},
        [this] { return totalMemory; });
    // One entry for each change signalled while the model reads as downloading, in the order they
    // came.
    QList<double> progress;

    QString folder() const { return manager->modelFilesDirectory(modelId); }
    QString file(const QString& name) const { return QDir(folder()).filePath(name); }
    // File names in the order they were asked for. The listing's address ends in /tree/main, so
    // its request appears as main.
    QStringList requestedFiles() const { return hub.requestedFileNames(); }
    LocalModelInstallState download() { return test::awaitWithin(manager->download(modelId)); }
    // Writes outside the manager's own models folder, as a download made by hand would be, so that
    // an import has to bring the files over.
    QString handFetched(const QString& name, const QMap<QString, QByteArray>& contents) const
    {
        return test::writeModelTestFolder(byHand.filePath(name), contents);
    }
    // Gives nothing when the folder was installed, or else the words of the refusal.
    std::optional<QString> importFolder(const QString& dir)
    {
        return test::awaitWithin(manager->importFromFolder(dir));
    }
};

constexpr auto languageModel3B = LocalLanguageModelId::smolLM3_3B;
const QString firstShard = QStringLiteral("model-00001-of-00002.safetensors");
const QString secondShard = QStringLiteral("model-00002-of-00002.safetensors");

// The index of a sharded checkpoint: each tensor's shard.
QByteArray shardIndex(const QMap<QString, QString>& weightMap)
{
    QJsonObject map;
    for (auto it = weightMap.begin(); it != weightMap.end(); ++it)
        map.insert(it.key(), it.value());
    // The total is left at zero: downloads and imports of the sharded checkpoint are accepted with
    // it, so it is not held against the shards' sizes.
    return QJsonDocument(QJsonObject{{"metadata", QJsonObject{{"total_size", 0}}}, {"weight_map", map}}).toJson();
}

// A tiny checkpoint laid out as SmolLM3's repository holds its own: the small files, the chat template in a file of
// its own, and the weights in two shards (the embedding and the first layers in the first, the rest in the second)
// named by model.safetensors.index.json.
QMap<QString, QByteArray> shardedLanguageModelFiles()
{
    test::TinyLlamaCheckpoint tiny;
    QMap<QString, QByteArray> files = tinyLanguageModelFiles();
    files.remove("model.safetensors");
    files.insert("chat_template.jinja", tiny.chatTemplate.toUtf8());
    QMap<QString, test::WhisperTestCheckpoint::Tensor> first;
    QMap<QString, test::WhisperTestCheckpoint::Tensor> second;
    QMap<QString, QString> weightMap;
    const QMap<QString, test::WhisperTestCheckpoint::Tensor> tensors = tiny.tensors();
    for (auto it = tensors.begin(); it != tensors.end(); ++it) {
        // The dot that ends each layer prefix keeps model.layers.1. from also taking layer 10 and
        // those after it.
        const bool early = it.key().startsWith("model.embed") || it.key().startsWith("model.layers.0.")
            || it.key().startsWith("model.layers.1.");
        (early ? first : second).insert(it.key(), it.value());
        // Written from the same test as the split above, so the index names the shard that does
        // hold the tensor.
        weightMap.insert(it.key(), early ? firstShard : secondShard);
    }
    files.insert(firstShard, test::WhisperTestCheckpoint::safeTensors(first, QStringLiteral("BF16"), QString()));
    files.insert(secondShard, test::WhisperTestCheckpoint::safeTensors(second, QStringLiteral("BF16"), QString()));
    files.insert("model.safetensors.index.json", shardIndex(weightMap));
    return files;
}

// The manager over SmolLM3 3B's repository with a tiny sharded checkpoint in its files' place.
struct ShardedHubFixture : LanguageModelHubFixture {
    ShardedHubFixture() : LanguageModelHubFixture(languageModel3B, shardedLanguageModelFiles()) { }
    // Serves the index with another weight map (the listing names it by its new digest).
    void serveIndex(const QByteArray& index) { hub.files.insert("model.safetensors.index.json", index); }
};

} // namespace

// A checkpoint of one weights file, and one sharded as SmolLM3's is (the index first, then the shards it names):
// each downloads as one model, checked against the listing, with one progress over all its files.
TEST(LocalLanguageModelManagerTest, ADownloadFetchesTheFilesTheRuntimeReadsCheckedAgainstTheListing)
{
    const struct {
        const char* name;
        LocalLanguageModelId modelId;
        QMap<QString, QByteArray> files;
        // The exact order of the requests. The listing comes first; a sharded model's index
        // follows at once, since the shards to fetch are known only from it; the weights come
        // last.
        QStringList fetched;
        QStringList weights;
    } layouts[] = {
        {"one weights file", languageModel360, tinyLanguageModelFiles(),
            {"main", "config.json", "generation_config.json", "tokenizer.json", "tokenizer_config.json",
                "model.safetensors"},
            {"model.safetensors"}},
        {"sharded", languageModel3B, shardedLanguageModelFiles(),
            {"main", "model.safetensors.index.json", "config.json", "generation_config.json", "tokenizer.json",
                "tokenizer_config.json", "chat_template.jinja", firstShard, secondShard},
            {firstShard, secondShard}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        LanguageModelHubFixture f(layout.modelId, layout.files);
        EXPECT_EQ(f.manager->state(f.modelId), LocalModelInstallState::notInstalled());

        EXPECT_EQ(f.download(), LocalModelInstallState::installed());
        EXPECT_EQ(f.requestedFiles(), layout.fetched);
        EXPECT_EQ(languageModelFolderFiles(f.folder()), layout.files);
        EXPECT_TRUE(QDir(f.folder()).entryList({"*.part*"}, QDir::Files | QDir::Hidden).isEmpty());
        // What the runtime loads is what arrived.
        EXPECT_EQ(languageModelContentProblem(f.folder()), std::nullopt);
        qint64 weightBytes = 0;
        for (const QString& name : layout.weights)
            weightBytes += layout.files.value(name).size();
        EXPECT_EQ(f.manager->weightFileBytes(f.modelId), weightBytes);
        ASSERT_FALSE(f.progress.isEmpty());
        EXPECT_TRUE(std::is_sorted(f.progress.begin(), f.progress.end()));
        // No downloading state reads 1.0: the end is told by the change to installed.
        EXPECT_LT(f.progress.last(), 1.0);

        // Installed: another download reads the listing and fetches nothing; a weights file gone makes the model
        // not installed, and the next download fetches that one; removal deletes the folder.
        const qsizetype asked = f.hub.server.requests().size();
        EXPECT_EQ(f.download(), LocalModelInstallState::installed());
        EXPECT_EQ(f.requestedFiles().mid(asked), QStringList{"main"});
        // Deleted behind the manager's back: the next state has to come from the files on disk and
        // not from what the manager remembers.
        QFile::remove(f.file(layout.weights.last()));
        EXPECT_EQ(f.manager->state(f.modelId), LocalModelInstallState::notInstalled());
        const qsizetype again = f.hub.server.requests().size();
        EXPECT_EQ(f.download(), LocalModelInstallState::installed());
        // The files still in place, in the sharded case the first shard and the index among them,
        // are not asked for again.
        EXPECT_EQ(f.requestedFiles().mid(again), (QStringList{"main", layout.weights.last()}));
        f.manager->remove(f.modelId);
        EXPECT_FALSE(QFileInfo::exists(f.folder()));
        EXPECT_EQ(f.manager->state(f.modelId), LocalModelInstallState::notInstalled());
        EXPECT_EQ(f.manager->weightFileBytes(f.modelId), 0);
    }
}

// The download runs on a thread of the global pool and waits there for the digests it has checked on that pool:
// where the pool has one thread (a machine or a process with one core), that thread must not be the one
// waiting for it. The pool's own size is put back before the end, so that a download that hung still ends.
TEST(LocalLanguageModelManagerTest, ADownloadEndsWhereThePoolHasOneThread)
{
    LanguageModelHubFixture f;
    QThreadPool* const pool = QThreadPool::globalInstance();
    // Declared after the fixture, so destroyed before it: the pool has its threads back by the
    // time the manager goes. The member pool comes first because before is read through it.
    struct PoolSize {
        QThreadPool* pool;
        int before = pool->maxThreadCount();
        ~PoolSize() { pool->setMaxThreadCount(before); }
    } restore{pool};
    pool->setMaxThreadCount(1);

    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    for (const QString& name : LocalLanguageModelFiles::required() + QStringList{"model.safetensors"})
        EXPECT_EQ(languageModelFileBytes(f.file(name)), f.checkpoint.value(name)) << name.toStdString();
}

TEST(LocalLanguageModelManagerTest, RefusedAnswersInstallNothingAndSayWhy)
{
    const struct {
        const char* name;
        // Decides on each request by its path: a response takes the place of the hub's own, and
        // nothing leaves that file to be served as usual, so each case spoils one answer and the
        // rest of the download runs as normal.
        std::function<std::optional<Response>(LanguageModelHubFixture&, const QString& path)> answer;
        const char* failure;
    } cases[] = {
        {"weights whose digest differs",
            [](LanguageModelHubFixture& f, const QString& path) -> std::optional<Response> {
                if (!path.endsWith("model.safetensors"))
                    return std::nullopt;
                QByteArray changed = f.checkpoint.value("model.safetensors");
                // One bit is flipped near the end, so the length still agrees with the listing and
                // only the digest can tell the difference.
                changed[changed.size() - 10] = char(changed[changed.size() - 10] ^ 1);
                return Response{200, changed};
            },
            "does not match its checksum"},
        {"a tokenizer whose blob id differs",
            [](LanguageModelHubFixture& f, const QString& path) -> std::optional<Response> {
                if (!path.endsWith("/tokenizer.json"))
                    return std::nullopt;
                QByteArray changed = f.checkpoint.value("tokenizer.json");
                // The replacement is exactly as long as the text it replaces, so here too the size
                // gives nothing away.
                changed.replace("\"individual_digits\":true", "\"individual_digits\":fals");
                return Response{200, changed};
            },
            "does not match its checksum"},
        {"a repository without the chat template's file",
            [](LanguageModelHubFixture& f, const QString& path) -> std::optional<Response> {
                if (!path.startsWith("/api/"))
                    return std::nullopt;
                // The file is absent from the listing, not answered with an error, so the refusal
                // has to come from comparing the listing with the files the runtime needs.
                QMap<QString, QByteArray> listed = f.checkpoint;
                listed.remove("tokenizer_config.json");
                return Response{200, test::whisperTestListing(listed), {{"Content-Type", "application/json"}}};
            },
            "has no tokenizer_config.json"},
        {"a repository the hub does not serve",
            [](LanguageModelHubFixture&, const QString& path) -> std::optional<Response> {
                if (!path.startsWith("/api/"))
                    return std::nullopt;
                return Response{403, "Forbidden"};
            },
            "with status 403"},
    };
    for (const auto& c : cases) {
        LanguageModelHubFixture f;
        // Captures the case and the fixture by reference; both last for this turn of the loop. It
        // stays in force until it is emptied below, which is what lets the second download
        // succeed.
        f.hub.override = [&](const Request&, const QString& path) { return c.answer(f, path); };
        const LocalModelInstallState state = f.download();
        EXPECT_EQ(state.kind, LocalModelInstallState::Kind::failed) << c.name;
        EXPECT_TRUE(state.message.contains(c.failure)) << c.name << ": " << state.message.toStdString();
        EXPECT_FALSE(f.manager->isInstalled(languageModel360)) << c.name;
        // Bytes that failed their check, or never came, must not stand under the final name, as a
        // file there counts towards an installed model.
        EXPECT_FALSE(QFileInfo::exists(f.file("model.safetensors"))) << c.name;
        // The failure stays on the row until the next attempt, which, answered well, installs.
        EXPECT_EQ(f.manager->state(languageModel360), state) << c.name;
        f.hub.override = {};
        EXPECT_EQ(f.download(), LocalModelInstallState::installed()) << c.name;
    }
}

TEST(LocalLanguageModelManagerTest, AnInterruptedDownloadResumesWhereItStopped)
{
    LanguageModelHubFixture f;
    // Only the first request for the weights is broken off; the flag lets the second reach the
    // hub's own answer.
    bool dropped = false;
    f.hub.override = [&](const Request&, const QString& path) -> std::optional<Response> {
        if (!path.endsWith("model.safetensors") || dropped)
            return std::nullopt;
        dropped = true;
        const QByteArray body = f.checkpoint.value("model.safetensors");
        return Response{200, body, {{"ETag", test::whisperTestEtag(body)}}, {}, false, true};
    };
    const LocalModelInstallState interrupted = f.download();
    EXPECT_EQ(interrupted.kind, LocalModelInstallState::Kind::failed);
    EXPECT_TRUE(interrupted.message.contains("interrupted")) << interrupted.message.toStdString();
    // Bytes that arrived wait under the name with .part added. Their count is where the next
    // request has to begin.
    const qint64 kept = QFileInfo(f.file("model.safetensors.part")).size();
    EXPECT_GT(kept, 0);

    const qsizetype before = f.hub.server.requests().size();
    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    const QList<Request> again = f.hub.server.requests().mid(before);
    // Just the listing and the weights: the small files came whole in the first run.
    ASSERT_EQ(again.size(), 2);
    EXPECT_TRUE(again[0].target.endsWith("/tree/main?recursive=true"));
    // Offsets in a Range header start at zero, so with 1000 bytes kept, which are 0 to 999, the
    // request reads bytes=1000- and runs to the end.
    EXPECT_EQ(again[1].headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    // Equality over the whole file shows that the two parts meet without a gap or a repeat.
    EXPECT_EQ(languageModelFileBytes(f.file("model.safetensors")), f.checkpoint.value("model.safetensors"));
}

TEST(LocalLanguageModelManagerTest, CancellingStopsTheTransferAndALaterDownloadResumesIt)
{
    LanguageModelHubFixture f;
    const QByteArray weights = f.checkpoint.value("model.safetensors");
    // The part sent below is one progress step and 1024 bytes. With weights of more than two steps
    // that is enough for a report but well short of the end, so the transfer is still open when it
    // is cancelled.
    ASSERT_GT(weights.size(), 2 * HuggingFaceFileDownloader::progressStepBytes);
    auto paced = std::make_shared<test::LoopbackHttpServer::PacedBody>();
    bool pacedOnce = false;
    f.hub.override = [&](const Request&, const QString& path) -> std::optional<Response> {
        if (!path.endsWith("model.safetensors") || pacedOnce)
            return std::nullopt;
        pacedOnce = true;
        Response response{200, {}, {{"ETag", test::whisperTestEtag(weights)}}};
        response.pacedBody = paced;
        return response;
    };
    paced->send(weights.left(HuggingFaceFileDownloader::progressStepBytes + 1024));
    // A QCoro task starts running when it is called, so the download proceeds while the test
    // watches its state; it is awaited only after the cancel.
    QCoro::Task<LocalModelInstallState> running = f.manager->download(languageModel360);
    ASSERT_TRUE(test::waitUntil([&] {
        const LocalModelInstallState state = f.manager->state(languageModel360);
        return state.kind == LocalModelInstallState::Kind::downloading && state.progress > 0.2;
    }));
    // Its folder is being written: it is not deleted under the transfer.
    EXPECT_THROW(f.manager->remove(languageModel360), FileSystemError);

    f.manager->cancelDownload(languageModel360);
    // The state changes within the call, before the run has wound up; the awaited task then ends
    // in the same state.
    EXPECT_EQ(f.manager->state(languageModel360), LocalModelInstallState::notInstalled());
    EXPECT_EQ(test::awaitWithin(std::move(running)), LocalModelInstallState::notInstalled());
    // The connection closes too, so a cancel does not leave the hub sending to a transfer nobody
    // wants.
    EXPECT_TRUE(test::waitUntil([&] { return !paced->isConnected(); }));
    EXPECT_FALSE(QFileInfo::exists(f.file("model.safetensors")));
    const qint64 kept = QFileInfo(f.file("model.safetensors.part")).size();
    // At least the first full step had reached the disk and survives the cancel, so the next
    // download has something to resume from.
    EXPECT_GE(kept, HuggingFaceFileDownloader::progressStepBytes);

    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    EXPECT_EQ(f.hub.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(languageModelFileBytes(f.file("model.safetensors")), weights);
}

// A cancel in a download's last moments: while the hub holds the weights' last bytes, or once the run has moved
// the weights to their name but its end has not reached the manager (the files check then finds the model whole).
// Either way the model reads not installed from the cancel on, is not installed when the run ends, and the next
// download installs it from what was kept, fetching no byte of the weights that had arrived.
TEST(LocalLanguageModelManagerTest, ACancelAsTheDownloadEndsInstallsNothing)
{
    // Four progress steps: of the reports, only the weights' last reads 99 %.
    const QByteArray weights = test::whisperTestWeights(4 * HuggingFaceFileDownloader::progressStepBytes);
    // The two turns cancel on either side of the move to the final name: the first from the test
    // while bytes are missing, the second from inside the changed signal once the file is in
    // place.
    for (const bool weightsInPlace : {false, true}) {
        SCOPED_TRACE(weightsInPlace ? "the weights in place" : "the weights' last bytes held");
        LanguageModelHubFixture f;
        // Replaced in the hub, which lists what it serves, and not in f.checkpoint; the checks
        // below therefore compare with weights itself.
        f.hub.files.insert("model.safetensors", weights);
        auto paced = std::make_shared<test::LoopbackHttpServer::PacedBody>();
        if (!weightsInPlace) {
            f.hub.override = [&](const Request& request, const QString& path) -> std::optional<Response> {
                // A request with a range is the resuming one and goes to the hub; the paced body
                // is for the first request alone.
                if (!path.endsWith("model.safetensors") || request.headers.contains("range"))
                    return std::nullopt;
                return Response{
                    .status = 200, .headers = {{"ETag", test::whisperTestEtag(weights)}}, .pacedBody = paced};
            };
            paced->send(weights.chopped(1024));
        }
        // Set before cancelDownload() in both cases, so that signals sent from within the cancel
        // are recorded as well.
        bool cancelled = false;
        QList<LocalModelInstallState> windingDown;
        QObject::connect(f.manager.get(), &LocalLanguageModelManager::changed, [&] {
            const LocalModelInstallState state = f.manager->state(languageModel360);
            if (cancelled) {
                windingDown.append(state);
                return;
            }
            // In the other case the test cancels from outside. Here the slot waits for the last
            // report, since below 0.99 the weights are not all in.
            if (!weightsInPlace || state.kind != LocalModelInstallState::Kind::downloading || state.progress < 0.99)
                return;
            // Every byte is in: the run checks the weights and moves them to their name on its own thread, without
            // this one, whose events (the run's end among them) wait meanwhile.
            const QDeadlineTimer deadline(std::chrono::seconds(20));
            // The deadline bounds the wait, so a move that never comes cannot hang the test.
            while (!QFileInfo::exists(f.file("model.safetensors")) && !deadline.hasExpired())
                QThread::msleep(5);
            cancelled = true;
            f.manager->cancelDownload(languageModel360);
        });
        QCoro::Task<LocalModelInstallState> running = f.manager->download(languageModel360);
        if (!weightsInPlace) {
            // All but 1024 bytes were sent, so three of the four steps are complete, about 0.75 of
            // the model; the fourth is not, and the wait for more than 0.7 ends there.
            ASSERT_TRUE(test::waitUntil([&] { return f.manager->state(languageModel360).progress > 0.7; }));
            cancelled = true;
            f.manager->cancelDownload(languageModel360);
            // The missing bytes arrive after the cancel, so that the body is complete and still
            // must not lead to an installed model.
            paced->send(weights.right(1024));
            paced->finish();
        }
        EXPECT_EQ(test::awaitWithin(std::move(running)), LocalModelInstallState::notInstalled());
        ASSERT_TRUE(cancelled) << "the moment never came";
        // Without at least one signal after the cancel the loop below would check nothing.
        EXPECT_FALSE(windingDown.isEmpty());
        for (const LocalModelInstallState& shown : windingDown)
            EXPECT_EQ(shown, LocalModelInstallState::notInstalled()) << "a state read while the run wound down";
        EXPECT_EQ(f.manager->state(languageModel360), LocalModelInstallState::notInstalled());
        EXPECT_FALSE(f.manager->isInstalled(languageModel360));
        // Holds in the second case too, where the file had its final name at the cancel: it is
        // found under the .part name again, at its full size.
        EXPECT_FALSE(QFileInfo::exists(f.file("model.safetensors")));
        const qint64 kept = QFileInfo(f.file("model.safetensors.part")).size();
        if (weightsInPlace)
            EXPECT_EQ(kept, weights.size());

        const qsizetype asked = f.hub.server.requests().size();
        EXPECT_EQ(f.download(), LocalModelInstallState::installed());
        // Compared inside EXPECT_TRUE so that a mismatch does not print both sets of weights.
        EXPECT_TRUE(languageModelFileBytes(f.file("model.safetensors")) == weights) << "the weights installed";
        EXPECT_EQ(f.requestedFiles().mid(asked), (QStringList{"main", "model.safetensors"}));
        // In the second case the range starts at the file's full length, so it asks for no byte
        // that is already there.
        EXPECT_EQ(f.hub.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    }
}

TEST(LocalLanguageModelManagerTest, AFolderFetchedByHandIsCheckedBeforeItIsInstalled)
{
    const QMap<QString, QByteArray> good = tinyLanguageModelFiles();
    // Each helper copies the good files and changes one thing, so a refusal can have only that
    // cause.
    const auto with = [&good](const QString& name, const QByteArray& content) {
        QMap<QString, QByteArray> files = good;
        files.insert(name, content);
        return files;
    };
    const auto without = [&good](const QString& name) {
        QMap<QString, QByteArray> files = good;
        files.remove(name);
        return files;
    };
    const auto configWith = [&good](const QString& key, const QJsonValue& value) {
        QJsonObject config = QJsonDocument::fromJson(good.value("config.json")).object();
        config.insert(key, value);
        return QJsonDocument(config).toJson();
    };
    const QByteArray weights = good.value("model.safetensors");
    // The small text file that Git leaves in place of a large one whose contents were not pulled.
    // It states the true size of the weights, but is itself far shorter.
    const QByteArray lfsPointer = "version https://git-lfs.github.com/spec/v1\noid sha256:" + QByteArray(64, 'a')
        + "\nsize " + QByteArray::number(weights.size()) + "\n";
    test::TinyLlamaCheckpoint normalising;
    normalising.layers = 4;
    normalising.config = normalising.defaultConfig();
    QJsonObject tokenizer = QJsonDocument::fromJson(normalising.tokenizerJson()).object();
    tokenizer.insert("normalizer", QJsonObject{{"type", "NFC"}});
    test::TinyLlamaCheckpoint fewerLayers;
    fewerLayers.layers = 3;
    fewerLayers.config = fewerLayers.defaultConfig();
    QMap<QString, QByteArray> shortOfALayer = good;
    // Weights with layers 0 to 2 beside a configuration that promises four: the first tensor
    // missed belongs to layer 3.
    shortOfALayer.insert("model.safetensors", tinyLanguageModelFiles(fewerLayers).value("model.safetensors"));
    // One weight that is not a finite number, which the runtime would refuse only once the model is chosen.
    const auto damaged = [](const char* tensor, float value) {
        test::TinyLlamaCheckpoint tiny;
        tiny.layers = 4;
        tiny.config = tiny.defaultConfig();
        QMap<QString, test::WhisperTestCheckpoint::Tensor> tensors = tiny.tensors();
        // The tensor named has to be one the checkpoint has, since operator[] on a QMap would
        // insert an empty one for a name it lacks.
        tensors[tensor].values[5] = value;
        const test::TempDir dir;
        tiny.write(dir.path(), tensors);
        return languageModelFolderFiles(dir.path());
    };

    const struct {
        const char* name;
        QMap<QString, QByteArray> files;
        const char* failure;
    } cases[] = {
        {"weights cut short", with("model.safetensors", weights.left(weights.size() - 100)), "cut short"},
        {"weights left as a Git LFS pointer", with("model.safetensors", lfsPointer),
            "model.safetensors is a Git LFS pointer"},
        {"another architecture",
            with("config.json",
                QJsonDocument(
                    QJsonObject{{"architectures", QJsonArray{"MistralForCausalLM"}}, {"model_type", "mistral"}})
                    .toJson()),
            "is not a LlamaForCausalLM or SmolLM3ForCausalLM checkpoint"},
        {"a configuration with biases", with("config.json", configWith("attention_bias", true)), "biases"},
        {"a tokenizer with a normaliser", with("tokenizer.json", QJsonDocument(tokenizer).toJson()), "normalises text"},
        {"no chat template's file", without("tokenizer_config.json"), "has no tokenizer_config.json"},
        {"no weights", without("model.safetensors"), "has no model.safetensors"},
        {"weights of fewer layers than the configuration", shortOfALayer, "has no model.layers.3."},
        {"a tokenizer past the vocabulary", with("config.json", configWith("vocab_size", 200)),
            "past the 200 of its model's vocabulary"},
        {"a NaN in an attention matrix",
            damaged("model.layers.0.self_attn.q_proj.weight", std::numeric_limits<float>::quiet_NaN()),
            "model.layers.0.self_attn.q_proj.weight with a weight that is not a finite number"},
        {"an infinity in the embedding", damaged("model.embed_tokens.weight", -std::numeric_limits<float>::infinity()),
            "model.embed_tokens.weight with a weight that is not a finite number"},
    };
    for (const auto& c : cases) {
        LanguageModelHubFixture f;
        const QString dir = f.handFetched(QString::fromUtf8(c.name), c.files);
        const std::optional<QString> refusal = f.importFolder(dir);
        ASSERT_TRUE(refusal.has_value()) << c.name;
        EXPECT_TRUE(refusal->contains(c.failure)) << c.name << ": " << refusal->toStdString();
        // The model these files would have gone to, which need not be the one the fixture serves;
        // the state is asked of that one.
        const LocalLanguageModelId target = LocalLanguageModelManager::importTarget(dir);
        EXPECT_EQ(f.manager->state(target), LocalModelInstallState::notInstalled()) << c.name;
        EXPECT_FALSE(f.manager->models().contains(LocalLanguageModelId(LocalLanguageModelId::imported))) << c.name;
        // Nothing half copied is left beside the models.
        EXPECT_TRUE(QDir(f.models.filePath("LanguageModels"))
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty())
            << c.name;
    }

    // A good folder of a shape the catalogue does not have is the imported model, with its own figures.
    LanguageModelHubFixture f;
    const LocalLanguageModelId imported(LocalLanguageModelId::imported);
    // Choosing the imported model while there is none raises no error, and chosenModel() goes on
    // answering with the default.
    f.manager->choose(imported);
    EXPECT_EQ(f.manager->chosenModel(), f.manager->defaultModel()) << "nothing imported to choose";
    EXPECT_EQ(f.importFolder(f.handFetched("good", good)), std::nullopt);
    EXPECT_EQ(f.manager->state(imported), LocalModelInstallState::installed());
    EXPECT_TRUE(f.manager->models().contains(imported));
    for (const QString& name : LocalLanguageModelFiles::required() + QStringList{"model.safetensors"})
        EXPECT_EQ(
            languageModelFileBytes(QDir(f.manager->modelFilesDirectory(imported)).filePath(name)), good.value(name));
    test::TinyLlamaCheckpoint tiny;
    // Four is written out because the imported files were built with that layer count, set on
    // their own checkpoint and not on this one.
    EXPECT_EQ(f.manager->shape(imported),
        (LocalLanguageModelShape{
            tiny.hidden, tiny.intermediate, 4, tiny.heads, tiny.keyValueHeads, tiny.vocabulary, true}));
    EXPECT_GT(f.manager->memoryBytes(imported), 0);
    f.manager->choose(imported);
    EXPECT_EQ(f.manager->chosenModel(), imported);
    EXPECT_EQ(f.settings.value(SettingsKeys::localLanguageModelId), "imported-llama");
    // Removed, the choice falls back to the default rather than to files that are gone.
    f.manager->remove(imported);
    EXPECT_FALSE(f.manager->models().contains(imported));
    EXPECT_EQ(f.manager->chosenModel(), f.manager->defaultModel());
}

TEST(LocalLanguageModelManagerTest, AnImportGoesToTheCatalogueModelOfItsShape)
{
    test::TempDir dir;
    // Each call truncates and rewrites the one file in the folder, and closes it so that the bytes
    // are written out before they are read. No weights are present, so the target is told from the
    // configuration alone.
    const auto target = [&dir](const QJsonObject& config) {
        QFile out(dir.filePath("config.json"));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(config).toJson());
        out.close();
        return LocalLanguageModelManager::importTarget(dir.path());
    };
    test::TinyLlamaCheckpoint tiny;
    for (LocalLanguageModelId modelId : LocalLanguageModelId::allCases()) {
        if (!modelId.isDownloadable())
            continue;
        const LocalLanguageModelShape& shape = modelId.shape();
        QJsonObject config = tiny.defaultConfig();
        config.insert("hidden_size", shape.hiddenSize);
        config.insert("intermediate_size", shape.intermediateSize);
        config.insert("num_hidden_layers", shape.layers);
        config.insert("num_attention_heads", shape.attentionHeads);
        config.insert("num_key_value_heads", shape.keyValueHeads);
        config.insert("vocab_size", shape.vocabularySize);
        config.insert("max_position_embeddings", 8192);
        EXPECT_EQ(target(config), modelId) << modelId.rawValue().toStdString();
        // One layer more, with the other figures unchanged, is enough to make it no catalogue
        // model.
        config.insert("num_hidden_layers", shape.layers + 1);
        EXPECT_EQ(target(config), LocalLanguageModelId::imported) << modelId.rawValue().toStdString();
    }
    // A configuration without any of the figures gives the imported model and not an error.
    EXPECT_EQ(target(QJsonObject{{"model_type", "mistral"}}), LocalLanguageModelId::imported);
}

// Each catalogue model's memory against a computer's: the default on a computer of 9.3 GB or more, its stand-ins
// on smaller ones, the smallest when the memory is unknown.
TEST(LocalLanguageModelManagerTest, TheDefaultIsTheLargestStepThatLeavesMostOfTheComputersMemoryFree)
{
    constexpr qint64 gigabyte = qint64(1) << 30;
    struct Case {
        qint64 memory;
        LocalLanguageModelId::Value expected;
    };
    // The last three rows fall to the smallest model for different reasons: 256 MB is little
    // memory, while zero and a negative number stand for memory that is not known.
    for (const Case& c : {Case{64 * gigabyte, LocalLanguageModelId::smolLM3_3B},
             // What a 16 GB and a 12 GB computer report (MemTotal is short of the modules' size).
             Case{qint64(15.5 * gigabyte), LocalLanguageModelId::smolLM3_3B},
             Case{qint64(11.6 * gigabyte), LocalLanguageModelId::smolLM3_3B},
             Case{qint64(7.7 * gigabyte), LocalLanguageModelId::smolLM2_360M},
             Case{qint64(3.8 * gigabyte), LocalLanguageModelId::smolLM2_360M},
             Case{qint64(1.25 * gigabyte), LocalLanguageModelId::smolLM2_135M},
             Case{qint64(256) << 20, LocalLanguageModelId::smolLM2_135M}, Case{0, LocalLanguageModelId::smolLM2_135M},
             Case{-1, LocalLanguageModelId::smolLM2_135M}}) {
        const LocalLanguageModelId chosen = LocalLanguageModelId::defaultFor(c.memory);
        EXPECT_EQ(chosen, c.expected) << c.memory;
        // The share is checked only where a larger model was picked. The smallest is the last
        // resort and is given whether or not it keeps within the share, as nothing lies below it.
        if (c.memory > 0 && chosen != LocalLanguageModelId::smolLM2_135M)
            EXPECT_LE(
                double(chosen.shape().memoryBytes()), double(c.memory) * LocalLanguageModelId::defaultMemoryShare);
    }

    LanguageModelHubFixture f;
    EXPECT_EQ(f.manager->chosenModel(), LocalLanguageModelId::smolLM3_3B);
    // The manager is the same one; it asks for the memory again at the next question, so the
    // answer moves at once.
    f.totalMemory = 8 * gigabyte;
    EXPECT_EQ(f.manager->chosenModel(), LocalLanguageModelId::smolLM2_360M);
}

// A computer that took the smaller model before the default grew keeps writing with it while the default is not
// there; a choice, once made, holds.
TEST(LocalLanguageModelManagerTest, WithNoChoiceAnInstalledSmallerModelStandsInForAMissingDefault)
{
    LanguageModelHubFixture f;
    // The fixture's own model, the 360M, is installed here on a computer with memory enough for
    // the 3B.
    ASSERT_EQ(f.download().kind, LocalModelInstallState::Kind::installed);
    EXPECT_EQ(f.settings.value(SettingsKeys::localLanguageModelId), QString());
    EXPECT_EQ(f.manager->defaultModel(), LocalLanguageModelId::smolLM2_360M);
    EXPECT_EQ(f.manager->chosenModel(), LocalLanguageModelId::smolLM2_360M);
    // On a computer whose default is the 135M, the 360M is no stand-in.
    f.totalMemory = qint64(1) << 30;
    EXPECT_EQ(f.manager->chosenModel(), LocalLanguageModelId::smolLM2_135M);
    f.totalMemory = qint64(16) << 30;
    f.manager->choose(LocalLanguageModelId::smolLM3_3B);
    EXPECT_EQ(f.manager->chosenModel(), LocalLanguageModelId::smolLM3_3B);
}

TEST(LocalLanguageModelManagerTest, TheChoiceIsStoredAndAnUnknownOneReadsAsTheDefault)
{
    LanguageModelHubFixture f;
    int changes = 0;
    QObject::connect(f.manager.get(), &LocalLanguageModelManager::changed, [&changes] { ++changes; });
    f.manager->choose(LocalLanguageModelId::smolLM2_1_7B);
    EXPECT_EQ(f.settings.value(SettingsKeys::localLanguageModelId), "smollm2-1.7b-instruct");
    EXPECT_EQ(f.manager->chosenModel(), LocalLanguageModelId::smolLM2_1_7B);
    EXPECT_GE(changes, 1);
    // Written straight into the settings, past choose(), as a value the catalogue does not know.
    f.settings.setValue(SettingsKeys::localLanguageModelId, QStringLiteral("qwen-7b"));
    EXPECT_EQ(f.manager->chosenModel(), LocalLanguageModelId(LocalLanguageModelId::defaultModel));
}

// The catalogue's row for the 135M against the hub's files: its shape as its config.json gives it, and a real
// checkpoint passes the import's checks and is taken as that model.
TEST(LocalLanguageModelManagerTest, TheHubsSmolLM2PassesTheChecksAsTheCatalogueDescribesIt)
{
    const QString folder = test::smolLm2Folder();
    EXPECT_EQ(languageModelContentProblem(folder), std::nullopt);
    EXPECT_EQ(languageModelShape(folder), LocalLanguageModelId(LocalLanguageModelId::smolLM2_135M).shape());
    EXPECT_EQ(LocalLanguageModelManager::importTarget(folder), LocalLanguageModelId::smolLM2_135M);
    // The required files and the weights together have to match the catalogue's download size to
    // the byte, so a change to either the list of required files or that figure has to follow the
    // other.
    qint64 files = 0;
    for (const QString& name : LocalLanguageModelFiles::required() + QStringList{"model.safetensors"})
        files += QFileInfo(QDir(folder).filePath(name)).size();
    EXPECT_EQ(files, LocalLanguageModelId(LocalLanguageModelId::smolLM2_135M).downloadSizeBytes());
}

TEST(LocalLanguageModelManagerTest, AShardedDownloadResumesAfterACutAndRefusesAShardThatFailsItsDigest)
{
    {
        SCOPED_TRACE("cut in the second shard");
        ShardedHubFixture f;
        bool dropped = false;
        f.hub.override = [&](const Request&, const QString& path) -> std::optional<Response> {
            // std::exchange hands back the old flag and sets it in one step. It is reached only
            // for the second shard, since || stops at the first true side, so the first shard's
            // request does not use up the one cut.
            if (!path.endsWith(secondShard) || std::exchange(dropped, true))
                return std::nullopt;
            const QByteArray body = f.checkpoint.value(secondShard);
            return Response{200, body, {{"ETag", test::whisperTestEtag(body)}}, {}, false, true};
        };
        const LocalModelInstallState interrupted = f.download();
        EXPECT_EQ(interrupted.kind, LocalModelInstallState::Kind::failed);
        EXPECT_TRUE(interrupted.message.contains("interrupted")) << interrupted.message.toStdString();
        const qint64 kept = QFileInfo(f.file(secondShard + ".part")).size();
        EXPECT_GT(kept, 0);
        // The index and the first shard are whole and stay; only the rest of the second is asked for.
        const qsizetype before = f.hub.server.requests().size();
        EXPECT_EQ(f.download(), LocalModelInstallState::installed());
        EXPECT_EQ(f.requestedFiles().mid(before), (QStringList{"main", secondShard}));
        EXPECT_EQ(f.hub.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
        EXPECT_EQ(languageModelFileBytes(f.file(secondShard)), f.checkpoint.value(secondShard));
    }
    {
        SCOPED_TRACE("a shard whose digest differs");
        ShardedHubFixture f;
        f.hub.override = [&](const Request&, const QString& path) -> std::optional<Response> {
            if (!path.endsWith(firstShard))
                return std::nullopt;
            QByteArray changed = f.checkpoint.value(firstShard);
            changed[changed.size() - 3] = char(changed[changed.size() - 3] ^ 1);
            return Response{200, changed};
        };
        const LocalModelInstallState refused = f.download();
        EXPECT_EQ(refused.kind, LocalModelInstallState::Kind::failed);
        EXPECT_TRUE(refused.message.contains("does not match its checksum")) << refused.message.toStdString();
        // The first shard failed its check and so has no file under its name; with the hub's own
        // answer back, the same manager goes on to install.
        EXPECT_FALSE(QFileInfo::exists(f.file(firstShard)));
        EXPECT_FALSE(f.manager->isInstalled(languageModel3B));
        f.hub.override = {};
        EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    }
}

TEST(LocalLanguageModelManagerTest, AnIndexThatNamesAnythingButAListedShardBesideItIsRefused)
{
    // One tensor is mapped to a shard the hub does have, and the other to the name on trial, so a
    // refusal comes from that name.
    const auto indexNaming = [](const QString& shard) {
        return shardIndex({{"model.embed_tokens.weight", firstShard}, {"model.norm.weight", shard}});
    };
    // Names are refused for their form, and a well-formed one also when the listing lacks it,
    // which has a message of its own. The last two rows have no usable map at all.
    const struct {
        const char* name;
        QByteArray index;
        const char* failure;
    } cases[] = {
        {"a shard up the tree", indexNaming("../evil.safetensors"), "“../evil.safetensors” as a shard"},
        {"an absolute shard", indexNaming("/tmp/evil.safetensors"), "“/tmp/evil.safetensors” as a shard"},
        {"a shard in a subfolder", indexNaming("sub/model.safetensors"), "“sub/model.safetensors” as a shard"},
        {"a shard with a backslash", indexNaming("..\\evil.safetensors"), "as a shard"},
        {"another of the model's files", indexNaming("config.json"), "“config.json” as a shard"},
        {"a hidden file", indexNaming(".model.safetensors"), "as a shard"},
        {"a shard the hub does not list", indexNaming("model-00003-of-00003.safetensors"),
            "has no model-00003-of-00003.safetensors, which its index names"},
        {"no weight map", R"({"metadata": {}})", "is not an index of safetensors shards"},
        {"a weight map of numbers", R"({"weight_map": {"model.norm.weight": 3}})", "is not an index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShardedHubFixture f;
        // Placed before the download, so the listing carries this index's digest: it passes the
        // checksum, and what is refused is its content.
        f.serveIndex(c.index);
        const LocalModelInstallState state = f.download();
        EXPECT_EQ(state.kind, LocalModelInstallState::Kind::failed);
        EXPECT_TRUE(state.message.contains(QString::fromUtf8(c.failure))) << state.message.toStdString();
        EXPECT_FALSE(f.manager->isInstalled(languageModel3B));
        // Nothing was asked for past the index, and nothing written outside the model's folder.
        EXPECT_EQ(f.requestedFiles(), (QStringList{"main", "model.safetensors.index.json"}));
        EXPECT_EQ(
            QDir(f.models.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"LanguageModels"});
        // The index was whole and stays in the folder, yet by itself it does not make the model
        // installed.
        EXPECT_EQ(QDir(f.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"model.safetensors.index.json"});
    }
}

TEST(LocalLanguageModelManagerTest, CancellingAShardedDownloadKeepsWhatArrivedForTheNext)
{
    ShardedHubFixture f;
    const QByteArray shard = test::whisperTestWeights(4 * HuggingFaceFileDownloader::progressStepBytes);
    // A second shard large enough to be cancelled within: a stand-in the index's map still names.
    f.checkpoint.insert(secondShard, shard);
    // The hub gets the same bytes, so its listing gives their size and digest, and the resumed
    // file can pass its check.
    f.hub.files.insert(secondShard, shard);
    auto paced = std::make_shared<test::LoopbackHttpServer::PacedBody>();
    bool pacedOnce = false;
    f.hub.override = [&](const Request&, const QString& path) -> std::optional<Response> {
        if (!path.endsWith(secondShard) || std::exchange(pacedOnce, true))
            return std::nullopt;
        return Response{.status = 200, .headers = {{"ETag", test::whisperTestEtag(shard)}}, .pacedBody = paced};
    };
    // Half of a shard of four steps, beside which the other files are small. One step would read
    // about 0.25, so passing 0.3 takes more than the first.
    paced->send(shard.left(2 * HuggingFaceFileDownloader::progressStepBytes));
    QCoro::Task<LocalModelInstallState> running = f.manager->download(languageModel3B);
    ASSERT_TRUE(test::waitUntil([&] { return f.manager->state(languageModel3B).progress > 0.3; }));
    EXPECT_THROW(f.manager->remove(languageModel3B), FileSystemError);
    f.manager->cancelDownload(languageModel3B);
    EXPECT_EQ(f.manager->state(languageModel3B), LocalModelInstallState::notInstalled());
    EXPECT_EQ(test::awaitWithin(std::move(running)), LocalModelInstallState::notInstalled());
    EXPECT_TRUE(test::waitUntil([&] { return !paced->isConnected(); }));
    // The first shard was complete before the second was begun, so it keeps its final name; just
    // the second is left as a part.
    EXPECT_TRUE(QFileInfo::exists(f.file(firstShard)));
    EXPECT_FALSE(QFileInfo::exists(f.file(secondShard)));
    const qint64 kept = QFileInfo(f.file(secondShard + ".part")).size();
    EXPECT_GE(kept, HuggingFaceFileDownloader::progressStepBytes);

    const qsizetype before = f.hub.server.requests().size();
    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    EXPECT_EQ(f.requestedFiles().mid(before), (QStringList{"main", secondShard}));
    EXPECT_EQ(f.hub.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_TRUE(languageModelFileBytes(f.file(secondShard)) == shard);
}

TEST(LocalLanguageModelManagerTest, AShardedFolderFetchedByHandIsReadThroughBeforeItIsInstalled)
{
    const QMap<QString, QByteArray> good = shardedLanguageModelFiles();
    const auto with = [&good](const QString& name, const QByteArray& content) {
        QMap<QString, QByteArray> files = good;
        files.insert(name, content);
        return files;
    };
    QMap<QString, QByteArray> withoutShard = good;
    withoutShard.remove(secondShard);
    const QByteArray shard = good.value(secondShard);
    const QByteArray lfsPointer = "version https://git-lfs.github.com/spec/v1\noid sha256:" + QByteArray(64, 'a')
        + "\nsize " + QByteArray::number(shard.size()) + "\n";
    // Every tensor is assigned to the other shard. Both shards are whole and both names are valid,
    // so the mistake shows only when each shard is read for the tensors the index puts there.
    QMap<QString, QString> swapped;
    const QJsonObject weightMap
        = QJsonDocument::fromJson(good.value("model.safetensors.index.json")).object().value("weight_map").toObject();
    for (auto it = weightMap.begin(); it != weightMap.end(); ++it)
        swapped.insert(it.key(), it.value().toString() == firstShard ? secondShard : firstShard);

    const struct {
        const char* name;
        QMap<QString, QByteArray> files;
        const char* failure;
    } cases[] = {
        {"a shard cut short", with(secondShard, shard.left(shard.size() - 100)),
            "model-00002-of-00002.safetensors: The model's weights file is cut short"},
        {"a shard left as a Git LFS pointer", with(secondShard, lfsPointer),
            "model-00002-of-00002.safetensors is a Git LFS pointer"},
        {"a shard missing", withoutShard, "has no model-00002-of-00002.safetensors"},
        {"an index that puts tensors in the wrong shard", with("model.safetensors.index.json", shardIndex(swapped)),
            "which does not hold it"},
        {"an index naming a file up the tree",
            with("model.safetensors.index.json", shardIndex({{"model.norm.weight", "../config.json"}})),
            "“../config.json” as a shard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShardedHubFixture f;
        const QString dir = f.handFetched(QString::fromUtf8(c.name), c.files);
        const std::optional<QString> refusal = f.importFolder(dir);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_TRUE(refusal->contains(QString::fromUtf8(c.failure))) << refusal->toStdString();
        EXPECT_TRUE(QDir(f.models.filePath("LanguageModels"))
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    }

    // A whole one is installed, every file copied: the index, both shards and the chat template's file.
    ShardedHubFixture f;
    // The extra README is not among the files expected below, so it shows that an import copies
    // the model's files and not the whole folder.
    const QString dir = f.handFetched("good", with("README.md", "# mine\n"));
    EXPECT_EQ(f.importFolder(dir), std::nullopt);
    // The fixture serves the 3B, but the tiny checkpoint does not have its shape, so the files go
    // to the imported model.
    const LocalLanguageModelId imported(LocalLanguageModelId::imported);
    EXPECT_EQ(f.manager->state(imported), LocalModelInstallState::installed());
    EXPECT_EQ(languageModelFolderFiles(f.manager->modelFilesDirectory(imported)), good);
    // Counts each file, the index and the small ones included, whereas weightFileBytes() in the
    // download test covers the weights alone.
    qint64 total = 0;
    for (const QByteArray& content : good)
        total += content.size();
    EXPECT_EQ(f.manager->sizeBytes(imported), total);
}
