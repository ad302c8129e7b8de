/*
 * Downloads, cancels, resumes, imports and removes a Whisper checkpoint through
 * LocalSpeechModelManager, mostly against a loopback server in place of the hub. A download reads
 * the repository's listing, fetches the files it needs into ".part" files, and checks them against
 * the listing before they count as installed. Tests change the hub's answers through its override,
 * where returning nothing leaves the normal answer in place. They then compare the manager's
 * state, the files on disk and the requests the server saw. The last two tests use the published
 * whisper-tiny files instead.
 */
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "local/WhisperCheckpointFiles.h"

#include "AwaitWithin.h"
#include "HubTestModels.h"
#include "LoopbackWhisperHub.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace orvix;
using orvix::test::LoopbackWhisperHub;
using orvix::test::whisperTestCheckpoint;
using orvix::test::whisperTestConfig;
using orvix::test::whisperTestListing;
using orvix::test::whisperTestWeights;
using Response = LoopbackWhisperHub::Response;
using Request = LoopbackWhisperHub::Request;

namespace {

constexpr auto baseEnglish = LocalTranscriptionModelId::whisperBaseEnglish;

// The toolkit and manager over a loopback hub serving openai/whisper-base.en, which they fetch from as from the
// real hub.
struct WhisperHubFixture {
    test::TempDir models;
    // Where a user fetched a checkpoint by hand: apart from the models.
    test::TempDir byHand;
    test::LoopbackWhisperHub hub{QStringLiteral("openai/whisper-base.en")};
    // The manager is given a reference to the toolkit, so the toolkit is declared first: members
    // are destroyed in reverse order, and the manager has to go before it.
    std::unique_ptr<PocketSphinxToolkit> toolkit;
    std::unique_ptr<LocalSpeechModelManager> manager;
    // The progress at each change reported while the model was downloading, over all downloads of
    // this fixture, in order.
    QList<double> progress;

    // With `diarization`, a download fetches the speaker separation's models after the speech model's.
    explicit WhisperHubFixture(bool diarization = false)
    {
        // HTTPS is not required here because the files come from the loopback server's own
        // address. The timeout keeps a stalled transfer from holding up a test for good.
        toolkit = std::make_unique<PocketSphinxToolkit>(PocketSphinxToolkit::defaultPackageModelDirectory(),
            OnDeviceWhisperModels{
                .source = {.hubBase = hub.url(), .requireHttps = false, .transferTimeout = std::chrono::seconds(30)}});
        manager = std::make_unique<LocalSpeechModelManager>(
            *toolkit, [dir = models.path()] { return dir; }, LocalSpeechModelManager::WarmUp(),
            OnDeviceHardware{true, diarization});
        // The signal is used without arguments, so the state is asked for each time. The lambda
        // keeps this, so a fixture has to stay where it was constructed.
        QObject::connect(manager.get(), &OnDeviceSpeechModelManager::snapshotsChanged, [this] {
            const LocalModelInstallState state = manager->state(baseEnglish);
            if (state.kind == LocalModelInstallState::Kind::downloading)
                progress.append(state.progress);
        });
    }
    QString folder() const { return manager->modelFilesDirectory(baseEnglish); }
    QStringList requestedFiles() const { return hub.requestedFileNames(); }
    // Waits for the download to end and gives its final state, failures included, so a test can
    // call it again on the same fixture to retry or resume.
    LocalModelInstallState download() { return test::awaitWithin(manager->download(baseEnglish)); }
    // A checkpoint folder written from the fixture's files, for imports.
    QString handFetchedFolder(const QString& name, const QMap<QString, QByteArray>& contents) const
    {
        return test::writeModelTestFolder(byHand.filePath(name), contents);
    }
};

// A file that cannot be opened gives "<missing>" and not an empty array, so an absent file is not
// mistaken for an empty one and shows up plainly in a failed comparison.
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
    EXPECT_EQ(fileBytes(QDir(f.folder()).filePath("model.safetensors")), f.hub.files.value("model.safetensors"));
    EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("vocab.json")));
    // Partial files would match "*.part*", hidden ones included; after a successful download each
    // has to have become its final file.
    EXPECT_TRUE(QDir(f.folder()).entryList({"*.part*"}, QDir::Files | QDir::Hidden).isEmpty());
    ASSERT_FALSE(f.progress.isEmpty());
    // Progress covers the download as a whole. If it started again from 0 with each file, the list
    // would not be sorted. Equal neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(f.progress.begin(), f.progress.end()));
    // A download in progress never reads as complete; the installed state alone says that it is
    // done.
    EXPECT_LT(f.progress.last(), 1.0);

    // Installed: another download reads the listing and fetches no file; removal deletes the folder, and the
    // model is offered again.
    const qsizetype asked = f.hub.server.requests().size();
    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    // mid(asked) drops the requests of the first download, so only those of the second are
    // compared.
    EXPECT_EQ(f.requestedFiles().mid(asked), QStringList{"main"});
    f.manager->remove(baseEnglish);
    EXPECT_FALSE(QFileInfo::exists(f.folder()));
    EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::notInstalled());
}

