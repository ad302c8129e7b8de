#include "local/HuggingFaceFileDownloader.h"
#include "TinyEmbeddingModel.h"
#include "local/LocalEmbeddingModelManager.h"
#include "local/LocalEmbeddingProvider.h"

#include "AwaitWithin.h"
#include "Cancellation.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

using namespace orvix;
using Response = test::LoopbackHttpServer::Response;

namespace {

QByteArray downloadBody(int size)
{
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = char((i * 7 + i / 256) & 0xff);
    return body;
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct DownloaderFixture {
    test::TempDir dir;
    test::LoopbackHttpServer server;
    QNetworkAccessManager session;
    HuggingFaceFileDownloader downloader{session, {.requireHttps = false, .transferTimeout = std::chrono::seconds(30)}};
    QList<double> progress;

    QString target() const { return dir.filePath("model/model.safetensors"); }
    QCoro::Task<void> fetch(LocalEmbeddingArtifactPin pin = {})
    {
        QUrl url = server.url();
        url.setPath("/file");
        return downloader.download(url, target(), pin, [this](double fraction) { progress.append(fraction); });
    }
    QString failure(LocalEmbeddingArtifactPin pin = {})
    {
        try {
            test::awaitWithin(fetch(pin));
        } catch (const LocalEmbeddingDownloadError& error) {
            return error.errorDescription();
        }
        return {};
    }
};

} // namespace

TEST(HuggingFaceFileDownloaderTest, AVerifiedFileReplacesTheOldOneWithStepwiseProgress)
{
    DownloaderFixture f;
    const QByteArray body = downloadBody(300 * 1024);
    f.server.setHandler([&](const auto&) { return Response{200, body, {{"ETag", "\"v1\""}}}; });
    QDir().mkpath(f.dir.filePath("model"));
    QFile old(f.target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    const QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    test::awaitWithin(f.fetch({digest, body.size()}));
    EXPECT_EQ(fileContents(f.target()), body);
    EXPECT_FALSE(QFileInfo::exists(f.target() + ".part"));
    ASSERT_FALSE(f.progress.isEmpty());
    EXPECT_EQ(f.progress.last(), 1.0);
    // Reports come per 64 KiB at most, rising.
    EXPECT_LE(f.progress.size(), 300 / 64 + 1);
    EXPECT_TRUE(std::is_sorted(f.progress.begin(), f.progress.end()));
}

TEST(HuggingFaceFileDownloaderTest, FailedAnswersLeaveTheInstalledFileAsItWas)
{
    const QByteArray body = downloadBody(1000);
    const struct {
        const char* name;
        Response response;
        LocalEmbeddingArtifactPin pin;
        const char* failure;
    } cases[] = {
        {"404", Response{404, "Not Found"}, {}, "status 404"},
        {"bad digest", Response{200, body}, {QString(64, u'0'), std::nullopt}, "checksum"},
        {"wrong length", Response{200, body}, {std::nullopt, 999}, "wrong length"},
    };
    for (const auto& c : cases) {
        DownloaderFixture f;
        f.server.setHandler([&](const auto&) { return c.response; });
        QDir().mkpath(f.dir.filePath("model"));
        QFile old(f.target());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        EXPECT_TRUE(f.failure(c.pin).contains(c.failure)) << c.name;
        EXPECT_EQ(fileContents(f.target()), "old") << c.name;
        EXPECT_FALSE(QFileInfo::exists(f.target() + ".part")) << c.name;
    }
}

TEST(HuggingFaceFileDownloaderTest, ADroppedTransferResumesWithARangeOrStartsOverWhenTheServerIgnoresIt)
{
    const QByteArray body = downloadBody(200 * 1024);
    for (const bool honoursRange : {true, false}) {
        DownloaderFixture f;
        // Every request that resumes nothing is broken off halfway: Qt's client sends a request again by itself
        // when its connection closes before it has read the answer, and the again-sent one must break off too.
        f.server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
            if (!request.headers.contains("range"))
                return Response{200, body, {{"ETag", "\"v1\""}}, {}, false, true};
            if (!honoursRange)
                return Response{200, body, {{"ETag", "\"v1\""}}};
            const qint64 from = request.headers.value("range").mid(6).chopped(1).toLongLong();
            return Response{206, body.mid(from),
                {{"Content-Range",
                    "bytes " + QByteArray::number(from) + "-" + QByteArray::number(body.size() - 1) + "/"
                        + QByteArray::number(body.size())}}};
        });
        EXPECT_TRUE(f.failure().contains("interrupted"));
        const qint64 kept = QFileInfo(f.target() + ".part").size();
        EXPECT_GT(kept, 0);
        const qsizetype dropped = f.server.requests().size();
        test::awaitWithin(f.fetch());
        EXPECT_EQ(fileContents(f.target()), body);
        ASSERT_EQ(f.server.requests().size(), dropped + 1) << "one request resumes";
        EXPECT_EQ(f.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
        EXPECT_EQ(f.server.requests().last().headers.value("if-range"), "\"v1\"");
    }
}

// Qt's client can finish an answer without an error although its connection closed before the body the head
// announced was complete (seen under load after it had sent the request again by itself). Such an answer is an
// interrupted one: what came is the start of the file and stays for the resume. The server here ends a chunked
// body early under a head that announces the whole file, which Qt's client also takes as a finished answer.
TEST(HuggingFaceFileDownloaderTest, AnAnswerThatEndsShortOfItsAnnouncedLengthIsKeptForTheResume)
{
    const QByteArray body = downloadBody(200 * 1024);
    const QByteArray half = body.left(body.size() / 2);
    DownloaderFixture f;
    f.server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
        if (!request.headers.contains("range"))
            return Response{0, {}, {},
                "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: " + QByteArray::number(body.size())
                    + "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                    + QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n0\r\n\r\n"};
        return Response{206, body.mid(half.size()),
            {{"Content-Range",
                "bytes " + QByteArray::number(half.size()) + "-" + QByteArray::number(body.size() - 1) + "/"
                    + QByteArray::number(body.size())}}};
    });
    EXPECT_EQ(f.failure().toStdString(), "The download of model.safetensors was interrupted.");
    EXPECT_EQ(fileContents(f.target() + ".part"), half);
    EXPECT_FALSE(QFileInfo::exists(f.target()));

    test::awaitWithin(f.fetch());
    EXPECT_EQ(fileContents(f.target()), body);
    EXPECT_EQ(f.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(half.size()) + "-");
}

