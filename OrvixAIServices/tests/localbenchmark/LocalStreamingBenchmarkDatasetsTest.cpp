/*
 * Builds small tar.gz archives in memory, serves them from a loopback HTTP server and checks what
 * LocalStreamingBenchmarkRunner makes of them on disk. Each download test sets up a DatasetFixture
 * with its own temporary folder, registers an archive with serve() and then calls ensure() or
 * ensureFailure(), which run the fetch and unpacking to the end. The assertions then look at three
 * things: the error that came out, the entries left in the dataset root and the number of requests
 * the server saw. The reader test skips the network and writes transcript files by hand, while the
 * last test takes the whole path from download to scored report.
 */
#include "local/HuggingFaceFileDownloader.h"
#include "localbenchmark/LocalStreamingBenchmarkRunner.h"

#include "AwaitWithin.h"
#include "FakeStreamingEngine.h"
#include "LocalBenchmarkFakes.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// One member of an archive a test builds.
struct ArchiveMember {
    enum class Kind { file, folder, symlink };
    // Handed to libarchive as written, so a test can put a path such as "../escaped.txt" or an
    // absolute one into the archive.
    QString path;
    QByteArray content = {};
    Kind kind = Kind::file;
    QString linkTarget = {};
};

// Packs the members in list order, which lets a test choose whether a bad member comes before or
// after the good ones. The compressed result has to fit into the fixed 8 MiB buffer, as
// archive_write_open_memory does not grow it.
QByteArray gzipTar(const QList<ArchiveMember>& members)
{
    QByteArray bytes(8 * 1024 * 1024, '\0');
    // libarchive keeps a pointer to this counter and to the buffer, so both are declared before
    // the writer and outlive it, and the buffer must not be resized until the writer is closed.
    size_t used = 0;
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_open_memory(writer.get(), bytes.data(), size_t(bytes.size()), &used);
    for (const ArchiveMember& member : members) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), member.path.toUtf8().constData());
        switch (member.kind) {
        case ArchiveMember::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            // The tar header carries the size, so it has to be set before the header is written;
            // data beyond the declared size would be dropped.
            archive_entry_set_size(entry.get(), member.content.size());
            break;
        case ArchiveMember::Kind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
            break;
        case ArchiveMember::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_set_symlink(entry.get(), member.linkTarget.toUtf8().constData());
            break;
        }
        archive_write_header(writer.get(), entry.get());
        // Folders, links and empty files consist of a header alone.
        if (!member.content.isEmpty())
            archive_write_data(writer.get(), member.content.constData(), size_t(member.content.size()));
    }
    // Closing flushes the gzip stream and the end-of-archive blocks. The counter is final after
    // that, so truncating any earlier would cut the archive short.
    archive_write_close(writer.get());
    bytes.truncate(qsizetype(used));
    return bytes;
}

// A subset of `transcripts` transcript files, each with two clips and their audio, under `prefix`.
QList<ArchiveMember> subsetMembers(const QString& prefix, int transcripts)
{
    // The folder itself comes first, followed by three files per transcript: 5 transcripts give 1
    // + 5 * 3 = 16 members.
    QList<ArchiveMember> members{{prefix, {}, ArchiveMember::Kind::folder}};
    for (int t = 0; t < transcripts; ++t) {
        // Numbers start at 100: with prefix "dev-clean" and t = 4 the folder is "dev-clean/104/7"
        // and the transcript in it "104-7.trans.txt".
        const QString folder = prefix + QStringLiteral("/%1/7").arg(100 + t);
        const QString base = QStringLiteral("%1-7").arg(100 + t);
        members.append({folder + u'/' + base + QStringLiteral(".trans.txt"),
            (base + "-0000 FIRST LINE\n" + base + "-0001 SECOND LINE\n").toUtf8()});
        // Four bytes, the FLAC stream marker, with no audio behind them. That is enough here
        // because the fixture replaces the audio reader.
        members.append({folder + u'/' + base + QStringLiteral("-0000.flac"), "fLaC"});
        members.append({folder + u'/' + base + QStringLiteral("-0001.flac"), "fLaC"});
    }
    return members;
}