// A large file sends the engine's byte counts thousands of times; the screens redraw every row each time they
// hear of a change, so they hear only of what they show: a new whole percent or another phase.
TEST(WhisperModelDownloadTest, TheScreensHearOfADownloadOnlyWhenWhatTheyShowChanges)
{
    WhisperHubFixture f;
    // With 24 MiB of weights one percent is about 250 kB, so there are many whole percents to pass
    // through. The larger file is put in before the download starts, and the listing has to
    // describe it for the install to succeed.
    f.hub.files.insert("model.safetensors", whisperTestWeights(24 * 1024 * 1024));
    struct Shown {
        int percent;
        std::optional<LocalModelDownloadPhase> phase;
        bool operator==(const Shown&) const = default;
    };
    QList<Shown> heard;
    QObject::connect(f.manager.get(), &OnDeviceSpeechModelManager::snapshotsChanged, [&] {
        const LocalModelInstallState state = f.manager->state(baseEnglish);
        // Rounded down, as a screen would show it: 0.999 gives 99, so 100 is not reached while the
        // download is still running.
        if (state.kind == LocalModelInstallState::Kind::downloading)
            heard.append({int(std::floor(state.progress * 100)), f.manager->phase(baseEnglish)});
    });

    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    // With fewer than two reports the loop below would compare nothing and pass, and last() needs
    // an element.
    ASSERT_GE(heard.size(), 2);
    for (qsizetype i = 1; i < heard.size(); ++i)
        EXPECT_FALSE(heard[i] == heard[i - 1]) << "notification " << i << " at " << heard[i].percent << " %";
    // True to the bytes: the last report before the end is of the whole file.
    EXPECT_EQ(heard.last().percent, 99);
}

TEST(WhisperModelDownloadTest, RefusedAnswersInstallNothingAndSayWhy)
{
    const QByteArray portal = "<!DOCTYPE html><html><body>Sign in to the network</body></html>";
    // Each answer function replaces the reply for one path and returns nullopt for the rest, so
    // the download goes normally up to the altered answer. The failure text is a part of the
    // message, not the whole of it.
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
                // One flipped bit leaves the length as it was, so only the digest can tell this
                // file from the real one.
                changed[1000] = char(changed[1000] ^ 1);
                return Response{200, changed};
            },
            "does not match its checksum"},
        {"a small file whose blob id differs",
            [](const QString& path) -> std::optional<Response> {
                if (!path.endsWith("generation_config.json"))
                    return std::nullopt;
                // This is valid JSON sent with status 200. What refuses it is the blob id from the
                // listing, the checksum used for files that have no SHA-256 there.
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
                // Here the content type gives no hint of a web page, so the answer has to fail a
                // later check. The message must still mention a login page, since a bare checksum
                // or length error would not tell the user what to do.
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
                // The listing still names the weights, so the failure comes in the middle of the
                // download, after the smaller files were fetched.
                return Response{404, "Entry not found"};
            },
            "with status 404"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case: files kept from an earlier case would not be asked for
        // again, and the altered answer might never be reached.
        WhisperHubFixture f;
        f.hub.override = [&c](const Request&, const QString& path) { return c.answer(path); };
        const LocalModelInstallState state = f.download();
        EXPECT_EQ(state.kind, LocalModelInstallState::Kind::failed) << c.name;
        EXPECT_TRUE(state.message.contains(c.failure)) << c.name << ": " << state.message.toStdString();
        EXPECT_FALSE(f.manager->isInstalled(baseEnglish)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("model.safetensors"))) << c.name;
        // No partial file may stay either. The next attempt resumes from whatever ".part" it
        // finds, and continuing from refused bytes would spoil that download too.
        EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("model.safetensors.part"))) << c.name;
        // The failure stays on the row until the next attempt, which, answered well, installs.
        EXPECT_EQ(f.manager->state(baseEnglish), state) << c.name;
        // An empty override gives every path back its normal answer, so the retry meets a working
        // hub.
        f.hub.override = {};
        EXPECT_EQ(f.download(), LocalModelInstallState::installed()) << c.name;
    }
}

