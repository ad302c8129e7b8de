/*
 * Runs the Telegram feedback sender against a loopback HTTP server and checks the request it
 * posts, how it sorts answers into success and errors, and how it reads its settings from an
 * environment. The fixture turns a send into either a null pointer or a captured exception, which
 * the tests unpack by the type they expect. A test that needs a special answer sets it on the
 * server before sending. The configuration test at the end uses no server and works on a process
 * environment object alone.
 */
#include "logging/TelegramFeedbackService.h"
#include "TransportError.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

const QString token = QStringLiteral("1234567890:AAEhBOweik6ad9r_QXMENQjcrGbqCr4K-0q");
const QString channel = QStringLiteral("@orvix_feedback");

class TelegramFeedbackServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The filter rules are global to the process, so TearDown resets them; otherwise the
        // category would stay silent for tests that run later in the same binary.
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.TelegramFeedback=false"));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    // The client's own time-out, long enough never to end a loopback exchange, and shorter than the test's guard
    // so that a hang shows as the client's error.
    static constexpr std::chrono::milliseconds clientTimeout = 20s;
    TelegramFeedbackService service(std::chrono::milliseconds timeout = clientTimeout)
    {
        return TelegramFeedbackService(session, token, channel, server.url(), timeout);
    }
    void answer(LoopbackHttpServer::Response response)
    {
        // The response is captured by value because the parameter is gone by the time a request
        // arrives.
        server.setHandler([response](const LoopbackHttpServer::Request&) { return response; });
    }
    // The error a send ends with, or nullptr when it succeeded.
    std::exception_ptr send(const TelegramFeedbackService& s, const QString& message = QStringLiteral("Love it"))
    {
        try {
            // The service is often a temporary made in the caller's expression. Waiting here for
            // the end of the exchange, instead of returning a task, keeps that temporary alive
            // long enough.
            test::awaitWithin(s.sendFeedback(message));
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
};

// Rethrows the captured exception to recover its concrete type and returns a copy. A null pointer
// or another standard exception records a failure and then throws as well, since there is no E to
// return, so the rest of the calling test does not run.
template <class E>
E errorOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::logic_error("no error");
}

TEST_F(TelegramFeedbackServiceTest, PostsTheMessageToTheBotsSendMessageMethod)
{
    // The empty message is sent like any other, with a text member holding an empty string. No
    // answer is set here, so the test relies on the server's default one counting as success.
    for (const QString& message : {QStringLiteral("The \"paste\" step lost my text"), QString()}) {
        SCOPED_TRACE(message.toStdString());
        EXPECT_EQ(send(service(), message), nullptr);
        // The request list grows over the rounds, so the last entry is the one this round sent.
        const auto& request = server.requests().constLast();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(QString::fromUtf8(request.target), QStringLiteral("/bot") + token + QStringLiteral("/sendMessage"));
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(body, (QJsonObject{{QStringLiteral("chat_id"), channel}, {QStringLiteral("text"), message}}));
    }
}

