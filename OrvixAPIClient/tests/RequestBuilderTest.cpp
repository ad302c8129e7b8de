/*
 * Drives RequestBuilder against a local fake server and checks both what reaches the server and
 * what comes back to the caller. A test sets up routes or a handler, creates a builder with
 * builderFor, runs it with sendThrough or failureOf, and then looks at the recorded requests or
 * the ErrorResponse. The client behind FakeBackend is shared state: its base path, custom headers,
 * credential and status range affect builders made from it, so the order of setup calls matters.
 * Codes seen here are the HTTP status for answers, -1 for transport failures and cancellation, -2
 * for answers that are not HTTP, 415 for requests that could not be built and 400 for downloads
 * that could not be saved.
 */
#include "RequestBuilder.h"
#include "ErrorResponse.h"
#include "FakeBackend.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse.h"
#include "ScopedEnvironment.h"
#include "TransportError.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using namespace orvix;
using test::FakeBackend;
using TokenRecord = GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse;

namespace {

// Joins the path to the base path the client has at this moment. A later setBasePath does not move
// the URL of a builder already made, which the custom header test relies on.
template <class T>
RequestBuilder<T> builderFor(FakeBackend& backend, HTTPMethod method, const QString& path,
    QHash<QString, QString> headers = {}, std::optional<Parameters> parameters = std::nullopt)
{
    return RequestBuilder<T>(
        backend.client, method, backend.client.basePath() + path, std::move(parameters), std::move(headers), false);
}

// Blocks until the call has finished, so a temporary builder passed in stays alive for the whole
// request. An ErrorResponse comes out as an exception.
template <class T>
Response<T> sendThrough(const RequestBuilder<T>& builder)
{
    return test::awaitWithin(builder.execute());
}

// Turns the expected exception into a return value. Only ErrorResponse is caught; another
// exception type escapes and fails the test.
template <class T>
ErrorResponse failureOf(const RequestBuilder<T>& builder)
{
    try {
        sendThrough(builder);
    } catch (const ErrorResponse& error) {
        return error;
    }
    ADD_FAILURE() << "the call succeeded";
    // ADD_FAILURE does not leave the function, so a placeholder is returned. Its code 0 matches
    // none of the codes the tests expect.
    return ErrorResponse(0, std::nullopt, std::nullopt, {});
}

// Gives nullopt when the error has a different cause, so a comparison with a kind fails cleanly
// instead of reading through an empty result.
template <class T>
std::optional<DecodableRequestBuilderError::Kind> builderErrorKind(const ErrorResponse& error)
{
    const auto underlying = error.underlying<DecodableRequestBuilderError>();
    return underlying ? std::optional(underlying->kind) : std::nullopt;
}

} // namespace

TEST(RequestBuilderTest, HeadersMergeCustomOperationAndAddedValues)
{
    FakeBackend backend;
    backend.route("GET", "/h", {200, "{}"});
    // These are in place before the builder exists, so it takes them over at construction, and
    // they win over operation headers of the same name: Authorization ends up as the custom value.
    backend.client.setCustomHeaders({{QStringLiteral("Authorization"), QStringLiteral("Bearer custom")},
        {QStringLiteral("X-Changed"), QStringLiteral("at construction")},
        {QStringLiteral("X-Removed"), QStringLiteral("kept")}});
    auto builder = builderFor<Empty>(backend, HTTPMethod::get, QStringLiteral("/h"),
        {{QStringLiteral("Authorization"), QStringLiteral("Bearer operation")},
            {QStringLiteral("X-Operation"), QStringLiteral("op")},
            {QStringLiteral("X-Overridden"), QStringLiteral("op")}});
    builder.addHeader(QStringLiteral("X-Overridden"), QStringLiteral("added"));
    builder.addHeader(QStringLiteral("X-Operation"), QString()); // an empty value changes nothing
    // Changes after construction reach the request only for names the builder does not have yet.
    // X-Changed keeps its old value and X-Removed is still sent, while X-New is added when the
    // request goes out.
    backend.client.setCustomHeader(QStringLiteral("X-Changed"), QStringLiteral("later"));
    backend.client.removeCustomHeader(QStringLiteral("X-Removed"));
    backend.client.setCustomHeader(QStringLiteral("X-New"), QStringLiteral("new"));
    sendThrough(builder);

    // The keys are in lower case because the fake server records header names that way.
    const QHash<QByteArray, QByteArray> expected{
        {"authorization", "Bearer custom"},
        {"x-operation", "op"},
        {"x-overridden", "added"},
        {"x-changed", "at construction"},
        {"x-removed", "kept"},
        {"x-new", "new"},
    };
    const auto& sent = backend.lastRequest().headers;
    // Only the listed headers are compared; others the network layer adds do not matter.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(sent.value(it.key()), it.value()) << it.key().toStdString();
}

