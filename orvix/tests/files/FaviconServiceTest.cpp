#include "files/FaviconService.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackHttpServer;

namespace {

QByteArray pngOf(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every candidate goes to one loopback server, which sees it as "/<host><path>?<query>".
struct FaviconFixture {
    test::TempDir dir;
    LoopbackHttpServer server;
    QNetworkAccessManager session;
    QHash<QByteArray, LoopbackHttpServer::Response> answers;
    std::unique_ptr<FaviconService> service = makeService();

    FaviconFixture()
    {
        server.setHandler([this](const LoopbackHttpServer::Request& request) {
            return answers.value(request.target, LoopbackHttpServer::Response{404});
        });
    }

    std::unique_ptr<FaviconService> makeService()
    {
        return std::make_unique<FaviconService>(session,
            FaviconService::Configuration{.cacheDirectory = dir.filePath(QStringLiteral("Favicons")),
                .lookupServiceHost = QStringLiteral("icons.example.net"),
                .route = [this](const QUrl& candidate) {
                    QUrl local = server.url();
                    local.setPath(QLatin1Char('/') + candidate.host() + candidate.path());
                    local.setQuery(candidate.query(QUrl::FullyEncoded), QUrl::StrictMode);
                    return local;
                }});
    }

    QImage answer(const QString& text) { return test::awaitWithin(service->favicon(text)); }

    QList<QByteArray> targets() const
    {
        QList<QByteArray> list;
        for (const LoopbackHttpServer::Request& request : server.requests())
            list.append(request.target);
        return list;
    }
};

const QByteArray lookupTarget = "/icons.example.net/s2/favicons?domain=example.com&sz=64";
const QByteArray icoTarget = "/example.com/favicon.ico";
const QByteArray touchTarget = "/example.com/apple-touch-icon.png";
const QByteArray precomposedTarget = "/example.com/apple-touch-icon-precomposed.png";

bool isGlobe(const QImage& image)
{
    return image.text(QStringLiteral("Description")) == QLatin1String("Website");
}

} // namespace

TEST(FaviconServiceTest, TheKeyIsTheHostAloneInItsAsciiForm)
{
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"example.com", "example.com"},
        {"  HTTPS://www.Example.COM/ \n", "example.com"},
        {"http://example.com/blog/post/", "example.com"},
        {"example.com/x?domain=other.org&sz=1", "example.com"},
        {"https://example.com:8443/#top", "example.com"},
        {"news.bbc.co.uk", "news.bbc.co.uk"},
        {"Bücher.de", "xn--bcher-kva.de"},
        {"my-site.io", "my-site.io"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaviconService::normalizedDomain(QString::fromUtf8(c.text)), QString::fromUtf8(c.key)) << c.text;

    FaviconFixture f;
    EXPECT_TRUE(f.service->cacheFilePath(QStringLiteral("news.bbc.co.uk"))
                    .endsWith(QStringLiteral("/Favicons/news_bbc_co_uk.png")));
}

TEST(FaviconServiceTest, TextThatNamesNoFetchableHostIsAnsweredWithTheGlobeAndNeverRequested)
{
    const char* refused[] = {
        "",
        "   ",
        "https://",
        "localhost",
        "127.0.0.1",
        "http://192.168.1.20/admin",
        "[::1]",
        "bank.com@evil.example",
        "user:secret@example.com",
        "exa mple.com",
        "exa_mple.com",
        "-bad.com",
        "bad-.com",
        "example..com",
        "example.com&sz=1",
    };
    FaviconFixture f;
    for (const char* text : refused) {
        const QString value = QString::fromUtf8(text);
        EXPECT_EQ(FaviconService::normalizedDomain(value), std::nullopt) << text;
        EXPECT_TRUE(isGlobe(f.answer(value))) << text;
    }
    EXPECT_TRUE(f.server.requests().isEmpty());
    EXPECT_FALSE(QDir(f.dir.filePath(QStringLiteral("Favicons"))).exists());
}

TEST(FaviconServiceTest, CandidatesAreTriedInOrderAndAFailureIsNotRemembered)
{
    FaviconFixture f;
    f.answers[icoTarget] = {500, pngOf({16, 16}, Qt::red)};
    f.answers[touchTarget]
        = {200, "<!DOCTYPE html><html><body>Not here</body></html>", {{"Content-Type", "text/html"}}};
    f.answers[precomposedTarget] = {404, {}};

    EXPECT_TRUE(isGlobe(f.answer(QStringLiteral("https://www.example.com/"))));
    EXPECT_EQ(f.targets(), (QList{lookupTarget, icoTarget, touchTarget, precomposedTarget}));
    EXPECT_FALSE(f.service->isLoading(QStringLiteral("example.com")));

    // Once the site serves an icon, the next request finds it.
    f.answers[precomposedTarget] = {200, pngOf({180, 180}, Qt::blue)};
    const QImage icon = f.answer(QStringLiteral("example.com"));
    EXPECT_FALSE(isGlobe(icon));
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(f.server.requests().size(), 8);
}