TEST(HuggingFaceFileDownloaderTest, APartialAnswerThatDoesNotContinueThePartialFileStartsOver)
{
    const QByteArray body = downloadBody(200 * 1024);
    const auto range = [&](qint64 from, qint64 to) {
        return "bytes " + QByteArray::number(from) + "-" + QByteArray::number(to) + "/"
            + QByteArray::number(body.size());
    };
    // What a misbehaving server sends for "bytes=<kept>-": the rest of the file, labelled wrongly or not at all,
    // is thrown away and the whole file fetched again; a first part alone is refused, never installed.
    const struct {
        const char* name;
        std::function<Response(qint64 kept)> answer;
        const char* failure;
    } cases[] = {
        {"no Content-Range",
            [&](qint64 kept) {
                return Response{206, body.mid(kept)};
            },
            nullptr},
        {"a range that starts later",
            [&](qint64 kept) {
                return Response{206, body.mid(kept + 10), {{"Content-Range", range(kept + 10, body.size() - 1)}}};
            },
            nullptr},
        {"a range that starts earlier",
            [&](qint64 kept) {
                return Response{206, body.mid(kept - 10), {{"Content-Range", range(kept - 10, body.size() - 1)}}};
            },
            nullptr},
        {"the first part only, from the start",
            [&](qint64) {
                return Response{206, body.left(1000), {{"Content-Range", range(0, 999)}}};
            },
            "wrong length"},
    };
    for (const auto& c : cases) {
        DownloaderFixture f;
        qint64 kept = 0;
        // Broken off halfway until a request resumes (however often the client sends the first one again by
        // itself); after the misfitting part, the whole file.
        bool resumed = false;
        f.server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
            if (request.headers.contains("range")) {
                resumed = true;
                return c.answer(kept);
            }
            if (!resumed)
                return Response{200, body, {{"ETag", "\"v1\""}}, {}, false, true};
            return Response{200, body, {{"ETag", "\"v1\""}}};
        });
        EXPECT_TRUE(f.failure().contains("interrupted")) << c.name;
        kept = QFileInfo(f.target() + ".part").size();
        ASSERT_GT(kept, 10) << c.name;
        const qsizetype dropped = f.server.requests().size();

        const QString failure = f.failure();
        EXPECT_FALSE(QFileInfo::exists(f.target() + ".part")) << c.name;
        if (c.failure) {
            EXPECT_TRUE(failure.contains(c.failure)) << c.name;
            EXPECT_FALSE(QFileInfo::exists(f.target())) << c.name;
            continue;
        }
        EXPECT_EQ(failure, QString()) << c.name;
        EXPECT_EQ(fileContents(f.target()), body) << c.name;
        ASSERT_EQ(f.server.requests().size(), dropped + 2) << c.name;
        EXPECT_TRUE(f.server.requests()[dropped].headers.contains("range")) << c.name;
        EXPECT_FALSE(f.server.requests().last().headers.contains("range")) << c.name;
    }

    // A server that sends such parts even to a plain request gets nothing installed.
    DownloaderFixture f;
    f.server.setHandler([&](const auto&) { return Response{206, body.mid(10)}; });
    EXPECT_TRUE(f.failure().contains("does not fit")) << "a part that fits nowhere is refused";
    EXPECT_FALSE(QFileInfo::exists(f.target()));
    EXPECT_FALSE(QFileInfo::exists(f.target() + ".part"));
}

