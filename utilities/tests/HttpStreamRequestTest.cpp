#include "HttpStreamRequest.h"
#include "LineReader.h"
#include "TransportError.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

class HttpStreamFixture : public ::testing::Test {
protected:
    // Long enough never to end a loopback exchange; the time-out tests set their own.
    HttpRequestOptions options{.timeout = 20s};

    QUrl address(const QString& pathAndQuery) const { return QUrl(server.url().toString() + pathAndQuery); }
    HttpStreamingResponse open(const QString& pathAndQuery, QByteArray method = "GET", QByteArray body = {})
    {
        return test::awaitWithin(
            openHttpStream(session, QNetworkRequest(address(pathAndQuery)), method, body, options));
    }
    std::exception_ptr openingFailure(QNetworkRequest request)
    {
        try {
            test::awaitWithin(openHttpStream(session, std::move(request), "GET", {}, options));
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }
    static std::exception_ptr bodyFailure(HttpStreamingResponse& response)
    {
        try {
            test::awaitWithin(readAll(response.body));
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }
    void servePaced(int status = 200)
    {
        server.setHandler([this, status](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response{
                .status = status, .headers = {{"Content-Type", "text/event-stream"}}, .pacedBody = paced};
        });
    }

    std::shared_ptr<LoopbackHttpServer::PacedBody> paced = std::make_shared<LoopbackHttpServer::PacedBody>();
    QNetworkAccessManager session;
    LoopbackHttpServer server;
};

template <class E>
bool streamFailedWith(const std::exception_ptr& error, E* caught = nullptr)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        if (caught)
            *caught = e;
        return true;
    } catch (...) {
    }
    return false;
}

TEST_F(HttpStreamFixture, TheHeadArrivesBeforeTheBodyAndEachPieceAsTheServerSendsIt)
{
    servePaced();
    QNetworkRequest request(address(QStringLiteral("/v1/audio/transcriptions?stream=true")));
    request.setRawHeader("Authorization", "Bearer secret");
    HttpStreamingResponse response
        = test::awaitWithin(openHttpStream(session, request, "POST", QByteArray("form bytes"), options));

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.header("content-type"), "text/event-stream");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].target, "/v1/audio/transcriptions?stream=true");
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer secret");
    EXPECT_EQ(server.requests()[0].body, "form bytes");

    paced->send("data: one\n");
    EXPECT_EQ(test::awaitWithin(response.body.next()), QByteArray("data: one\n"));
    paced->send("data: two\n");
    paced->send("data: [DONE]\n");
    paced->finish();
    EXPECT_EQ(test::awaitWithin(readAll(response.body)), "data: two\ndata: [DONE]\n");
    EXPECT_EQ(test::awaitWithin(response.body.next()), std::nullopt);
}

TEST_F(HttpStreamFixture, AnErrorStatusIsAnAnswerWhoseBodyReadsWhole)
{
    for (int status : {400, 401, 429, 500, 503}) {
        server.setHandler([status](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response{.status = status, .body = R"({"error":{"message":"no"}})"};
        });
        HttpStreamingResponse response = open(QStringLiteral("/"));
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(test::awaitWithin(readAll(response.body)), R"({"error":{"message":"no"}})");
    }
}

TEST_F(HttpStreamFixture, AConnectionDroppedMidBodyEndsTheBodyWithATransportErrorAfterWhatCame)
{
    servePaced();
    HttpStreamingResponse response = open(QStringLiteral("/"));
    paced->send("data: kept\n");
    EXPECT_EQ(test::awaitWithin(response.body.next()), QByteArray("data: kept\n"));
    paced->drop();
    EXPECT_TRUE(streamFailedWith<TransportError>(bodyFailure(response)));

    // A body shorter than its announced length.
    server.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{.body = QByteArray(4096, 'x'), .dropMidBody = true};
    });
    HttpStreamingResponse cut = open(QStringLiteral("/"));
    EXPECT_TRUE(streamFailedWith<TransportError>(bodyFailure(cut)));
}

TEST_F(HttpStreamFixture, SilenceBetweenChunksLongerThanTheTimeOutEndsTheBody)
{
    servePaced();
    // The head must come within the time-out too; a loaded machine may need a longer one for that.
    std::optional<HttpStreamingResponse> response;
    for (options.timeout = 500ms; !response; options.timeout *= 2) {
        try {
            response.emplace(open(QStringLiteral("/")));
        } catch (const TransportError& error) {
            ASSERT_EQ(error.code, QNetworkReply::TimeoutError);
            paced = std::make_shared<LoopbackHttpServer::PacedBody>();
            servePaced();
        }
    }
    paced->send("data: one\n");
    EXPECT_EQ(test::awaitWithin(response->body.next()), QByteArray("data: one\n"));
    TransportError timedOut(QNetworkReply::NoError, {});
    ASSERT_TRUE(streamFailedWith(bodyFailure(*response), &timedOut));
    EXPECT_EQ(timedOut.code, QNetworkReply::TimeoutError);
    EXPECT_TRUE(test::waitUntil([&] { return !paced->isConnected(); }));
}