TEST(FaviconServiceTest, ANotFoundAnswerWithAnIconIsTakenShrunkAndKeptAtEveryLevel)
{
    FaviconFixture f;
    f.answers[icoTarget] = {404, pngOf({64, 48}, QColor(0, 128, 0))};
    QSignalSpy published(f.service.get(), &FaviconService::faviconsChanged);

    const QImage icon = f.answer(QStringLiteral("example.com"));

    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(icon.pixelColor(16, 16), QColor(0, 128, 0));
    EXPECT_EQ(f.targets(), (QList{lookupTarget, icoTarget}));
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.first().first().toString(), QStringLiteral("example.com"));
    EXPECT_TRUE(f.service->favicons().contains(QStringLiteral("example.com")));
    const QImage onDisk(f.dir.filePath(QStringLiteral("Favicons/example_com.png")));
    EXPECT_EQ(onDisk.size(), QSize(32, 32));

    // Memory first, then a new service reads the file; neither asks the network again.
    EXPECT_EQ(f.answer(QStringLiteral("EXAMPLE.com")), icon);
    f.service = f.makeService();
    EXPECT_EQ(f.answer(QStringLiteral("www.example.com")).pixelColor(16, 16), QColor(0, 128, 0));
    EXPECT_EQ(f.server.requests().size(), 2);
}

TEST(FaviconServiceTest, AnUnreadableCachedFileIsFetchedAgainAndRewritten)
{
    FaviconFixture f;
    ASSERT_TRUE(QDir().mkpath(f.dir.filePath(QStringLiteral("Favicons"))));
    QFile broken(f.dir.filePath(QStringLiteral("Favicons/example_com.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a png");
    broken.close();
    f.answers[lookupTarget] = {200, pngOf({64, 64}, Qt::yellow)};

    EXPECT_FALSE(isGlobe(f.answer(QStringLiteral("example.com"))));
    EXPECT_EQ(f.targets(), QList{lookupTarget});
    EXPECT_EQ(QImage(broken.fileName()).size(), QSize(32, 32));
}

TEST(FaviconServiceTest, ASecondRequestDuringAFetchGetsTheGlobeAndStartsNoFetch)
{
    FaviconFixture f;
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    f.answers[lookupTarget] = {.status = 200, .pacedBody = body};

    QCoro::Task<QImage> first = f.service->favicon(QStringLiteral("example.com"));
    ASSERT_TRUE(test::waitUntil([&] { return body->isConnected(); }));
    EXPECT_TRUE(f.service->isLoading(QStringLiteral("example.com")));
    EXPECT_TRUE(isGlobe(f.answer(QStringLiteral("https://example.com"))));

    body->send(pngOf({32, 32}, Qt::cyan));
    body->finish();
    EXPECT_EQ(test::awaitWithin(std::move(first)).pixelColor(1, 1), QColor(Qt::cyan));
    EXPECT_EQ(f.server.requests().size(), 1);
    EXPECT_FALSE(f.service->isLoading(QStringLiteral("example.com")));
}

TEST(FaviconServiceTest, TheLookupServiceGetsTheKeyAsAnEncodedQueryValue)
{
    FaviconFixture f;
    const QList<QUrl> candidates = f.service->candidateURLs(QStringLiteral("xn--bcher-kva.de"));
    ASSERT_EQ(candidates.size(), 4);
    EXPECT_EQ(candidates[0].toString(QUrl::FullyEncoded),
        QStringLiteral("https://icons.example.net/s2/favicons?domain=xn--bcher-kva.de&sz=64"));
    EXPECT_EQ(QUrlQuery(candidates[0]).queryItems().size(), 2);
    EXPECT_EQ(candidates[3].toString(QUrl::FullyEncoded),
        QStringLiteral("https://xn--bcher-kva.de/apple-touch-icon-precomposed.png"));
}

TEST(FaviconServiceTest, AFetchThatEndsAfterTheServiceIsGoneTouchesNothingOfIt)
{
    FaviconFixture f;
    auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    f.answers[lookupTarget] = {.status = 500, .pacedBody = body};

    QCoro::Task<QImage> first = f.service->favicon(QStringLiteral("example.com"));
    ASSERT_TRUE(test::waitUntil([&] { return body->isConnected(); }));
    f.service.reset();
    body->finish();

    EXPECT_TRUE(isGlobe(test::awaitWithin(std::move(first))));
    EXPECT_EQ(f.server.requests().size(), 1);
}