TEST(HuggingFaceFileDownloaderTest, AnswersWithoutALengthAndRedirectsToAnotherHost)
{
    DownloaderFixture f;
    const QByteArray body = downloadBody(100 * 1024);
    test::LoopbackHttpServer files;
    files.setHandler([&](const auto&) {
        return Response{0, {}, {}, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body};
    });
    f.server.setHandler([&](const auto&) {
        return Response{302, {}, {{"Location", files.url().toString().toUtf8() + "/blob"}}};
    });
    test::awaitWithin(f.fetch());
    EXPECT_EQ(fileContents(f.target()), body);
    EXPECT_EQ(f.progress, QList<double>{1.0}); // no length: nothing until the end

    EXPECT_TRUE(HuggingFaceFileDownloader::isAcceptableRedirect(
        QUrl("https://a.example/x"), QUrl("https://b.example/y"), true));
    EXPECT_FALSE(
        HuggingFaceFileDownloader::isAcceptableRedirect(QUrl("https://a.example/x"), QUrl("http://b.example/y"), true));
    HuggingFaceFileDownloader strict(f.session, {});
    try {
        test::awaitWithin(strict.download(files.url(), f.target(), {}, {}));
        ADD_FAILURE() << "a plain HTTP download was accepted";
    } catch (const LocalEmbeddingDownloadError& error) {
        EXPECT_TRUE(error.errorDescription().contains("HTTPS"));
    }
}

TEST(HuggingFaceFileDownloaderTest, ARedirectLoopIsNamedAsOne)
{
    DownloaderFixture f;
    test::LoopbackHttpServer other;
    const auto redirect = [](const QUrl& to) { return Response{302, {}, {{"Location", to.toString().toUtf8()}}}; };
    const struct {
        const char* name;
        test::LoopbackHttpServer::Handler first;
        test::LoopbackHttpServer::Handler second;
    } cases[] = {
        {"to itself", [&](const auto&) { return redirect(f.server.url().resolved(QUrl("/file"))); }, {}},
        {"A to B to A", [&](const auto&) { return redirect(other.url().resolved(QUrl("/elsewhere"))); },
            [&](const auto&) { return redirect(f.server.url().resolved(QUrl("/file"))); }},
    };
    for (const auto& c : cases) {
        f.server.setHandler(c.first);
        other.setHandler(c.second);
        EXPECT_EQ(f.failure().toStdString(), "The model server's redirects for model.safetensors go round in a loop.")
            << c.name;
        EXPECT_FALSE(QFileInfo::exists(f.target())) << c.name;
        EXPECT_FALSE(QFileInfo::exists(f.target() + ".part")) << c.name;
    }
}

// Every hop is a request of its own, counted as it is followed: a chain one longer than the limit ends naming
// it, having asked no address past the limit, and a chain as long as the limit reaches the file. The hops'
// Locations are relative, resolved against the address each answered.
TEST(HuggingFaceFileDownloaderTest, AChainOfRedirectsPastTheLimitIsNamedAsOne)
{
    const QByteArray body = downloadBody(1000);
    for (const int fileAtHop : {HuggingFaceFileDownloader::maximumRedirects, -1}) {
        DownloaderFixture f;
        std::set<std::string> asked;
        f.server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
            asked.insert(request.target.toStdString());
            const int hop = request.target.startsWith("/hop/") ? request.target.mid(5).toInt() : 0;
            if (hop == fileAtHop)
                return Response{200, body};
            return Response{302, {}, {{"Location", "/hop/" + QByteArray::number(hop + 1)}}};
        });
        std::set<std::string> expected{"/file"};
        for (int hop = 1; hop <= HuggingFaceFileDownloader::maximumRedirects; ++hop)
            expected.insert("/hop/" + std::to_string(hop));
        if (fileAtHop > 0) {
            EXPECT_EQ(f.failure().toStdString(), "");
            EXPECT_EQ(fileContents(f.target()), body);
        } else {
            EXPECT_EQ(f.failure().toStdString(),
                "The model server redirected the request for model.safetensors more than 10 times.");
            EXPECT_FALSE(QFileInfo::exists(f.target()));
            EXPECT_FALSE(QFileInfo::exists(f.target() + ".part"));
        }
        EXPECT_EQ(asked, expected) << fileAtHop;
    }
}