// Everything one download test needs, with a temporary folder and server of its own so that files
// and request counts don't carry over. Handlers and configuration callbacks capture this, so a
// fixture has to stay where it was built and must not be copied. The configuration is declared
// last because it refers to the members above it, and it is therefore destroyed first.
struct DatasetFixture {
    test::TempDir dir;
    // Uses dir, so it has to be declared after it. The folder is not created here, so a test
    // starts without a dataset root.
    QString root = dir.filePath("Models/Datasets/LibriSpeech");
    test::LoopbackHttpServer server;
    QNetworkAccessManager network;
    // Keyed by the exact request target; a target without an entry is answered with 404.
    QHash<QByteArray, test::LoopbackHttpServer::Response> answers;
    test::ManualBenchmarkClock clock;
    std::shared_ptr<test::ScriptedBenchmarkStreamingService::Script> script
        = std::make_shared<test::ScriptedBenchmarkStreamingService::Script>();
    LocalStreamingBenchmarkRunner::Configuration configuration;

    DatasetFixture()
    {
        server.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            return answers.value(request.target, test::LoopbackHttpServer::Response{404, "Not found"});
        });
        configuration.batchTranscriber = std::make_shared<test::ScriptedBatchTranscriber>();
        configuration.makeStreamingService = test::ScriptedBenchmarkStreamingService::factory(script, clock);
        configuration.clock = clock.clock();
        configuration.traceEnabled = false;
        // Gives the same 1600 samples for every path and never opens the file, which lets clips of
        // four bytes pass through a benchmark run.
        configuration.readAudio = [](const QString&) { return QList<float>(1600, 0.1f); };
        configuration.datasetsDirectory = [this] { return root; };
        // The downloader works on the fixture's network manager, and the HTTPS requirement is
        // lifted for the loopback server set as hubBase below.
        configuration.downloader = std::make_shared<HuggingFaceFileDownloader>(
            network, HuggingFaceFileDownloader::Options{.requireHttps = false});
        configuration.hubBase = server.url();
    }

    // The request target the runner is expected to ask for. It is both the key for serve() and the
    // value the first test compares with the recorded request, so a change of the path in the
    // runner shows up here.
    static QByteArray archivePath(const QString& subset)
    {
        return "/datasets/FluidInference/librispeech/resolve/main/" + subset.toUtf8() + ".tar.gz";
    }
    void serve(const QString& subset, const QByteArray& body) { answers.insert(archivePath(subset), {200, body}); }

    // Builds a new runner for each call. A second call therefore can't lean on anything the first
    // runner object remembered, and changes a test makes to the configuration after construction
    // still take effect.
    QString ensure(const QString& subset)
    {
        LocalStreamingBenchmarkRunner runner(configuration);
        return test::awaitWithin(runner.ensureLibriSpeechSubset(subset));
    }
    // Returns nothing when the subset was prepared without an error. An exception that is not a
    // LocalStreamingBenchmarkError, such as a failed download's, passes through to the test.
    std::optional<LocalStreamingBenchmarkError> ensureFailure(const QString& subset)
    {
        try {
            ensure(subset);
        } catch (const LocalStreamingBenchmarkError& error) {
            return error;
        }
        return std::nullopt;
    }
    // Whatever is in the root besides the subsets: half-unpacked folders, archives.
    QStringList leftovers() const
    {
        // The subset folders are listed too: a successful fetch leaves exactly "dev-clean", a
        // failed one an empty list. Hidden entries count, so a dot-named working folder would be
        // noticed. A root that was never created also gives an empty list.
        return QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// Creates the parent folders first, since QFile does not, and replaces a file that already exists.
void writeDatasetFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

} // namespace

TEST(LocalStreamingBenchmarkDatasetsTest, ASubsetIsFetchedOnceFromEitherLayoutAndMovedIntoPlace)
{
    // The subset may sit inside a corpus folder or at the top of the archive; both must end up at
    // the same target.
    for (const char* layout : {"LibriSpeech/dev-clean", "dev-clean"}) {
        DatasetFixture f;
        QList<ArchiveMember> members = subsetMembers(QString::fromLatin1(layout), 5);
        // Lies outside the subset in both layouts, so it must not survive next to or inside the
        // target.
        members.append({QStringLiteral("LibriSpeech/README.TXT"), "about"});
        f.serve("dev-clean", gzipTar(members));

        const QString target = f.ensure("dev-clean");
        EXPECT_EQ(target, QDir(f.root).filePath("dev-clean"));
        EXPECT_TRUE(LocalStreamingBenchmarkRunner::isLibriSpeechSubsetReady(target)) << layout;
        // 104 is the last of the five transcripts (100 + 4), so its second clip shows that
        // unpacking reached the end.
        EXPECT_TRUE(QFileInfo::exists(target + "/104/7/104-7-0001.flac")) << layout;
        // Nothing else stays behind: the archive, the unpacking folder and the corpus's own folder are gone.
        EXPECT_EQ(f.leftovers(), QStringList{"dev-clean"}) << layout;
        ASSERT_EQ(f.server.requests().size(), 1);
        EXPECT_EQ(f.server.requests()[0].target, DatasetFixture::archivePath("dev-clean"));

        // The count staying at one shows that readiness is judged from the files on disk, as this
        // call uses another runner.
        EXPECT_EQ(f.ensure("dev-clean"), target);
        EXPECT_EQ(f.server.requests().size(), 1) << "a ready subset is not fetched again";
    }
}

