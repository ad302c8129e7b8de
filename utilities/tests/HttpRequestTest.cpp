/*
 * Runs sendHttpRequest against a small HTTP server on the loopback address and checks what comes
 * back. An answer with any tested status is returned as a response, while time-outs, broken
 * connections, non-HTTP answers and cancellation arrive as exceptions of distinct types. failureOf
 * captures such an exception and thrownAs tests its type. Further checks keep query values out of
 * error texts and credentials within their origin.
 */
#include "HttpRequest.h"
#include "TransportError.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

class HttpRequestFixture : public ::testing::Test {
protected:
    // Long enough never to end a loopback exchange; the time-out test sets its own.
    HttpRequestOptions options{.timeout = 20s};

    // Sends a POST with the fixture's current options, so a test sets time-out, token or
    // credential flag before calling. Returns the exception the request ended with, or null if it
    // succeeded.
    std::exception_ptr failureOf(QNetworkRequest request, QByteArray body = {})
    {
        try {
            test::awaitWithin(sendHttpRequest(session, std::move(request), "POST", std::move(body), options));
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }
    QUrl address(const QString& pathAndQuery) const { return QUrl(server.url().toString() + pathAndQuery); }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
};

// Rethrows the error to learn its type. On a match it is copied into storage, which outlives the
// catch block, and the returned pointer refers to that copy; for another type the result is null
// and storage is untouched.
template <class E>
const E* thrownAs(const std::exception_ptr& error, E& storage)
{
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        storage = e;
        return &storage;
    } catch (...) {
        return nullptr;
    }
}

TEST_F(HttpRequestFixture, SendsMethodHeadersAndBodyAndHandsBackAnyStatusWithItsHeadersAndBody)
{
    int status = 404;
    // Captures status by reference, so the loop further down changes the server's answer by
    // assigning to the variable.
    server.setHandler([&status](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{.status = status, .body = "missing", .headers = {{"X-Trace", "abc"}}};
    });
    QNetworkRequest request(address(QStringLiteral("/v1/listen?model=nova-2")));
    request.setRawHeader("Authorization", "Token secret");
    const HttpResponse response
        = test::awaitWithin(sendHttpRequest(session, request, "PUT", QByteArray("audio bytes"), options));

    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.body, "missing");
    // The server sent X-Trace; finding it as x-trace shows that the lookup ignores case.
    EXPECT_EQ(response.header("x-trace"), "abc");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "PUT");
    EXPECT_EQ(server.requests()[0].target, "/v1/listen?model=nova-2");
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Token secret");
    EXPECT_EQ(server.requests()[0].body, "audio bytes");

    // Qt reports each of these statuses as an error of its own; all are answers.
    for (int other : {400, 401, 403, 405, 413, 500, 503}) {
        status = other;
        EXPECT_EQ(test::awaitWithin(sendHttpRequest(session, request, "POST", {}, options)).statusCode, other);
    }
}

TEST_F(HttpRequestFixture, ATimeOutOfTheWholeExchangeIsATransportErrorThatDoesNotQuoteTheAddress)
{
    server.setHandler([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{.hang = true}; });
    options.timeout = 100ms; // the server never answers, so only the client's own time-out can end this
    const std::exception_ptr error = failureOf(QNetworkRequest(address(QStringLiteral("/listen?key=hidden"))));

    // Starts out as NoError, so the code checked below can only come from the caught error.
    TransportError transport(QNetworkReply::NoError, {});
    ASSERT_TRUE(thrownAs(error, transport));
    EXPECT_EQ(transport.code, QNetworkReply::TimeoutError);
    EXPECT_FALSE(transport.description.contains(QStringLiteral("hidden")));
    EXPECT_FALSE(transport.failingURL.toString().contains(QStringLiteral("hidden")));
}