namespace {

// A downloader whose digests are checked on a pool of one thread, held until the test releases it.
struct HeldDigestCheckFixture {
    test::TempDir dir;
    test::LoopbackHttpServer server;
    QNetworkAccessManager session;
    QThreadPool checks;
    QSemaphore held;
    bool released = false;
    HuggingFaceFileDownloader downloader{
        session, {.requireHttps = false, .transferTimeout = std::chrono::seconds(30), .checkPool = &checks}};
    // Once the last request's answer has come in.
    bool transferEnded = false;

    HeldDigestCheckFixture()
    {
        checks.setMaxThreadCount(1);
        checks.start([this] { held.acquire(); });
        QObject::connect(&session, &QNetworkAccessManager::finished, &session, [this] { transferEnded = true; });
    }
    ~HeldDigestCheckFixture() { release(); }
    void release()
    {
        if (!std::exchange(released, true))
            held.release();
    }
    QString target() const { return dir.filePath("model/model.safetensors"); }
    QUrl url() const
    {
        QUrl url = server.url();
        url.setPath("/file");
        return url;
    }
};

LocalEmbeddingArtifactPin downloaderTestPin(const QByteArray& body)
{
    return {QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()), body.size()};
}

} // namespace

// A finished file's digest is worked out on a pool, not on the thread that downloads: with the pool's one thread
// held, the transfer ends, the thread goes on answering queued calls and the file is not put in place; once the
// pool is free the check runs and it is.
TEST(HuggingFaceFileDownloaderTest, TheDigestIsCheckedAwayFromTheThreadThatDownloads)
{
    HeldDigestCheckFixture f;
    const QByteArray body = downloadBody(1024 * 1024);
    f.server.setHandler([&](const auto&) { return Response{200, body}; });
    QCoro::Task<void> fetching = f.downloader.download(f.url(), f.target(), downloaderTestPin(body), {});
    const bool ended = test::waitUntil([&] { return f.transferEnded; });
    // Checked on this thread, the file would be in place as soon as the transfer's end is handled; with the pool
    // held it cannot be, and the loop that waits here is the thread answering its events meanwhile.
    int answered = 0;
    const bool inPlace = test::waitUntil(
        [&] {
            QMetaObject::invokeMethod(
                &f.session, [&answered] { ++answered; }, Qt::QueuedConnection);
            return QFileInfo::exists(f.target());
        },
        std::chrono::seconds(1));
    f.release();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(inPlace) << "the file was checked and put in place with the pool held: on the downloading thread";
    EXPECT_GT(answered, 0);
    test::awaitWithin(std::move(fetching));
    EXPECT_EQ(fileContents(f.target()), body);
}

// A cancel that comes once every byte is in, while the file's digest is checked (the pool's one thread held
// meanwhile), puts nothing in place: the whole file stays as its ".part". The next download asks for the rest of
// it, past its end; the hub answers 416 with the file's length, and the part is checked and installed as a fresh
// download is.
TEST(HuggingFaceFileDownloaderTest, ACancelWhileTheFileIsCheckedKeepsItForTheNextDownload)
{
    HeldDigestCheckFixture f;
    const QByteArray body = downloadBody(512 * 1024);
    const QByteArray whole = "bytes */" + QByteArray::number(body.size());
    f.server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
        if (request.headers.contains("range"))
            return Response{416, {}, {{"Content-Range", whole}}};
        return Response{200, body, {{"ETag", "\"v1\""}}};
    });
    const LocalEmbeddingArtifactPin pin = downloaderTestPin(body);
    const CancellationToken cancellation;
    QCoro::Task<void> fetching = f.downloader.download(f.url(), f.target(), pin, {}, cancellation);
    ASSERT_TRUE(test::waitUntil([&] { return f.transferEnded; }));
    cancellation.cancel();
    f.release();
    EXPECT_THROW(test::awaitWithin(std::move(fetching)), CancellationError);
    EXPECT_FALSE(QFileInfo::exists(f.target()));
    EXPECT_TRUE(fileContents(f.target() + ".part") == body) << "the whole file kept";

    QList<double> progress;
    test::awaitWithin(
        f.downloader.download(f.url(), f.target(), pin, [&](double fraction) { progress.append(fraction); }));
    EXPECT_TRUE(fileContents(f.target()) == body) << "the file installed";
    EXPECT_FALSE(QFileInfo::exists(f.target() + ".part"));
    EXPECT_EQ(progress, QList<double>{1.0});
    ASSERT_EQ(f.server.requests().size(), 2);
    EXPECT_EQ(f.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(body.size()) + "-");
    EXPECT_EQ(f.server.requests().last().headers.value("if-range"), "\"v1\"");
}