TEST(WhisperModelDownloadTest, AnInterruptedDownloadResumesWhereItStopped)
{
    WhisperHubFixture f;
    bool dropped = false;
    f.hub.override = [&](const Request&, const QString& path) -> std::optional<Response> {
        // The flag lets only the first request for the weights break off; the second download gets
        // the hub's normal answer, which can serve a range.
        if (!path.endsWith("model.safetensors") || dropped)
            return std::nullopt;
        dropped = true;
        const QByteArray body = f.hub.files.value("model.safetensors");
        return Response{200, body, {{"ETag", test::whisperTestEtag(body)}}, {}, false, true};
    };
    const LocalModelInstallState interrupted = f.download();
    EXPECT_EQ(interrupted.kind, LocalModelInstallState::Kind::failed);
    EXPECT_TRUE(interrupted.message.contains("interrupted")) << interrupted.message.toStdString();
    // Measured before the second download, which adds to this file and then puts it in place under
    // its final name.
    const qint64 kept = QFileInfo(QDir(f.folder()).filePath("model.safetensors.part")).size();
    EXPECT_GT(kept, 0);

    const qsizetype before = f.hub.server.requests().size();
    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    // The files already in place are kept; the weights go on from the byte they stopped at.
    const QList<Request> again = f.hub.server.requests().mid(before);
    // Two requests only: the listing is read again on every attempt, while the small files
    // finished the first time are not asked for. The order is fixed too, since the listing has to
    // be known before the weights are.
    ASSERT_EQ(again.size(), 2);
    EXPECT_TRUE(again[0].target.endsWith("/tree/main?recursive=true"));
    EXPECT_TRUE(again[1].target.endsWith("model.safetensors"));
    // Byte positions count from 0, so the number of bytes kept is also the position of the first
    // one lacking: with 65536 bytes on disk the request reads "bytes=65536-".
    EXPECT_EQ(again[1].headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    // The whole file is compared, so a byte lost or repeated where the two transfers join would be
    // noticed.
    EXPECT_EQ(fileBytes(QDir(f.folder()).filePath("model.safetensors")), f.hub.files.value("model.safetensors"));
}

TEST(WhisperModelDownloadTest, TheHubsRedirectToItsFileStoreIsFollowedAndChecked)
{
    // The real hub sends large files on to a store elsewhere, naming their digest and length in the redirect.
    for (const bool intact : {true, false}) {
        WhisperHubFixture f;
        const QByteArray weights = f.hub.files.value("model.safetensors");
        f.hub.override = [&](const Request& request, const QString& path) -> std::optional<Response> {
            // The redirect has no body, and its location is a path on the same server that carries
            // the weights' SHA-256. The linked headers describe the real file in both runs, so in
            // the second one they contradict what the store then sends.
            if (path.endsWith("/resolve/main/model.safetensors"))
                return Response{302, {},
                    {{"Location",
                         "/xet-bridge/blobs/" + test::whisperTestHex(weights, QCryptographicHash::Sha256).toLatin1()},
                        {"X-Linked-Etag", test::whisperTestEtag(weights)},
                        {"X-Linked-Size", QByteArray::number(weights.size())}}};
            // One byte short in the second run. The failure expected below is the wrong length and
            // not the checksum, which would differ as well.
            if (path.startsWith("/xet-bridge/blobs/"))
                return LoopbackWhisperHub::servedFile(request, intact ? weights : weights.left(weights.size() - 1));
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
    const QByteArray weights = f.hub.files.value("model.safetensors");
    // Shared between the test and the response: the test feeds the body through it and later asks
    // it whether the client is still connected.
    auto paced = std::make_shared<test::LoopbackHttpServer::PacedBody>();
    bool pacedOnce = false;
    f.hub.override = [&](const Request&, const QString& path) -> std::optional<Response> {
        if (!path.endsWith("model.safetensors") || pacedOnce)
            return std::nullopt;
        // Only the first request for the weights is held open; the later download is served in
        // full by the hub.
        pacedOnce = true;
        Response response{200, {}, {{"ETag", test::whisperTestEtag(weights)}}};
        response.pacedBody = paced;
        return response;
    };
    // These 100 KiB are all that is sent, and the body is never finished, so the transfer cannot
    // complete before the cancel, however fast the machine is.
    paced->send(weights.left(100 * 1024));
    // The task is kept and not awaited yet, because the cancel has to arrive while it is running.
    QCoro::Task<LocalModelInstallState> running = f.manager->download(baseEnglish);
    // Under way: the weights' first reports have come.
    ASSERT_TRUE(test::waitUntil([&] {
        // The downloading state alone may hold before any of the weights have come, and a cancel
        // then would leave nothing to resume; hence the progress as well.
        const LocalModelInstallState state = f.manager->state(baseEnglish);
        return state.kind == LocalModelInstallState::Kind::downloading && state.progress > 0.1;
    }));

    f.manager->cancelDownload(baseEnglish);
    // Read straight after the cancel, with nothing awaited in between: the row must not go on
    // showing a download until the transfer has wound down.
    EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::notInstalled());
    // The task is moved because it can be awaited only once. A cancelled run ends as not installed
    // and not as failed, so no error is shown for what the user chose.
    EXPECT_EQ(test::awaitWithin(std::move(running)), LocalModelInstallState::notInstalled());
    // The server learns of the closed connection only when events are processed, so this is waited
    // for and not checked at once.
    EXPECT_TRUE(test::waitUntil([&] { return !paced->isConnected(); }));
    EXPECT_FALSE(QFileInfo::exists(QDir(f.folder()).filePath("model.safetensors")));
    // Asked again now that the run has ended, since its last steps could have overwritten the
    // state set by the cancel.
    EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::notInstalled());
    const qint64 kept = QFileInfo(QDir(f.folder()).filePath("model.safetensors.part")).size();
    // At least one progress step's worth of bytes has to be on disk, so the resumed request below
    // really starts partway into the file.
    EXPECT_GE(kept, HuggingFaceFileDownloader::progressStepBytes);

    EXPECT_EQ(f.download(), LocalModelInstallState::installed());
    EXPECT_EQ(f.hub.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(fileBytes(QDir(f.folder()).filePath("model.safetensors")), weights);
}

// A cancel once every byte has arrived, in the phases after the transfer: the speech model's files all in place
// (the engine no longer looks at the cancellation), or the speaker separation's models coming after them. The
// model reads not installed from the cancel on, while the run winds down too, its row is back to its download
// button, and a later download installs it from the weights kept, asking for their rest past their end (which the
// hub refuses with 416) and fetching none of them again.
TEST(WhisperModelDownloadTest, ACancelAfterTheTransferInstallsNothing)
{
    struct Moment {
        const char* name;
        std::function<bool(const LocalModelDownloadPhase&)> reached;
    };
    const QList<Moment> moments{{"the speech model's files all in place",
                                    [](const LocalModelDownloadPhase& phase) {
                                        // The check for more than 0 files keeps a phase whose
                                        // total is not known yet from matching, as 0 of 0 would
                                        // otherwise count as complete.
                                        return phase.asset == LocalModelDownloadPhase::Asset::transcriptionModel
                                            && phase.totalFiles > 0 && phase.completedFiles == phase.totalFiles;
                                    }},
        {"the speaker separation's models coming", [](const LocalModelDownloadPhase& phase) {
             return phase.asset == LocalModelDownloadPhase::Asset::speakerDiarization;
         }}};
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        // The speaker separation is switched on for both moments; without it the second phase
        // would never be reported.
        WhisperHubFixture f(true);
        bool cancelled = false;
        // What each report after the cancel reads, until the run's end.
        QList<LocalModelInstallState> windingDown;
        // On the report of that moment, which comes in before the engine's run has ended.
        QObject::connect(f.manager.get(), &OnDeviceSpeechModelManager::snapshotsChanged, [&] {
            if (cancelled) {
                windingDown.append(f.manager->state(baseEnglish));
                return;
            }
            const std::optional<LocalModelDownloadPhase> phase = f.manager->phase(baseEnglish);
            if (phase && moment.reached(*phase)) {
                // Set before the cancel is sent, because cancelling may report a change at once
                // and so call this lambda again from within. That report then goes to windingDown
                // and does not cancel a second time.
                cancelled = true;
                f.manager->cancelDownload(baseEnglish);
            }
        });
        const LocalModelInstallState ended = f.download();
        // If the moment is never reported, nothing is cancelled and the checks below would say
        // nothing about cancelling.
        ASSERT_TRUE(cancelled) << "the moment never came";
        EXPECT_EQ(ended, LocalModelInstallState::notInstalled());
        for (const LocalModelInstallState& shown : windingDown)
            EXPECT_EQ(shown, LocalModelInstallState::notInstalled()) << "a row read while the run wound down";
        EXPECT_EQ(f.manager->state(baseEnglish), LocalModelInstallState::notInstalled());
        EXPECT_FALSE(f.manager->isInstalled(baseEnglish));
        const QString weights = QDir(f.folder()).filePath("model.safetensors");
        // All the bytes are there, but the file must not carry its final name: that is what would
        // make the folder look like an installed model.
        EXPECT_FALSE(QFileInfo::exists(weights));
        EXPECT_TRUE(fileBytes(weights + ".part") == f.hub.files.value("model.safetensors")) << "the weights kept";

        // Downloaded again, it installs: the cancel left nothing that holds the next download back.
        const qsizetype asked = f.hub.server.requests().size();
        EXPECT_EQ(f.download(), LocalModelInstallState::installed());
        EXPECT_TRUE(fileBytes(weights) == f.hub.files.value("model.safetensors")) << "the weights installed";
        // The configuration and tokenizer files stay in place through the cancel, so only the
        // listing and the weights are requested.
        EXPECT_EQ(f.requestedFiles().mid(asked), (QStringList{"main", "model.safetensors"}));
        EXPECT_EQ(f.hub.server.requests().last().headers.value("range"),
            "bytes=" + QByteArray::number(f.hub.files.value("model.safetensors").size()) + "-");
    }
}

TEST(WhisperModelDownloadTest, AFolderFetchedByHandIsCheckedThenCopiedIn)
{
    const QMap<QString, QByteArray> good = whisperTestCheckpoint();
    // Both helpers work on a copy of the good checkpoint, so each case differs from it only in the
    // files it names.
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
    const QByteArray weights = good.value("model.safetensors");
    // A Git LFS pointer is the short text left in place of a large file when only the repository
    // itself was cloned. This one carries the true digest and size of the weights, so nothing in
    // it is wrong except that it is not the file.
    const QByteArray lfsPointer = "version https://git-lfs.github.com/spec/v1\n"
                                  "oid sha256:"
        + test::whisperTestHex(weights, QCryptographicHash::Sha256).toLatin1() + "\nsize "
        + QByteArray::number(weights.size()) + "\n";
    QByteArray sharedBytes(8, '\0');
    const QByteArray sharedHeader = R"({"a":{"dtype":"U8","shape":[64],"data_offsets":[0,64]},)"
                                    R"("b":{"dtype":"U8","shape":[64],"data_offsets":[32,96]}})";
    // Only the lowest byte of the length is set, which is enough while the header stays below 256
    // bytes; this one has 110. The two tensors take bytes 0 to 64 and 32 to 96, so each fits its
    // shape and the data, and only the 32 bytes they share are at fault.
    sharedBytes[0] = char(sharedHeader.size());
    sharedBytes += sharedHeader + QByteArray(96, '\1');
    const struct {
        const char* name;
        // The vocabulary may also come as vocab.json with merges.txt, so taking away
        // tokenizer.json alone still imports, and taking away merges.txt as well does not. 51864
        // tokens mark the English Base model and 51865 the multilingual one. The other model's
        // tokenizer has just two entries, but its highest id is 51864, so it counts as 51865
        // tokens, one too many.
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
        // Files that pass for the checkpoint by their names, and that every load would refuse.
        {"weights cut short", with("model.safetensors", weights.left(weights.size() - 4096)),
            "The model's weights file is cut short: its header describes"},
        {"weights left as a Git LFS pointer", with("model.safetensors", lfsPointer),
            "The folder's model.safetensors is a Git LFS pointer, not the file itself"},
        {"a tokenizer left as a Git LFS pointer", with("tokenizer.json", lfsPointer),
            "The folder's tokenizer.json is a Git LFS pointer"},
        {"weights whose tensors share bytes", with("model.safetensors", sharedBytes), "share bytes"},
        {"a tokenizer that is no JSON", with("tokenizer.json", "{\"model\": "),
            "The folder's tokenizer cannot be used: The speech model's tokenizer.json cannot be read."},
        {"another model's tokenizer",
            with("tokenizer.json", R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 51864}}})"),
            "The folder's tokenizer has 51865 tokens, more than the 51864 of its model"},
    };
    int index = 0;
    for (const auto& c : cases) {
        WhisperHubFixture f;
        const QString source = f.handFetchedFolder(QString::number(index++), c.files);
        // The import answers with the reason for refusing, or with nothing when it has succeeded.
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
            // A refused import is reported only through its answer. The state stays not installed,
            // unlike after a failed download, and the model's folder is not even created.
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
    // The weights are listed as an LFS file, so they are pinned by the SHA-256 of their content.
    EXPECT_EQ(
        weights->pin().sha256, test::whisperTestHex(files.value("model.safetensors"), QCryptographicHash::Sha256));
    // No blob id is pinned here: for an LFS file Git's id belongs to the small pointer in the
    // repository and would never match the weights.
    EXPECT_EQ(weights->pin().gitBlobSha1, std::nullopt);
    EXPECT_EQ(weights->pin().size, files.value("model.safetensors").size());

    // Names that would land outside the model's folder, and digests that are not digests, refuse the listing.
    for (const char* bad :
        {R"([{"type":"file","path":"../x","size":1,"oid":"0123456789012345678901234567890123456789"}])",
            R"([{"type":"file","path":"/etc/x","size":1,"oid":"0123456789012345678901234567890123456789"}])",
            R"([{"type":"file","path":"a","size":1,"oid":"zz"}])",
            R"([{"type":"file","path":"a","size":1,"oid":"0123456789012345678901234567890123456789","lfs":{"oid":"12","size":1}}])",
            R"({"error":"Repository not found"})"}) {
        // One bad entry refuses the whole listing. In the fourth, the outer id has its proper 40
        // digits and only the LFS digest is too short, so each digest has to be checked for
        // itself. The last is an object and not a list, the form an error answer takes.
        EXPECT_THROW(HuggingFaceRepository::parseListing(bad), LocalEmbeddingDownloadError) << bad;
    }
}