TEST_F(HttpRequestFixture, CancellingEndsAWaitingRequestAndACancelledTokenSendsNothing)
{
    server.setHandler([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{.hang = true}; });
    CancellationToken token;
    options.cancellation = token;
    std::exception_ptr error;
    bool done = false;
    // The lambda captures nothing: the request and options are copied into the coroutine's own
    // frame, where they last across suspension. session, error and done are passed by reference
    // and must outlive the task.
    auto run = [](QNetworkAccessManager& s, QNetworkRequest r, HttpRequestOptions o, std::exception_ptr& failure,
                   bool& finished) -> QCoro::Task<> {
        try {
            QCoro::Task<HttpResponse> sending = sendHttpRequest(s, r, "POST", QByteArray(), o);
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        // Set after success and failure alike, so the wait for done ends either way.
        finished = true;
    };
    QCoro::Task<> running = run(session, QNetworkRequest(address(QStringLiteral("/"))), options, error, done);
    // Waits until the server holds the request; cancelling sooner would test a request not yet
    // sent, which is the second case below.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    token.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    CancellationError cancelled;
    EXPECT_TRUE(thrownAs(error, cancelled));

    // options still carries a copy of the cancelled token, so this request must fail before it
    // reaches the server. Handling posted events next gives a request sent by mistake the chance
    // to be counted.
    EXPECT_TRUE(thrownAs(failureOf(QNetworkRequest(address(QStringLiteral("/again")))), cancelled));
    test::handlePostedEvents();
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HttpRequestFixture, AnswersWithoutAWholeHttpResponseAreToldApart)
{
    TransportError transport(QNetworkReply::NoError, {});
    NotHttpResponseError notHttp;

    server.setHandler(
        [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{.raw = "garbage\r\n\r\n"}; });
    EXPECT_TRUE(thrownAs(failureOf(QNetworkRequest(address(QStringLiteral("/")))), notHttp));

    // The connection drops partway through the body, so a status line alone is not enough: a
    // cut-off body must be an error and not a short response.
    server.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{.body = QByteArray(4096, 'x'), .dropMidBody = true};
    });
    EXPECT_TRUE(thrownAs(failureOf(QNetworkRequest(address(QStringLiteral("/")))), transport));

    QUrl closed = server.url();
    {
        // Lives just long enough to obtain a port. Once it is destroyed nobody listens there, and
        // connecting is refused at once instead of timing out.
        LoopbackHttpServer gone;
        closed = gone.url();
    }
    closed.setPath(QStringLiteral("/listen"));
    closed.setQuery(QStringLiteral("token=hidden"));
    ASSERT_TRUE(thrownAs(failureOf(QNetworkRequest(closed)), transport));
    EXPECT_EQ(transport.code, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(transport.description.contains(QStringLiteral("hidden")));
}

TEST_F(HttpRequestFixture, ARequestCarryingAKeyFollowsRedirectsOnlyWithinItsOrigin)
{
    // A second server has its own port, which makes it a different origin even on the same host.
    LoopbackHttpServer elsewhere;
    // /moved answers directly, /here redirects to /moved on the same server, and any other target
    // redirects to the second server.
    server.setHandler([&](const LoopbackHttpServer::Request& request) {
        if (request.target == "/moved")
            return LoopbackHttpServer::Response{.status = 200, .body = "same origin"};
        const QByteArray to
            = request.target == "/here" ? server.url().toEncoded() + "/moved" : elsewhere.url().toEncoded() + "/steal";
        return LoopbackHttpServer::Response{.status = 302, .headers = {{"Location", to}}};
    });
    options.carriesCredential = true;
    QNetworkRequest request(address(QStringLiteral("/here")));
    request.setRawHeader("Authorization", "Token secret");
    const HttpResponse followed = test::awaitWithin(sendHttpRequest(session, request, "GET", {}, options));
    EXPECT_EQ(followed.body, "same origin");

    // How this request ends is not checked, only that the second server never hears of it.
    request.setUrl(address(QStringLiteral("/away")));
    (void)failureOf(request);
    test::handlePostedEvents();
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

} // namespace