// A resume whose ".part" is already as long as the file asks for a range past its end. However a server answers
// that, the file in place is the checked one: a whole part is checked and installed, a part that is not the file
// (other bytes of its length, or longer than it) never is, and the whole file is fetched once more in its place;
// only what the server itself sends wrong fails.
TEST(HuggingFaceFileDownloaderTest, AResumeFromTheEndOfTheFileIsCheckedAsAFreshDownloadIs)
{
    const QByteArray body = downloadBody(100 * 1024);
    const QByteArray corrupt = QByteArray(body).replace(5000, 3, "xyz");
    const QByteArray fileLength = "bytes */" + QByteArray::number(body.size());
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    const struct {
        const char* name;
        QByteArray part;
        Response answer;
        LocalEmbeddingArtifactPin pin;
        const char* failure; // nullptr: installed
        int requests;
    } cases[] = {
        {"416 with the file's length", body, Response{416, {}, {{"Content-Range", fileLength}}}, {digest, body.size()},
            nullptr, 1},
        {"416 with the length, nothing pinned", body, Response{416, {}, {{"Content-Range", fileLength}}}, {}, nullptr,
            1},
        {"416 without a length, the length pinned", body, Response{416}, {digest, body.size()}, nullptr, 1},
        {"200 with the whole file", body, Response{200, body, {{"ETag", "\"v1\""}}}, {digest, body.size()}, nullptr, 1},
        {"other bytes of the file's length", corrupt, Response{416, {}, {{"Content-Range", fileLength}}},
            {digest, body.size()}, nullptr, 2},
        {"a part longer than the file", body + "0123456789", Response{416, {}, {{"Content-Range", fileLength}}},
            {digest, body.size()}, nullptr, 2},
        {"416 without a length, nothing pinned", body, Response{416}, {}, nullptr, 2},
        {"a whole part, the server's file another", body, Response{416, {}, {{"Content-Range", fileLength}}},
            {QString(64, u'0'), body.size()}, "checksum", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloaderFixture f;
        f.server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
            return request.headers.contains("range") ? c.answer : Response{200, body, {{"ETag", "\"v1\""}}};
        });
        QDir().mkpath(f.dir.filePath("model"));
        for (const auto& [path, content] :
            {std::pair{f.target() + ".part", c.part}, {f.target() + ".part.validator", QByteArray("\"v1\"")}}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString failure = f.failure(c.pin);
        EXPECT_FALSE(QFileInfo::exists(f.target() + ".part"));
        ASSERT_EQ(f.server.requests().size(), c.requests);
        EXPECT_EQ(
            f.server.requests().first().headers.value("range"), "bytes=" + QByteArray::number(c.part.size()) + "-");
        if (c.failure) {
            EXPECT_TRUE(failure.contains(c.failure)) << failure.toStdString();
            EXPECT_FALSE(QFileInfo::exists(f.target()));
            continue;
        }
        EXPECT_EQ(failure, QString());
        EXPECT_TRUE(fileContents(f.target()) == body) << "the file installed";
        // A part of no use is fetched again whole.
        if (c.requests > 1)
            EXPECT_FALSE(f.server.requests().last().headers.contains("range"));
    }
}

namespace {

// The tiny model served as a model hub would, by its "/<repository>/resolve/main/<file>" paths.
struct HubFixture {
    test::TempDir dir;
    test::LoopbackHttpServer hub;
    QNetworkAccessManager session;
    HuggingFaceFileDownloader downloader{session, {.requireHttps = false, .transferTimeout = std::chrono::seconds(30)}};
    QMap<QString, QByteArray> files = test::TinyEmbeddingModel().files();
    LocalEmbeddingModelDescriptor descriptor
        = LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::bgeSmallEnV15);
    std::unique_ptr<LocalEmbeddingModelManager> manager;

    HubFixture()
    {
        descriptor.storageDirectoryOverride = dir.filePath("bge");
        descriptor.embeddingDimension = 32;
        hub.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            const QString prefix = "/BAAI/bge-small-en-v1.5/resolve/main/";
            const QString path = QString::fromUtf8(request.target).section(u'?', 0, 0);
            if (!path.startsWith(prefix) || !files.contains(path.mid(prefix.size())))
                return Response{404, "Not Found"};
            return Response{200, files.value(path.mid(prefix.size()))};
        });
        manager = std::make_unique<LocalEmbeddingModelManager>(
            LocalEmbeddingModelRegistry(QList{descriptor}), downloader, hub.url());
    }
};

} // namespace