TEST_F(TelegramFeedbackServiceTest, OnlyTwoHundredsCountAsSuccess)
{
    const struct {
        int status;
        bool succeeds;
    } cases[] = {{200, true}, {299, true}, {300, false}, {400, false}, {403, false}, {500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The body says "ok": false in every row, including those for 200 and 299 that must
        // succeed. This shows that the status code alone decides, not the JSON.
        answer({c.status, R"({"ok":false,"description":"Bad Request: chat not found"})"});
        const std::exception_ptr error = send(service());
        if (c.succeeds) {
            EXPECT_EQ(error, nullptr);
            continue;
        }
        const auto failure = errorOf<FeedbackServiceError>(error);
        EXPECT_EQ(failure.kind, FeedbackServiceError::serverError);
        EXPECT_EQ(failure.statusCode, c.status);
        EXPECT_EQ(failure.errorDescription(),
            QStringLiteral("The feedback service failed with status code %1.").arg(c.status));
    }
}

TEST_F(TelegramFeedbackServiceTest, MalformedAnswersAndTimeOutsFailWithoutRevealingTheToken)
{
    // Qt reports an answer it cannot parse as a connection closed without one.
    for (const char* raw : {"this is not HTTP at all\r\n\r\n", "HTTP/1.1 abc OK\r\n\r\n"}) {
        SCOPED_TRACE(raw);
        LoopbackHttpServer::Response garbage;
        garbage.raw = raw;
        answer(garbage);
        // Both answers must end in the service's own error type; a TransportError would fail
        // inside errorOf.
        EXPECT_EQ(errorOf<FeedbackServiceError>(send(service())).errorDescription(),
            QStringLiteral("The feedback service returned an invalid response."));
    }

    LoopbackHttpServer::Response silence;
    silence.hang = true;
    answer(silence);
    // The server never answers, so the test lasts as long as the client's limit: 300 ms here
    // instead of the default 20 s.
    const auto timedOut = errorOf<TransportError>(send(service(300ms)));
    EXPECT_EQ(timedOut.errorDescription(), QStringLiteral("The feedback service did not answer in time."));

    // Nobody listening: the transport's own error, with no trace of the token.
    const QUrl closed = QUrl(QStringLiteral("http://127.0.0.1:1"));
    const auto refused
        = errorOf<TransportError>(send(TelegramFeedbackService(session, token, channel, closed, clientTimeout)));
    // section(u':', 1) is everything after the first colon: for 42:abc it would be abc. The number
    // in front of the colon is not looked for.
    EXPECT_FALSE(refused.errorDescription().contains(token.section(u':', 1)));
    // An empty description would pass the check above without proving anything.
    EXPECT_FALSE(refused.errorDescription().isEmpty());
}

TEST_F(TelegramFeedbackServiceTest, RefusesToSendWithoutConfigurationOrWithABadAddress)
{
    // Each row spoils one input and keeps the others valid, so the expected kind can come only
    // from that input.
    const struct {
        const char* name;
        QString token;
        QString channel;
        QUrl base;
        FeedbackServiceError::Kind kind;
    } cases[] = {
        {"no token", QString(), channel, server.url(), FeedbackServiceError::notConfigured},
        {"no channel", token, QString(), server.url(), FeedbackServiceError::notConfigured},
        {"token that changes the path", QStringLiteral("123:abc/../../admin"), channel, server.url(),
            FeedbackServiceError::invalidURL},
        {"token with a query", QStringLiteral("123:abc?x=1"), channel, server.url(), FeedbackServiceError::invalidURL},
        {"base that is no address", token, channel, QUrl(QStringLiteral("not a url")),
            FeedbackServiceError::invalidURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = errorOf<FeedbackServiceError>(
            send(TelegramFeedbackService(session, c.token, c.channel, c.base, clientTimeout)));
        EXPECT_EQ(failure.kind, c.kind);
    }
    EXPECT_EQ(FeedbackServiceError(FeedbackServiceError::notConfigured).errorDescription(),
        QStringLiteral("Sending feedback is not configured."));
    // Four of the five rows point at this server, so a check made only after sending would leave a
    // request here.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(TelegramFeedbackConfigurationTest, ComesFromTheEnvironment)
{
    // A default-constructed environment holds none of the real process's variables, so the result
    // does not depend on the machine running the test.
    QProcessEnvironment environment;
    auto configuration = TelegramFeedbackService::Configuration::fromEnvironment(environment);
    EXPECT_TRUE(configuration.botToken.isEmpty());
    EXPECT_EQ(configuration.apiBaseURL, QUrl(QStringLiteral("https://api.telegram.org")));

    environment.insert(QStringLiteral("ORVIX_FEEDBACK_BOT_TOKEN"), QStringLiteral(" 42:secret \n"));
    environment.insert(QStringLiteral("ORVIX_FEEDBACK_CHANNEL"), QStringLiteral("@feedback"));
    environment.insert(QStringLiteral("ORVIX_FEEDBACK_API_BASE_URL"), QStringLiteral("http://127.0.0.1:8081/"));
    configuration = TelegramFeedbackService::Configuration::fromEnvironment(environment);
    // The blanks and the line break around the inserted token are trimmed: " 42:secret \n" becomes
    // "42:secret".
    EXPECT_EQ(configuration.botToken, QStringLiteral("42:secret"));
    EXPECT_EQ(configuration.channelUsername, QStringLiteral("@feedback"));
    EXPECT_EQ(configuration.apiBaseURL, QUrl(QStringLiteral("http://127.0.0.1:8081/")));
}

} // namespace