// Custom headers may identify the user, so they must go only to a URL with the scheme, host and
// port of the base path, and over plain http only on loopback.
TEST(RequestBuilderTest, CustomHeadersGoOnlyToTheConfiguredBackend)
{
    FakeBackend backend;
    backend.client.setCustomHeaders({{QStringLiteral("X-User-ID"), QStringLiteral("U")}});
    const QString port = QString::number(backend.server.url().port());
    const struct {
        QString basePath;
        QString url;
        bool headers;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:") + port, QStringLiteral("http://127.0.0.1:") + port + "/x", true},
        {QStringLiteral("http://localhost:") + port, QStringLiteral("http://localhost:") + port + "/x", true},
        {QStringLiteral("https://api.example.com"), QStringLiteral("https://api.example.com:443/x"), true},
        {QStringLiteral("https://api.example.com"), QStringLiteral("https://other.example.com/x"), false},
        {QStringLiteral("https://api.example.com"), QStringLiteral("https://api.example.com:8443/x"), false},
        {QStringLiteral("https://api.example.com"), QStringLiteral("http://api.example.com/x"), false},
        {QStringLiteral("http://api.example.com"), QStringLiteral("http://api.example.com/x"), false},
        {QString(), QStringLiteral("http://127.0.0.1:") + port + "/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.basePath + " " + c.url).toStdString());
        backend.client.setBasePath(c.basePath);
        const RequestBuilder<Empty> builder(backend.client, HTTPMethod::get, c.url, std::nullopt, {}, false);
        // Checked both in the headers the builder merged at construction and in the client's own
        // answer for the URL, so the two cannot drift apart.
        EXPECT_EQ(builder.headers().contains(QStringLiteral("X-User-ID")), c.headers);
        EXPECT_EQ(backend.client.backendHeaders(QUrl(c.url)).contains(QStringLiteral("X-User-ID")), c.headers);
    }

    // A socket of the backend: wss://, or ws:// on loopback.
    backend.client.setBasePath(QStringLiteral("https://api.example.com"));
    // For this comparison wss counts as https and ws as http, so ws to a host that is not loopback
    // is refused just as http is.
    EXPECT_FALSE(backend.client.backendHeaders(QUrl(QStringLiteral("wss://api.example.com/ws"))).isEmpty());
    EXPECT_TRUE(backend.client.backendHeaders(QUrl(QStringLiteral("ws://api.example.com/ws"))).isEmpty());
    EXPECT_TRUE(backend.client.backendHeaders(QUrl(QStringLiteral("wss://evil.example.com/ws"))).isEmpty());
    backend.client.setBasePath(QStringLiteral("http://127.0.0.1:") + port);
    EXPECT_FALSE(backend.client.backendHeaders(QUrl(QStringLiteral("ws://127.0.0.1:") + port + "/ws")).isEmpty());

    // Headers merged for the backend are not sent once the backend has moved elsewhere.
    backend.route("GET", "/x", {200});
    // The builder is made while the base path still points at the fake server, so it has already
    // merged X-User-ID. The base path then changes, but the request still goes to the old address;
    // the header has to be dropped at sending time.
    auto builder = builderFor<Empty>(backend, HTTPMethod::get, QStringLiteral("/x"));
    backend.client.setBasePath(QStringLiteral("https://api.example.com"));
    sendThrough(builder);
    EXPECT_FALSE(backend.lastRequest().headers.contains("x-user-id"));
}

TEST(RequestBuilderTest, NothingIsSentWithoutABackendOrAValidAddress)
{
    FakeBackend backend;
    const QString base = backend.client.basePath();
    // The URL itself is complete and reachable; the missing base path alone stops the request.
    backend.client.setBasePath(QString());
    EXPECT_EQ(
        failureOf(RequestBuilder<Empty>(backend.client, HTTPMethod::get, base + "/x", std::nullopt, {}, false)).code,
        415);
    backend.client.setBasePath(base);
    // An empty URL, one with an unclosed bracket in the host, and one without scheme and host. All
    // three end as requestMissingURL before a connection is made.
    for (const QString& url : {QString(), QStringLiteral("http://[broken/x"), QStringLiteral("/relative")}) {
        const ErrorResponse error
            = failureOf(RequestBuilder<Empty>(backend.client, HTTPMethod::get, url, std::nullopt, {}, false));
        EXPECT_EQ(error.code, 415);
        EXPECT_EQ(error.underlying<DownloadException>()->kind, DownloadException::Kind::requestMissingURL);
    }
    // A file that is missing, or that opens but fails to read (the kernel answers every read of this one with an
    // I/O error), is never sent short, in a form or as the whole body.
    for (const QString& path : {QStringLiteral("/nonexistent/a.wav"), QStringLiteral("/proc/self/mem")}) {
        // Two paths times two content types gives four cases. The field name follows the type,
        // since the octet-stream encoding reads its content from "body".
        for (const QString& contentType :
            {QStringLiteral("multipart/form-data"), QStringLiteral("application/octet-stream")}) {
            const ErrorResponse unreadable = failureOf(builderFor<Empty>(backend, HTTPMethod::post,
                QStringLiteral("/x"), {{QStringLiteral("Content-Type"), contentType}},
                Parameters{{contentType.startsWith(u"multipart") ? QStringLiteral("audio") : QStringLiteral("body"),
                    ParameterValue(ParameterScalar(QUrl::fromLocalFile(path)))}}));
            EXPECT_EQ(unreadable.code, 415) << path.toStdString() << " " << contentType.toStdString();
            EXPECT_TRUE(unreadable.underlying<FileReadError>())
                << path.toStdString() << " " << contentType.toStdString();
        }
    }
    // Covers all the cases above at once: none of them may have reached the server.
    EXPECT_TRUE(backend.server.requests().isEmpty());
}

TEST(RequestBuilderTest, EncodingFollowsMethodAndContentType)
{
    // Method names are exact: "post" is no method.
    EXPECT_EQ(httpMethod(u"POST"), HTTPMethod::post);
    EXPECT_EQ(httpMethod(u"DELETE"), HTTPMethod::delete_);
    EXPECT_FALSE(httpMethod(u"post"));
    EXPECT_EQ(rawValue(HTTPMethod::patch), "PATCH");

    FakeBackend backend;
    backend.route("GET", "/e", {200});
    backend.route("POST", "/e", {200});
    const Parameters fields{{QStringLiteral("k"), ParameterValue(ParameterScalar(QStringLiteral("v")))}};
    const Parameters json{{QStringLiteral("jsonData"), ParameterValue(ParameterScalar(QByteArray("{\"k\":1}")))}};

    // A GET puts its parameters into the query whatever its Content-Type says, so the multipart
    // header has no effect and the body stays empty.
    sendThrough(builderFor<Empty>(backend, HTTPMethod::get, QStringLiteral("/e"),
        {{QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data")}}, fields));
    EXPECT_EQ(backend.lastRequest().target, "/e?k=v");
    EXPECT_TRUE(backend.lastRequest().body.isEmpty());

    // The charset suffix must not keep the type from being recognised as JSON, and it has to
    // arrive at the server unchanged.
    sendThrough(builderFor<Empty>(backend, HTTPMethod::post, QStringLiteral("/e"),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8")}}, json));
    EXPECT_EQ(backend.lastRequest().body, "{\"k\":1}");
    EXPECT_EQ(backend.lastRequest().headers.value("content-type"), "application/json; charset=utf-8");

    // No Content-Type: JSON, which names itself only when it writes a body.
    sendThrough(builderFor<Empty>(backend, HTTPMethod::post, QStringLiteral("/e"), {}, json));
    EXPECT_EQ(backend.lastRequest().headers.value("content-type"), "application/json");
    // Without parameters there is no body, hence no Content-Type is added.
    sendThrough(builderFor<Empty>(backend, HTTPMethod::post, QStringLiteral("/e")));
    EXPECT_FALSE(backend.lastRequest().headers.contains("content-type"));

    sendThrough(builderFor<Empty>(backend, HTTPMethod::post, QStringLiteral("/e"),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}}, fields));
    EXPECT_EQ(backend.lastRequest().body, "k=v");
    sendThrough(builderFor<Empty>(backend, HTTPMethod::post, QStringLiteral("/e"),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")}},
        Parameters{{QStringLiteral("body"), ParameterValue(ParameterScalar(QByteArray("raw")))}}));
    EXPECT_EQ(backend.lastRequest().body, "raw");
    EXPECT_EQ(backend.lastRequest().headers.value("content-type"), "application/octet-stream");
}

TEST(RequestBuilderTest, StatusOutsideTheSuccessRangeFailsWithItsBody)
{
    FakeBackend backend;
    // The values sit on both edges of the default range: 299 still succeeds and 300 already fails.
    // Setting the route again in each round replaces the previous answer.
    for (const int status : {200, 299, 300, 404}) {
        SCOPED_TRACE(status);
        backend.route("GET", "/s", {status, R"({"code":1,"message":"m"})"});
        auto builder = builderFor<QJsonObject>(backend, HTTPMethod::get, QStringLiteral("/s"));
        if (status >= 200 && status < 300) {
            const Response<QJsonObject> response = sendThrough(builder);
            EXPECT_EQ(response.statusCode, status);
            EXPECT_EQ(response.body.value(QStringLiteral("code")).toInt(), 1);
            continue;
        }
        const ErrorResponse error = failureOf(builder);
        EXPECT_EQ(error.code, status);
        // The body of a failed answer is kept in the error, so a caller can still read the
        // server's message.
        EXPECT_EQ(error.body, QByteArray(R"({"code":1,"message":"m"})"));
        EXPECT_EQ(builderErrorKind<QJsonObject>(error), DecodableRequestBuilderError::Kind::unsuccessfulHTTPStatusCode);
    }
    // Below the range fails as well (a 1xx status is never a final answer on the wire).
    backend.route("GET", "/s", {200, "{}"});
    // With the lower bound raised to 201, a 200 that would otherwise succeed becomes an error with
    // code 200.
    backend.client.setSuccessfulStatusCodeRange({201, 300});
    EXPECT_EQ(failureOf(builderFor<QJsonObject>(backend, HTTPMethod::get, QStringLiteral("/s"))).code, 200);
}

// The same answer can be a success or a failure depending on the result type, so each type is
// tried with the body that sets it apart.
TEST(RequestBuilderTest, BodiesAreReadByTheResultType)
{
    FakeBackend backend;
    backend.route("GET", "/empty", {204});
    backend.route("GET", "/partial", {200, R"({"expires_in":"soon"})"});
    backend.route("GET", "/latin", {200, QByteArray("caf\xe9")});
    backend.route("GET", "/token", {200, R"({"access_token":"t","expires_in":60})", {{"X-Trace", "abc"}}});

    // An empty body fails for a record, gives nullopt for an optional record and is simply
    // accepted for Empty.
    const ErrorResponse empty = failureOf(builderFor<TokenRecord>(backend, HTTPMethod::get, QStringLiteral("/empty")));
    EXPECT_EQ(empty.code, 204);
    EXPECT_FALSE(empty.body);
    EXPECT_EQ(builderErrorKind<TokenRecord>(empty), DecodableRequestBuilderError::Kind::emptyDataResponse);
    EXPECT_FALSE(
        sendThrough(builderFor<std::optional<TokenRecord>>(backend, HTTPMethod::get, QStringLiteral("/empty"))).body);
    EXPECT_EQ(sendThrough(builderFor<Empty>(backend, HTTPMethod::get, QStringLiteral("/empty"))).statusCode, 204);

    const ErrorResponse undecodable
        = failureOf(builderFor<TokenRecord>(backend, HTTPMethod::get, QStringLiteral("/partial")));
    // The code is the real status, 200, even though the call fails: the answer arrived but "soon"
    // is not a number. The raw body stays available next to the DecodingError.
    EXPECT_EQ(undecodable.code, 200);
    EXPECT_EQ(undecodable.body, QByteArray(R"({"expires_in":"soon"})"));
    EXPECT_TRUE(undecodable.underlying<DecodingError>());

    // The lone byte E9 is not valid UTF-8. As text the result is an empty string, not an error,
    // while QByteArray gets the bytes untouched.
    EXPECT_EQ(sendThrough(builderFor<QString>(backend, HTTPMethod::get, QStringLiteral("/latin"))).body, QString());
    EXPECT_EQ(sendThrough(builderFor<QByteArray>(backend, HTTPMethod::get, QStringLiteral("/latin"))).body,
        QByteArray("caf\xe9"));

    const Response<TokenRecord> token
        = sendThrough(builderFor<TokenRecord>(backend, HTTPMethod::get, QStringLiteral("/token")));
    EXPECT_EQ(token.body.accessToken, QStringLiteral("t"));
    EXPECT_EQ(token.body.expiresIn, 60);
    // The response carries the headers and the raw body beside the decoded record.
    EXPECT_EQ(token.header.value(QStringLiteral("X-Trace")), QStringLiteral("abc"));
    EXPECT_EQ(token.bodyData, QByteArray(R"({"access_token":"t","expires_in":60})"));
}

TEST(RequestBuilderTest, AnswersThatAreNotCompleteOrNotHttp)
{
    FakeBackend backend;
    // The server breaks the connection off during this answer. The part that did arrive must not
    // be handed out as a complete body, so the call fails with a TransportError.
    backend.route("GET", "/drop", {200, QByteArray(4000, 'x'), {}, {}, false, true});
    backend.route("GET", "/garbage", {200, {}, {}, "this is not http\r\n\r\n"});

    const ErrorResponse dropped = failureOf(builderFor<QByteArray>(backend, HTTPMethod::get, QStringLiteral("/drop")));
    EXPECT_EQ(dropped.code, -1);
    EXPECT_TRUE(dropped.underlying<TransportError>());
    const ErrorResponse garbage
        = failureOf(builderFor<QByteArray>(backend, HTTPMethod::get, QStringLiteral("/garbage")));
    // The code -2 sets an answer that is not HTTP apart from a failed connection, which gives -1.
    EXPECT_EQ(garbage.code, -2);
    EXPECT_EQ(builderErrorKind<QByteArray>(garbage), DecodableRequestBuilderError::Kind::nilHTTPResponse);
}

TEST(RequestBuilderTest, CancellingBeforeSendingOrWhileStalled)
{
    FakeBackend backend;
    backend.route("GET", "/stall", {200, {}, {}, {}, true});

    CancellationToken early;
    early.cancel();
    auto before = builderFor<Empty>(backend, HTTPMethod::get, QStringLiteral("/stall"));
    // A token cancelled beforehand throws CancellationError itself. Once the request is under way,
    // cancellation arrives wrapped in an ErrorResponse, as checked further down.
    EXPECT_THROW(test::awaitWithin(before.execute(early)), CancellationError);
    EXPECT_TRUE(backend.server.requests().isEmpty());
    before.requestTask()->cancel(); // nothing runs: nothing happens
    before.requestTask()->cancel();

    CancellationToken caller;
    auto stalled = builderFor<Empty>(backend, HTTPMethod::get, QStringLiteral("/stall"));
    // The task starts without being awaited, which lets the test watch the server for the request
    // first. Waiting for its arrival makes sure the cancel hits a running request and not one
    // still to be sent.
    QCoro::Task<Response<Empty>> running = stalled.execute(caller);
    ASSERT_TRUE(test::waitUntil([&] { return backend.server.requests().size() == 1; }));
    caller.cancel();
    try {
        test::awaitWithin(std::move(running));
        ADD_FAILURE() << "a cancelled request succeeded";
    } catch (const ErrorResponse& error) {
        EXPECT_EQ(error.code, -1);
        EXPECT_TRUE(error.underlying<CancellationError>());
    }

    // The handle the completion form gives ends the request the same way.
    std::optional<RequestBuilder<Empty>::Result> result;
    auto handled = builderFor<Empty>(backend, HTTPMethod::get, QStringLiteral("/stall"));
    const std::shared_ptr<RequestTask> task = handled.execute([&](RequestBuilder<Empty>::Result r) { result = r; });
    // The server keeps counting over the whole test: the stalled request was the first, this is
    // the second, and the one cancelled early never arrived.
    ASSERT_TRUE(test::waitUntil([&] { return backend.server.requests().size() == 2; }));
    task->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    // Index 1 is the ErrorResponse alternative. The fatal check comes first because std::get would
    // throw on the other one.
    ASSERT_EQ(result->index(), 1u);
    EXPECT_EQ(std::get<ErrorResponse>(*result).code, -1);
}

TEST(RequestBuilderTest, StallingLongerThanTheInactivityLimitEndsTheCall)
{
    // The route never answers, so the 200 ms limit runs out long before the 30 s one. The caller
    // sees the same code, -1, as for other transport failures.
    FakeBackend backend({std::chrono::seconds(30), std::chrono::milliseconds(200)});
    backend.route("GET", "/stall", {200, {}, {}, {}, true});
    const ErrorResponse error = failureOf(builderFor<Empty>(backend, HTTPMethod::get, QStringLiteral("/stall")));
    EXPECT_EQ(error.code, -1);
}

TEST(RequestBuilderTest, TheCompletionRunsOnceOnTheMainThreadAfterExecuteReturns)
{
    FakeBackend backend;
    backend.route("GET", "/ok", {200, "{}"});
    // The empty URL covers the path where the request cannot be built. It fails at once, yet its
    // completion still has to be delivered later, like that of a real request.
    for (const QString& url : {backend.client.basePath() + "/ok", QString()}) {
        int calls = 0;
        bool onMainThread = false;
        const RequestBuilder<QJsonObject> builder(backend.client, HTTPMethod::get, url, std::nullopt, {}, false);
        builder.execute([&](RequestBuilder<QJsonObject>::Result) {
            ++calls;
            onMainThread = QThread::currentThread() == qApp->thread();
        });
        EXPECT_EQ(calls, 0); // never inside execute, even for a request that is not built
        // The callback writes to locals of this loop by reference, so each round has to wait for
        // it before they go out of scope.
        ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }));
        // Runs whatever is still queued, so that a second completion would show up in the count.
        test::handlePostedEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMainThread);
    }
}

TEST(RequestBuilderTest, ACredentialAnswersOneChallenge)
{
    // Answers 200 only for the expected Basic credentials. Otherwise it sends 401 with
    // WWW-Authenticate, the header that makes the answer a challenge a client can respond to.
    const auto challenging = [](const test::LoopbackHttpServer::Request& request) {
        if (request.headers.value("authorization") == "Basic " + QByteArray("user:secret").toBase64())
            return test::LoopbackHttpServer::Response{200, "in"};
        return test::LoopbackHttpServer::Response{401, {}, {{"WWW-Authenticate", "Basic realm=\"r\""}}};
    };
    FakeBackend backend;
    backend.server.setHandler(challenging);
    auto anonymous = builderFor<QString>(backend, HTTPMethod::get, QStringLiteral("/c"));
    EXPECT_EQ(failureOf(anonymous).code, 401);

    backend.client.setCredential(URLCredential{QStringLiteral("user"), QStringLiteral("secret")});
    auto signedIn = builderFor<QString>(backend, HTTPMethod::get, QStringLiteral("/c"));
    // The client holds the credential, and this call makes the builder use it.
    signedIn.addCredential();
    EXPECT_EQ(sendThrough(signedIn).body, QStringLiteral("in"));

    // A fresh session, which has no accepted credential to offer on its own.
    FakeBackend other;
    other.server.setHandler(challenging);
    // With a wrong password the server repeats its challenge. The call must then end with 401;
    // offering the same credential again would go on without end.
    other.client.setCredential(URLCredential{QStringLiteral("user"), QStringLiteral("wrong")});
    auto refused = builderFor<QString>(other, HTTPMethod::get, QStringLiteral("/c"));
    refused.addCredential();
    EXPECT_EQ(failureOf(refused).code, 401); // offered once, never again
}

TEST(RequestBuilderTest, DownloadsLandInTheCacheFolderUnderTheirName)
{
    test::TempDir cache;
    // Given back as it was when the test ends: unset, the later tests' caches would be the real home's.
    test::ScopedEnvironment environment;
    // Has to be set before the cache location is read below, since Qt derives that location from
    // this variable on Linux.
    environment.set("XDG_CACHE_HOME", cache.path().toUtf8());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Stops the test before anything is written if the location is not inside the temporary
    // directory.
    ASSERT_TRUE(folder.startsWith(cache.path()));

    FakeBackend backend;
    const struct {
        QByteArray path;
        QByteArray disposition;
        QString expected; // relative to the cache folder; empty for a fresh "tmp." name
    } cases[] = {
        {"/files/report", "attachment; filename=\"a b.txt\"", QStringLiteral("files/report/a b.txt")},
        {"/files/report", "attachment; filename=../../escape.txt", QStringLiteral("files/report/escape.txt")},
        {"/files/report", "attachment; filename=..", QString()},
        {"/files/report", {}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disposition.toStdString());
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!c.disposition.isEmpty())
            headers.append({"Content-Disposition", c.disposition});
        backend.route("GET", c.path, {200, "content", headers});
        const Response<QUrl> response
            = sendThrough(builderFor<QUrl>(backend, HTTPMethod::get, QString::fromLatin1(c.path)));
        const QString saved = response.body.toLocalFile();
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(saved.startsWith(folder + "/files/report/tmp.OrvixAPIClient.")) << saved.toStdString();
            // The fresh name differs on each run, so only its fixed start and the 36 characters
            // after it are checked.
            EXPECT_EQ(saved.size(), (folder + "/files/report/tmp.OrvixAPIClient.").size() + 36);
        } else {
            EXPECT_EQ(saved, folder + u'/' + c.expected);
        }
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "content");
    }

    // A download without a body is refused; so is a path that climbs out of the cache folder.
    backend.route("GET", "/nothing", {200});
    // The status is 200, but without content there is nothing to save, so the error has code 400
    // and the cause responseDataMissing.
    const ErrorResponse noBody = failureOf(builderFor<QUrl>(backend, HTTPMethod::get, QStringLiteral("/nothing")));
    EXPECT_EQ(noBody.code, 400);
    EXPECT_FALSE(noBody.body);
    EXPECT_EQ(noBody.underlying<DownloadException>()->kind, DownloadException::Kind::responseDataMissing);
    // Replies to whatever path arrives, so the result does not depend on how the encoded dots are
    // written in the request.
    backend.server.setHandler([](const auto&) { return test::LoopbackHttpServer::Response{200, "content"}; });
    const ErrorResponse escaping
        = failureOf(builderFor<QUrl>(backend, HTTPMethod::get, QStringLiteral("/files/%2E%2E/%2E%2E/%2E%2E/out")));
    EXPECT_EQ(escaping.code, 400) << backend.lastRequest().target.toStdString();
    EXPECT_EQ(escaping.underlying<DownloadException>()->kind, DownloadException::Kind::requestMissingPath);
}