TEST(LocalStreamingBenchmarkDatasetsTest, ArchivesThatCannotBeUnpackedSafelyFailWithoutLeavingAnything)
{
    const QByteArray good = gzipTar(subsetMembers("dev-clean", 5));
    // The climbing member and the link come after a complete subset, the absolute path before one,
    // so a refusal has to work at either end. The cut archive keeps a valid gzip start and breaks
    // off half-way.
    const struct {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"bytes that are no archive", "PK\x03\x04 not a gzip stream at all"},
        {"a climb out", gzipTar(subsetMembers("dev-clean", 5) + QList<ArchiveMember>{{"../escaped.txt", "x"}})},
        {"an absolute member",
            gzipTar(QList<ArchiveMember>{{"/tmp/orvix-absolute-member.txt", "x"}} + subsetMembers("dev-clean", 5))},
        {"a link out",
            gzipTar(subsetMembers("dev-clean", 5)
                + QList<ArchiveMember>{{"dev-clean/out", {}, ArchiveMember::Kind::symlink, "/etc"}})},
        {"a cut archive", good.left(good.size() / 2)},
    };
    for (const auto& c : cases) {
        DatasetFixture f;
        f.serve("dev-clean", c.body);
        const std::optional<LocalStreamingBenchmarkError> error = f.ensureFailure("dev-clean");
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->code, LocalStreamingBenchmarkError::extractionFailed) << c.what;
        EXPECT_EQ(error->errorDescription(), "Failed to extract LibriSpeech archive for dev-clean");
        // Good members unpacked ahead of the bad one have to be removed as well, not just the bad
        // one skipped.
        EXPECT_TRUE(f.leftovers().isEmpty()) << c.what << ": " << f.leftovers().join(", ").toStdString();
        // Looks one level above the root; a file that landed in the root itself would already show
        // up in leftovers().
        EXPECT_FALSE(QFileInfo::exists(QDir(f.root).filePath("../escaped.txt"))) << c.what;
    }
    // This path lies outside the temporary folders and is shared by all cases, so it is checked
    // once at the end. A file left there by something else would fail the test too.
    EXPECT_FALSE(QFileInfo::exists("/tmp/orvix-absolute-member.txt"));
}

TEST(LocalStreamingBenchmarkDatasetsTest, FailedFetchesAndIncompleteSubsetsAreReported)
{
    // Nothing is served, so the server answers 404. A failed download keeps the downloader's error
    // type instead of turning into an extraction error.
    DatasetFixture missing;
    EXPECT_THROW(missing.ensure("dev-clean"), LocalEmbeddingDownloadError);
    EXPECT_FALSE(QFileInfo::exists(QDir(missing.root).filePath("dev-clean")));

    // One transcript short of the five that pass elsewhere. The archive itself unpacks, so the
    // error differs from extractionFailed.
    DatasetFixture four;
    four.serve("dev-clean", gzipTar(subsetMembers("LibriSpeech/dev-clean", 4)));
    const std::optional<LocalStreamingBenchmarkError> incomplete = four.ensureFailure("dev-clean");
    ASSERT_TRUE(incomplete);
    EXPECT_EQ(incomplete->code, LocalStreamingBenchmarkError::extractedIncompletely);
    EXPECT_EQ(incomplete->errorDescription(), "LibriSpeech subset dev-clean did not extract correctly");

    // A sign-in page in place of the archive is refused as it arrives, before anything is unpacked.
    DatasetFixture page;
    // Sent with status 200, so the status alone cannot tell it from an archive.
    page.serve("dev-clean", "<html><body>Please sign in</body></html>");
    try {
        page.ensure("dev-clean");
        ADD_FAILURE() << "a web page was taken for the archive";
    } catch (const LocalEmbeddingDownloadError& error) {
        EXPECT_EQ(error.errorDescription(), HuggingFaceFileDownloader::webPageAnswerDescription());
    }
    EXPECT_TRUE(page.leftovers().isEmpty()) << page.leftovers().join(", ").toStdString();

    DatasetFixture pinned;
    pinned.serve("dev-clean", gzipTar(subsetMembers("dev-clean", 5)));
    // Added after the fixture was built; ensure() still sees it because it hands the configuration
    // to a new runner.
    pinned.configuration.subsetArchiveDigests.insert("dev-clean", QString(64, u'0'));
    EXPECT_THROW(pinned.ensure("dev-clean"), LocalEmbeddingDownloadError);
    EXPECT_FALSE(QFileInfo::exists(QDir(pinned.root).filePath("dev-clean")));
}