TEST(WhisperModelDownloadTest, TheHubServesWhisperTinysSmallFilesAsItsListingSays)
{
    const QStringList names{"config.json", "generation_config.json", "tokenizer.json", "added_tokens.json"};
    // This reads the published openai/whisper-tiny, so the first run needs the network; the files
    // then stay in the test cache, outside any TempDir.
    const QString folder = test::hubTestModelFolder("openai/whisper-tiny", names);
    EXPECT_EQ(folder, QDir(test::hubTestModelCache()).filePath("openai/whisper-tiny"));
    const QJsonObject config = QJsonDocument::fromJson(fileBytes(QDir(folder).filePath("config.json"))).object();
    EXPECT_EQ(config.value("model_type").toString(), "whisper");
    EXPECT_EQ(config.value("d_model").toInt(), 384);
    // A size over a million bytes rules out a pointer or an error page saved under the tokenizer's
    // name.
    EXPECT_GT(QFileInfo(QDir(folder).filePath("tokenizer.json")).size(), 1000000);
    // A later call finds them in place and fetches nothing.
    const QDateTime written = QFileInfo(QDir(folder).filePath("tokenizer.json")).lastModified();
    EXPECT_EQ(test::hubTestModelFolder("openai/whisper-tiny", names), folder);
    // An unchanged time of writing shows that the second call did not write the file again, which
    // equal contents alone would not.
    EXPECT_EQ(QFileInfo(QDir(folder).filePath("tokenizer.json")).lastModified(), written);
}

TEST(WhisperModelDownloadTest, TheHubsWhisperTinyFetchedByHandIsImported)
{
    // The publisher's own files pass the import's reading of the weights and the tokenizer.
    WhisperHubFixture f;
    // The fixture's hub serves only the English Base model, which does not matter here: the import
    // takes its files from the folder and is told which model to expect.
    constexpr auto tiny = LocalTranscriptionModelId::whisperTiny;
    // Real weights are read, checked and copied here, far more than the generated ones, so the
    // wait is given five minutes.
    const std::optional<QString> refusal
        = test::awaitWithin(f.manager->importFromFolder(tiny, test::whisperTinyFolder()), std::chrono::minutes(5));
    EXPECT_EQ(refusal, std::nullopt) << refusal.value_or(QString()).toStdString();
    EXPECT_EQ(f.manager->state(tiny), LocalModelInstallState::installed());
}