TEST(LocalEmbeddingModelManagerTest, InstallsEveryArtifactOnceForConcurrentCallers)
{
    HubFixture f;
    constexpr auto id = LocalEmbeddingModelId::bgeSmallEnV15;
    const auto requests = f.manager->makeDownloadRequests(f.descriptor);
    ASSERT_EQ(requests.size(), 10);
    EXPECT_EQ(requests[8].remoteURL.path(), "/BAAI/bge-small-en-v1.5/resolve/main/1_Pooling/config.json");
    EXPECT_EQ(requests[8].remoteURL.query(), "download=1");
    EXPECT_EQ(requests[8].localPath, f.dir.filePath("bge/1_Pooling/config.json"));
    LocalEmbeddingModelDescriptor pinned = f.descriptor;
    pinned.revision = "abc123";
    EXPECT_TRUE(f.manager->makeDownloadRequests(pinned)[0].remoteURL.path().contains("/resolve/abc123/"));

    EXPECT_EQ(f.manager->state(id), LocalModelInstallState::notInstalled());
    QCoro::Task<LocalModelInstallState> first = f.manager->download(id);
    QCoro::Task<LocalModelInstallState> second = f.manager->download(id);
    EXPECT_EQ(f.manager->state(id).kind, LocalModelInstallState::Kind::downloading);
    EXPECT_EQ(test::awaitWithin(std::move(first)), LocalModelInstallState::installed());
    EXPECT_EQ(test::awaitWithin(std::move(second)), LocalModelInstallState::installed());
    EXPECT_EQ(f.hub.requests().size(), 10);
    EXPECT_TRUE(f.manager->isInstalled(id));
    // Installed: nothing is fetched again.
    EXPECT_EQ(test::awaitWithin(f.manager->download(id)), LocalModelInstallState::installed());
    EXPECT_EQ(f.hub.requests().size(), 10);

    f.manager->remove(id);
    EXPECT_FALSE(f.manager->isPresentOnDisk(id));
    EXPECT_EQ(f.manager->state(id), LocalModelInstallState::notInstalled());
    EXPECT_EQ(f.manager->expectedDownloadSizeMegabytes(id), 134);
}

TEST(LocalEmbeddingModelManagerTest, AFailedFileEndsTheInstallAndIsRemembered)
{
    HubFixture f;
    constexpr auto id = LocalEmbeddingModelId::bgeSmallEnV15;
    f.files.remove("vocab.txt"); // the sixth file
    const LocalModelInstallState failed = test::awaitWithin(f.manager->download(id));
    EXPECT_EQ(failed.kind, LocalModelInstallState::Kind::failed);
    EXPECT_TRUE(failed.message.contains("404"));
    EXPECT_EQ(f.hub.requests().size(), 6);
    EXPECT_EQ(f.manager->state(id), failed);
    f.manager->remove(id);
    EXPECT_EQ(f.manager->state(id), LocalModelInstallState::notInstalled());

    LocalEmbeddingModelManager empty(
        LocalEmbeddingModelRegistry(QList<LocalEmbeddingModelDescriptor>{}), f.downloader, f.hub.url());
    EXPECT_EQ(test::awaitWithin(empty.download(id)),
        LocalModelInstallState::failed("No embedding model descriptor exists for BAAI/bge-small-en-v1.5."));
    EXPECT_EQ(empty.expectedDownloadSizeMegabytes(id), 0);
}

// A model's progress counts its bytes: its nine small files are under one percent of it, and half its weights are
// half the download.
TEST(LocalEmbeddingModelManagerTest, ProgressRisesWithTheBytesOfTheWholeModel)
{
    HubFixture f;
    constexpr auto id = LocalEmbeddingModelId::bgeSmallEnV15;
    const QByteArray weights = downloadBody(4 * 1024 * 1024);
    f.files.insert("model.safetensors", weights);
    qint64 small = 0;
    for (auto file = f.files.cbegin(); file != f.files.cend(); ++file) {
        f.descriptor.artifactPins.insert(file.key(), {std::nullopt, file.value().size()});
        small += file.key() == "model.safetensors" ? 0 : file.value().size();
    }
    ASSERT_LT(double(small) / double(small + weights.size()), 0.01) << "the fixture's small files are small";
    const auto paced = std::make_shared<test::LoopbackHttpServer::PacedBody>();
    f.hub.setHandler([&](const test::LoopbackHttpServer::Request& request) {
        const QString name = QString::fromUtf8(request.target).section(u'?', 0, 0).section(u'/', 5);
        if (name == "model.safetensors")
            return Response{.status = 200, .pacedBody = paced};
        return f.files.contains(name) ? Response{200, f.files.value(name)} : Response{404, "Not Found"};
    });
    LocalEmbeddingModelManager manager(LocalEmbeddingModelRegistry(QList{f.descriptor}), f.downloader, f.hub.url());
    QCoro::Task<LocalModelInstallState> installing = manager.download(id);
    ASSERT_TRUE(test::waitUntil([&] { return paced->isConnected(); }));
    EXPECT_LT(manager.state(id).progress, 0.01) << "the small files are in, the weights not begun";
    paced->send(weights.left(weights.size() / 2));
    ASSERT_TRUE(test::waitUntil([&] { return manager.state(id).progress >= 0.45; }));
    EXPECT_LT(manager.state(id).progress, 0.55) << "half the weights";
    paced->send(weights.mid(weights.size() / 2));
    paced->finish();
    EXPECT_EQ(test::awaitWithin(std::move(installing)), LocalModelInstallState::installed());
}