TEST(LocalStreamingBenchmarkDatasetsTest, AHalfUnpackedSubsetIsNotReadyAndIsReplaced)
{
    DatasetFixture f;
    const QString target = QDir(f.root).filePath("dev-clean");
    // Six transcripts are more than the five that suffice elsewhere, but no clip lies beside them,
    // so the count of transcripts alone must not make a subset ready.
    for (int t = 0; t < 6; ++t)
        writeDatasetFile(QStringLiteral("%1/%2/7/%2-7.trans.txt").arg(target).arg(t), "old");
    // Not part of the served archive. Its absence afterwards shows that the old folder was
    // replaced, not merged with the new one.
    writeDatasetFile(target + "/stale.txt", "from the interrupted unpack");
    EXPECT_FALSE(LocalStreamingBenchmarkRunner::isLibriSpeechSubsetReady(target));

    f.serve("dev-clean", gzipTar(subsetMembers("LibriSpeech/dev-clean", 5)));
    EXPECT_EQ(f.ensure("dev-clean"), target);
    EXPECT_EQ(f.server.requests().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(target + "/stale.txt"));
    EXPECT_TRUE(LocalStreamingBenchmarkRunner::isLibriSpeechSubsetReady(target));
    EXPECT_FALSE(LocalStreamingBenchmarkRunner::isLibriSpeechSubsetReady(QDir(f.root).filePath("absent")));
}

TEST(LocalStreamingBenchmarkDatasetsTest, OnlyPlainSubsetNamesAreUsed)
{
    // A subset name becomes part of a request path and of a folder path, so these must be refused
    // before any request goes out. Dots show the line drawn: "train.clean_100" below is accepted,
    // while "a..b" and ".hidden" are not.
    for (const char* name : {"../evil", "a/b", ".hidden", "", "a..b", "x y", "-dash", "dev%2fclean"}) {
        DatasetFixture f;
        const std::optional<LocalStreamingBenchmarkError> error = f.ensureFailure(QString::fromLatin1(name));
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->code, LocalStreamingBenchmarkError::invalidSubsetName) << name;
        EXPECT_TRUE(f.server.requests().isEmpty()) << name;
    }
    for (const char* name : {"dev-clean", "train.clean_100", "A1"})
        EXPECT_TRUE(LocalStreamingBenchmarkRunner::isValidSubsetName(QString::fromLatin1(name))) << name;
}