TEST_F(HttpStreamFixture, CancellingOrDroppingTheBodyAbortsTheRequest)
{
    CancellationToken token;
    options.cancellation = token;
    servePaced();
    HttpStreamingResponse cancelled = open(QStringLiteral("/"));
    token.cancel();
    EXPECT_TRUE(streamFailedWith<CancellationError>(bodyFailure(cancelled)));
    EXPECT_TRUE(test::waitUntil([&] { return !paced->isConnected(); }));
    // A cancelled token sends nothing more.
    EXPECT_TRUE(streamFailedWith<CancellationError>(openingFailure(QNetworkRequest(address(QStringLiteral("/"))))));
    test::handlePostedEvents();
    EXPECT_EQ(server.requests().size(), 1);

    options.cancellation = CancellationToken::none();
    paced = std::make_shared<LoopbackHttpServer::PacedBody>();
    servePaced();
    {
        // Reading it as lines and dropping those drops the body too.
        AsyncStream<QByteArray> lines = readLines(std::move(open(QStringLiteral("/")).body));
        ASSERT_TRUE(test::waitUntil([&] { return paced->isConnected(); }));
    }
    EXPECT_TRUE(test::waitUntil([&] { return !paced->isConnected(); }));

    // A session that goes away takes its open requests with it.
    paced = std::make_shared<LoopbackHttpServer::PacedBody>();
    servePaced();
    auto shortLived = std::make_unique<QNetworkAccessManager>();
    HttpStreamingResponse orphaned = test::awaitWithin(
        openHttpStream(*shortLived, QNetworkRequest(address(QStringLiteral("/"))), "GET", {}, options));
    shortLived.reset();
    EXPECT_TRUE(streamFailedWith<TransportError>(bodyFailure(orphaned)));
}

TEST_F(HttpStreamFixture, WithoutAHeadItFailsAsTheWholeRequestDoes)
{
    server.setHandler(
        [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{.raw = "garbage\r\n\r\n"}; });
    EXPECT_TRUE(streamFailedWith<NotHttpResponseError>(openingFailure(QNetworkRequest(address(QStringLiteral("/"))))));

    QUrl closed;
    {
        LoopbackHttpServer gone;
        closed = gone.url();
    }
    closed.setQuery(QStringLiteral("key=hidden"));
    TransportError refused(QNetworkReply::NoError, {});
    ASSERT_TRUE(streamFailedWith(openingFailure(QNetworkRequest(closed)), &refused));
    EXPECT_EQ(refused.code, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(refused.description.contains(QStringLiteral("hidden")));

    server.setHandler([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{.hang = true}; });
    options.timeout = 100ms; // the server never answers, so only the time-out can end this
    TransportError timedOut(QNetworkReply::NoError, {});
    ASSERT_TRUE(streamFailedWith(openingFailure(QNetworkRequest(address(QStringLiteral("/?key=hidden")))), &timedOut));
    EXPECT_EQ(timedOut.code, QNetworkReply::TimeoutError);
    EXPECT_FALSE(timedOut.description.contains(QStringLiteral("hidden")));
}

TEST_F(HttpStreamFixture, ARequestCarryingAKeyFollowsRedirectsOnlyWithinItsOrigin)
{
    LoopbackHttpServer elsewhere;
    server.setHandler([&](const LoopbackHttpServer::Request& request) {
        if (request.target == "/moved")
            return LoopbackHttpServer::Response{.status = 200, .body = "same origin"};
        const QByteArray to
            = request.target == "/here" ? server.url().toEncoded() + "/moved" : elsewhere.url().toEncoded() + "/steal";
        return LoopbackHttpServer::Response{.status = 302, .body = "redirect page", .headers = {{"Location", to}}};
    });
    options.carriesCredential = true;
    HttpStreamingResponse followed = open(QStringLiteral("/here"));
    EXPECT_EQ(followed.statusCode, 200);
    EXPECT_EQ(test::awaitWithin(readAll(followed.body)), "same origin");

    QNetworkRequest away(address(QStringLiteral("/away")));
    away.setRawHeader("Authorization", "Bearer secret");
    EXPECT_TRUE(streamFailedWith<TransportError>(openingFailure(away)));
    test::handlePostedEvents();
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

} // namespace