namespace {
// A provider's parts over the loopback hub with the tiny model's files, the encoder of this code base behind them.
struct EncoderProviderParts {
    HubFixture f;
    static constexpr auto id = LocalEmbeddingModelId::bgeSmallEnV15;
    const LocalEmbeddingModelRegistry registry{QList{f.descriptor}};
    LocalEmbeddingTokenizerService tokenizers{registry, std::make_shared<WordPieceTokenizerLoader>()};
    AsyncSemaphore gate{1};
    LocalEmbeddingEncoderInferencer inferencer{gate};
};
} // namespace

TEST(LocalEmbeddingProviderTest, InstallsOnDemandAndEmbedsQueriesAndDocumentsApart)
{
    EncoderProviderParts parts;
    HubFixture& f = parts.f;
    constexpr auto id = EncoderProviderParts::id;
    const LocalEmbeddingModelRegistry& registry = parts.registry;
    LocalEmbeddingTokenizerService& tokenizers = parts.tokenizers;
    LocalEmbeddingEncoderInferencer& inferencer = parts.inferencer;
    LocalEmbeddingProvider provider(id, registry, *f.manager, tokenizers, inferencer);

    EXPECT_FALSE(test::awaitWithin(provider.isQueryEmbeddingAvailable()));
    const QList<QList<float>> documents
        = test::awaitWithin(provider.embedDocuments({"the quick brown fox", "hello world"}));
    EXPECT_TRUE(test::awaitWithin(provider.isQueryEmbeddingAvailable()));
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(documents[0].size(), 32);
    EXPECT_EQ(test::awaitWithin(provider.embed({"the quick brown fox", "hello world"})), documents);
    const QList<QList<float>> queries = test::awaitWithin(provider.embedQueries({"the quick brown fox"}));
    EXPECT_NE(queries[0], documents[0]);
    EXPECT_TRUE(test::awaitWithin(provider.embed({})).isEmpty());

    test::awaitWithin(provider.releaseEmbeddingResources());
    EXPECT_EQ(test::awaitWithin(provider.embedDocuments({"the quick brown fox", "hello world"})), documents);
    EXPECT_EQ(inferencer.loadCount(), 2);
}

// The application may go (quit, or start again) while a search waits for the model's download, which can
// take minutes: the download's end must not resume the search on the provider that is gone.
TEST(LocalEmbeddingProviderTest, AProviderGoneWhileItsModelDownloadsIsNeverResumed)
{
    EncoderProviderParts parts;
    HubFixture& f = parts.f;
    constexpr auto id = EncoderProviderParts::id;
    const LocalEmbeddingModelRegistry& registry = parts.registry;
    LocalEmbeddingTokenizerService& tokenizers = parts.tokenizers;
    LocalEmbeddingEncoderInferencer& inferencer = parts.inferencer;
    auto provider = std::make_unique<LocalEmbeddingProvider>(id, registry, *f.manager, tokenizers, inferencer);
    QCoro::Task<QList<QList<float>>> searching = provider->embedQueries({"the quick brown fox"});
    ASSERT_EQ(f.manager->state(id).kind, LocalModelInstallState::Kind::downloading);
    provider.reset();
    ASSERT_TRUE(test::waitUntil([&] { return f.manager->isInstalled(id); }));
    // A resumed search would read the gone provider's registry and model (the sanitizers stop on it) and end.
    QCoreApplication::processEvents();
    EXPECT_FALSE(searching.isReady());
    EXPECT_EQ(inferencer.loadCount(), 0);
}