TEST(LocalStreamingBenchmarkDatasetsTest, TheReaderTakesWellFormedLinesWithAudioAndStopsAtTheLimit)
{
    test::TempDir dir;
    const QString folder = dir.filePath("subset/1/2");
    // Covers a carriage return, leading spaces, an id without text, an id followed by a lone
    // space, a missing clip and a blank line. The double space in "LAST  LINE" must be kept, and
    // U+2028 must end a line just as a newline does.
    writeDatasetFile(folder + "/1-2.trans.txt",
        "1-2-0000 HELLO THERE\r\n"
        "   1-2-0001 LEADING SPACES\n"
        "1-2-0002\n"
        "1-2-0003 \n"
        "1-2-0004 NO AUDIO\n"
        "\n"
        "1-2-0005 LAST  LINE\u2028"
        "1-2-0006 AFTER A SEPARATOR");
    // Clip 1-2-0004 is left out on purpose. 1-2-0002 and 1-2-0003 do have audio, so their absence
    // from the result can only come from their missing text.
    for (const char* clip : {"1-2-0000", "1-2-0001", "1-2-0002", "1-2-0003", "1-2-0005", "1-2-0006"})
        writeDatasetFile(folder + u'/' + QString::fromLatin1(clip) + ".flac", "fLaC");
    // Holds a well-formed line whose clip exists, so reading every .txt file instead of .trans.txt
    // would add a second 1-2-0000.
    writeDatasetFile(folder + "/1-2.txt", "1-2-0000 NOT A TRANSCRIPT");

    using Item = LocalStreamingBenchmarkManifestItem;
    const QList<Item> all = LocalStreamingBenchmarkRunner::loadLibriSpeechItems(dir.filePath("subset"), std::nullopt);
    EXPECT_EQ(all,
        (QList<Item>{{QStringLiteral("1-2-0000"), folder + "/1-2-0000.flac", "HELLO THERE"},
            {QStringLiteral("1-2-0001"), folder + "/1-2-0001.flac", "LEADING SPACES"},
            {QStringLiteral("1-2-0005"), folder + "/1-2-0005.flac", "LAST  LINE"},
            {QStringLiteral("1-2-0006"), folder + "/1-2-0006.flac", "AFTER A SEPARATOR"}}));
    // The limit counts accepted items, not lines: the third item is 1-2-0005, on the seventh line
    // of the transcript.
    const QList<Item> three = LocalStreamingBenchmarkRunner::loadLibriSpeechItems(dir.filePath("subset"), 3);
    EXPECT_EQ(three, all.first(3));

    // A missing folder has to be an error, not an empty list that would look like a subset without
    // clips.
    try {
        LocalStreamingBenchmarkRunner::loadLibriSpeechItems(dir.filePath("nowhere"), std::nullopt);
        ADD_FAILURE() << "read a missing folder";
    } catch (const LocalStreamingBenchmarkError& error) {
        EXPECT_EQ(error.code, LocalStreamingBenchmarkError::subsetNotFound);
        EXPECT_EQ(error.errorDescription(), "LibriSpeech subset not found at " + dir.filePath("nowhere"));
    }
}

TEST(LocalStreamingBenchmarkDatasetsTest, ASubsetRunReadsTheCorpusAndNamesItsDataset)
{
    DatasetFixture f;
    f.serve("dev-clean", gzipTar(subsetMembers("LibriSpeech/dev-clean", 5)));
    // Lower case, while the transcripts are in upper case. The word error rate of 0 expected below
    // therefore requires scoring to ignore case.
    f.script->finalization = LocalStreamingFinalizationResult{test::benchmarkSnapshot("first line", true),
        QDateTime::currentDateTimeUtc(), LocalStreamingFinalizationAuthoritativeSource::live, {}};
    LocalStreamingBenchmarkRunner runner(f.configuration);
    const LocalStreamingBenchmarkReport report
        = test::awaitWithin(runner.runLibriSpeech("dev-clean", LocalTranscriptionModelId::pocketSphinxEnglish,
            LocalStreamingBenchmarkMode::streamingOnly, LocalStreamingBenchmarkReferenceMode::provided, false, 100, 3,
            LocalStreamingBenchmarkPacing::asFastAsPossible));
    EXPECT_EQ(report.dataset, "FluidInference/librispeech/dev-clean");
    // The archive offers 5 * 2 = 10 clips; the limit of 3 and a single strategy leave three
    // results.
    ASSERT_EQ(report.results.size(), 3);
    EXPECT_TRUE(report.results[0].fileID.endsWith("-0000"));
    EXPECT_TRUE(report.results[0].audioPath.startsWith(QDir(f.root).filePath("dev-clean/")));
    EXPECT_EQ(report.results[0].reference, "FIRST LINE");
    EXPECT_EQ(report.results[0].wer, 0);

    const LocalStreamingBenchmarkReport none
        = test::awaitWithin(runner.runLibriSpeech("dev-clean", LocalTranscriptionModelId::pocketSphinxEnglish,
            LocalStreamingBenchmarkMode::streamingOnly, LocalStreamingBenchmarkReferenceMode::provided, false, 100, 0,
            LocalStreamingBenchmarkPacing::asFastAsPossible));
    // A limit of 0 means no clips at all; no limit is expressed by std::nullopt.
    EXPECT_TRUE(none.results.isEmpty());
    // Both runs together make one request, as the second finds the subset in place.
    EXPECT_EQ(f.server.requests().size(), 1);
}