TEST(LocalEmbeddingProviderTest, InstallFailuresAndAMissingRuntimeReachTheCaller)
{
    HubFixture f;
    constexpr auto id = LocalEmbeddingModelId::bgeSmallEnV15;
    f.files.clear();
    const LocalEmbeddingModelRegistry registry(QList{f.descriptor});
    LocalEmbeddingTokenizerService tokenizers(registry, std::make_shared<WordPieceTokenizerLoader>());
    UnsupportedLocalEmbeddingInferencer unsupported;
    LocalEmbeddingProvider provider(id, registry, *f.manager, tokenizers, unsupported);
    try {
        test::awaitWithin(provider.embed({"x"}));
        ADD_FAILURE() << "a failed install was not reported";
    } catch (const LocalEmbeddingProviderError& error) {
        EXPECT_EQ(error.kind, LocalEmbeddingProviderError::Kind::installationFailed);
        EXPECT_TRUE(
            error.errorDescription().startsWith("Embedding model BAAI/bge-small-en-v1.5 could not be installed: "));
        EXPECT_FALSE(error.errorDescription().endsWith(".."));
    }

    // The background preparation installs; with the files served again, embedding then meets the runtime's refusal.
    f.files = test::TinyEmbeddingModel().files();
    test::awaitWithin(provider.prepareQueryEmbedding());
    EXPECT_EQ(f.manager->state(id).kind, LocalModelInstallState::Kind::downloading);
    ASSERT_TRUE(test::waitUntil([&] {
        return f.manager->isInstalled(id) && f.manager->state(id).kind == LocalModelInstallState::Kind::installed;
    }));
    try {
        test::awaitWithin(provider.embed({"x"}));
        ADD_FAILURE() << "an embedding without a runtime succeeded";
    } catch (const LocalEmbeddingProviderError& error) {
        EXPECT_EQ(
            error.errorDescription(), "Embedding runtime for BAAI/bge-small-en-v1.5 is not available for mlx yet.");
    }
}

// A chosen model whose files the hub refuses (it does not serve it) gives way to the fallback for the rest of the
// run; any other failure is the caller's to see, and the chosen model stays.
TEST(LocalEmbeddingProviderTest, AModelTheHubRefusesGivesWayToTheFallbackAndOtherFailuresDoNot)
{
    for (const int status : {403, 404, 401, 500}) {
        SCOPED_TRACE(status);
        HubFixture f;
        LocalEmbeddingModelDescriptor fallback
            = LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::multiQaMiniLmL6CosV1);
        fallback.storageDirectoryOverride = f.dir.filePath("fallback");
        fallback.embeddingDimension = 32;
        fallback.artifactPins.clear(); // the tiny model stands in for the real one
        f.hub.setHandler([&](const test::LoopbackHttpServer::Request& request) {
            const QString path = QString::fromUtf8(request.target).section(u'?', 0, 0);
            const QString prefix = "/sentence-transformers/multi-qa-MiniLM-L6-cos-v1/resolve/main/";
            if (path.startsWith(prefix) && f.files.contains(path.mid(prefix.size())))
                return Response{200, f.files.value(path.mid(prefix.size()))};
            return Response{status, "No"};
        });
        const LocalEmbeddingModelRegistry registry(QList{f.descriptor, fallback});
        LocalEmbeddingModelManager manager(registry, f.downloader, f.hub.url());
        LocalEmbeddingTokenizerService tokenizers(registry, std::make_shared<WordPieceTokenizerLoader>());
        AsyncSemaphore gate(1);
        LocalEmbeddingEncoderInferencer inferencer(gate);
        LocalEmbeddingProvider provider(
            LocalEmbeddingModelId::bgeSmallEnV15, registry, manager, tokenizers, inferencer, fallback.id);

        if (status == 500) {
            EXPECT_THROW(test::awaitWithin(provider.embedQueries({"fox"})), LocalEmbeddingProviderError);
            EXPECT_EQ(provider.modelId(), LocalEmbeddingModelId::bgeSmallEnV15);
            EXPECT_FALSE(manager.isRefusedByHub(LocalEmbeddingModelId::bgeSmallEnV15));
            continue;
        }
        // Two callers at once: both get the fallback's vectors.
        QCoro::Task<QList<QList<float>>> first = provider.embedQueries({"the quick brown fox"});
        QCoro::Task<QList<QList<float>>> second = provider.embedDocuments({"hello world"});
        EXPECT_EQ(test::awaitWithin(std::move(first)).value(0).size(), 32);
        EXPECT_EQ(test::awaitWithin(std::move(second)).value(0).size(), 32);
        EXPECT_EQ(provider.modelId(), LocalEmbeddingModelId::multiQaMiniLmL6CosV1);
        EXPECT_TRUE(manager.isRefusedByHub(LocalEmbeddingModelId::bgeSmallEnV15));
        EXPECT_TRUE(manager.isInstalled(LocalEmbeddingModelId::multiQaMiniLmL6CosV1));
        EXPECT_TRUE(test::awaitWithin(provider.isQueryEmbeddingAvailable()));
        EXPECT_EQ(manager.state(LocalEmbeddingModelId::bgeSmallEnV15).kind, LocalModelInstallState::Kind::failed);
    }
}
