/*
 * Covers the path from a failed API call to its repair: reading the error body, choosing an action
 * from status, type and message, and running that action at most once per request. Classification
 * and parsing are checked with tables. The sharing of one running repair is checked with repairs
 * the test finishes by hand, and the real repairs run against a loopback server whose received
 * requests are counted. A request's attempt count lasts until it is completed or refused, so the
 * tests use separate ids or complete a request before using its id again.
 */
#include "account/APIErrorRecovery.h"

#include "AwaitWithin.h"
#include "ErrorResponse.h"
#include "FakeSecretStore.h"
#include "LoopbackHttpServer.h"
#include "OrvixAPIClientAPI.h"
#include "TestSupport.h"
#include "TransportError.h"
#include "account/APIAuthService.h"
#include "account/ClientSecretService.h"
#include "account/SessionTokenManager.h"
#include "account/UserService.h"
#include "common/SharedOutcome.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The session services over a loopback backend that hands out tokens and accepts registrations.
class RecoveryFixture : public ::testing::Test {
protected:
    // The members are already built when this body runs. The base path and the handler are set
    // before the services are started, so that whatever they send would go to the loopback server.
    RecoveryFixture()
    {
        client.setBasePath(server.url().toString());
        server.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            // The query is cut off so that the token path matches with or without parameters.
            const QByteArray path = request.target.split('?').constFirst();
            // The handler reads tokenStatus at each request, so a test can make the backend refuse
            // tokens halfway through.
            if (path == "/api/v1/auth/token")
                return test::LoopbackHttpServer::Response{
                    tokenStatus, R"({"access_token":"tok","expires_in":3600,"refresh_threshold":3000})"};
            return test::LoopbackHttpServer::Response{201, "{}"};
        });
        users.initialize();
        auth.configureAPIAuthenticationSync();
    }
    // Counts by prefix, so a query string does not matter, but a longer path that begins the same
    // way would be counted too.
    int requestsTo(const QByteArray& path) const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.target.startsWith(path) ? 1 : 0;
        return count;
    }

    // Later members hold references or pointers to earlier ones. Destruction runs in reverse, so
    // the manager goes before the services it uses, and the server goes last.
    test::LoopbackHttpServer server;
    int tokenStatus = 200;
    FakeSecretStore keychain;
    ClientSecretService secrets{keychain};
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    QNetworkAccessManager network;
    OrvixAPIClientAPI client{network};
    APIAuthService auth{secrets, settings, client};
    UserService users{settings, {.clientSecretService = &secrets, .apiAuthService = &auth, .apiClient = &client}};
    // The sleep returns at once, so any wait the manager makes through it costs the test no time.
    SessionTokenManager manager{auth, secrets, users, client, settings, {},
        {.now = {},
            .sleep = [](std::chrono::nanoseconds, CancellationToken) -> QCoro::Task<> { co_return; },
            .jitter = {}}};
};

TEST_F(RecoveryFixture, RefusalsAreClassifiedByTheirMessageOrType)
{
    APIErrorRecovery recovery(manager, users);
    struct Case {
        int status;
        std::optional<QString> type;
        std::optional<QString> message;
        RecoveryAction action;
    };
    // For a 401 the message is matched without regard to case, but the type device_revoked
    // outranks it, and no details at all still means a new token. For a 403 the type
    // device_revoked gives no action even with session in the message, while token types or the
    // word expired lead to a refresh. Other statuses are not repaired, whatever their type or
    // message says.
    const Case cases[] = {
        {401, std::nullopt, QStringLiteral("Your SESSION ended"), RecoveryAction::acquireNewToken},
        {401, std::nullopt, QStringLiteral("token expired"), RecoveryAction::acquireNewToken},
        {401, std::nullopt, QStringLiteral("device: invalid credentials"), RecoveryAction::reRegisterDevice},
        {401, std::nullopt, QStringLiteral("user not registered"), RecoveryAction::reRegisterDevice},
        {401, QStringLiteral("device_revoked"), QStringLiteral("authentication failed"),
            RecoveryAction::clearCredentialsAndReRegister},
        {401, std::nullopt, std::nullopt, RecoveryAction::acquireNewToken},
        {403, QStringLiteral("device_id_conflict"), std::nullopt, RecoveryAction::clearCredentialsAndReRegister},
        {403, QStringLiteral("device_revoked"), QStringLiteral("session"), RecoveryAction::none},
        {403, QStringLiteral("token_invalid"), std::nullopt, RecoveryAction::refreshTokenAndRetry},
        {403, QStringLiteral("TOKEN_EXPIRED"), std::nullopt, RecoveryAction::refreshTokenAndRetry},
        {403, std::nullopt, QStringLiteral("expired"), RecoveryAction::refreshTokenAndRetry},
        {404, std::nullopt, QStringLiteral("session"), RecoveryAction::none},
        {500, QStringLiteral("device_id_conflict"), std::nullopt, RecoveryAction::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recovery.determineRecoveryAction(c.status, c.type, c.message), c.action)
            << c.status << " " << c.message.value_or(QString()).toStdString();
    EXPECT_EQ(RecoveryAction(RecoveryAction::clearCredentialsAndReRegister).description(),
        QStringLiteral("clearCredentialsAndReRegister"));
}

// The message comes from error when that is a string, otherwise from message: E wins over M, but
// an object under error lets M through. A type that is not a string is dropped.
TEST(APIErrorRecoveryInfo, ReadsTheBackendsErrorBody)
{
    struct Case {
        std::optional<QByteArray> body;
        std::optional<QString> message;
        std::optional<QString> type;
    };
    const Case cases[] = {
        {R"({"error":"E","message":"M","type":"T"})", QStringLiteral("E"), QStringLiteral("T")},
        {R"({"error":{"x":1},"message":"M"})", QStringLiteral("M"), std::nullopt},
        {R"({"type":3})", std::nullopt, std::nullopt},
        {R"(["error"])", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto info
            = APIErrorRecovery::extractErrorInfo(std::make_exception_ptr(ErrorResponse(401, c.body, {}, {})));
        // A body that is missing, not JSON or not an object still gives an info carrying the
        // status alone, so a bare 401 can be classified.
        ASSERT_TRUE(info);
        EXPECT_EQ(*info, (APIErrorInfo{401, c.message, c.type})) << c.body.value_or("(none)").toStdString();
    }
    // Without an HTTP answer there is no status to act on, so a transport error yields nothing,
    // and neither does a null exception pointer.
    EXPECT_FALSE(APIErrorRecovery::extractErrorInfo(
        std::make_exception_ptr(TransportError(QNetworkReply::TimeoutError, QStringLiteral("timed out")))));
    EXPECT_FALSE(APIErrorRecovery::extractErrorInfo(nullptr));
}

TEST_F(RecoveryFixture, EachRequestIsRepairedOnceAndJoinersTakeTheRunningRepairsResult)
{
    QList<std::shared_ptr<SharedOutcome>> repairs;
    QList<QString> repaired;
    // This callback takes the place of the real repairs. It records the request and returns a task
    // that stays pending until the test finishes the matching outcome. QCoro tasks start running
    // when they are called, so the new entry is in the list as soon as attemptRecovery returns.
    APIErrorRecovery recovery(manager, users, [&](RecoveryAction, QString requestId) -> QCoro::Task<bool> {
        auto repair = std::make_shared<SharedOutcome>();
        repairs.append(repair);
        repaired.append(requestId);
        return SharedOutcome::wait(repair);
    });

    // Same request twice: the second is refused at the limit and forgotten, so a third runs again.
    QCoro::Task<bool> first = recovery.attemptRecovery(RecoveryAction::acquireNewToken, QStringLiteral("a"));
    repairs[0]->finish(true);
    EXPECT_TRUE(test::awaitWithin(std::move(first)));
    EXPECT_FALSE(test::awaitWithin(recovery.attemptRecovery(RecoveryAction::acquireNewToken, QStringLiteral("a"))));
    // The refusal has wiped the count, which is why the third attempt is let through.
    EXPECT_EQ(recovery.recoveryAttempts(QStringLiteral("a")), 0);
    QCoro::Task<bool> third = recovery.attemptRecovery(RecoveryAction::acquireNewToken, QStringLiteral("a"));
    // Index 1 belongs to the third attempt: the refused second one never reached the callback.
    repairs[1]->finish(true);
    EXPECT_TRUE(test::awaitWithin(std::move(third)));
    recovery.completeRequest(QStringLiteral("a"));

    // Two requests together: the second joins, runs nothing, and takes the result, a failure included.
    for (const bool outcome : {true, false}) {
        const qsizetype before = repairs.size();
        QCoro::Task<bool> running = recovery.attemptRecovery(RecoveryAction::reRegisterDevice, QStringLiteral("x"));
        QCoro::Task<bool> joining = recovery.attemptRecovery(RecoveryAction::reRegisterDevice, QStringLiteral("y"));
        // Both attempts are now pending, yet only one repair was started. This has to be checked
        // before the outcome is finished, while there is still something to join.
        ASSERT_EQ(repairs.size(), before + 1);
        repairs.constLast()->finish(outcome);
        EXPECT_EQ(test::awaitWithin(std::move(running)), outcome);
        EXPECT_EQ(test::awaitWithin(std::move(joining)), outcome);
        EXPECT_EQ(repairs.size(), before + 1) << "no repair of the joiner's own";
        // Joining does not use up the joiner's own attempt, so y could still be repaired later.
        EXPECT_EQ(recovery.recoveryAttempts(QStringLiteral("y")), 0);
        EXPECT_FALSE(recovery.isRecovering());
        // The id x is used again in the next round. Without this its count would still be at the
        // limit and the attempt would be refused instead of run.
        recovery.completeRequest(QStringLiteral("x"));
    }
    // The two entries for a are its first and third attempts, the two for x come from the two
    // rounds, and y never appears.
    EXPECT_EQ(repaired, (QList<QString>{"a", "a", "x", "x"}));
}

TEST_F(RecoveryFixture, TheRepairsRunThroughTheSessionServices)
{
    // No callback is given here, so the actions go through the manager and the user service.
    APIErrorRecovery recovery(manager, users);
    EXPECT_FALSE(test::awaitWithin(recovery.attemptRecovery(RecoveryAction::none, QStringLiteral("n"))));
    EXPECT_EQ(recovery.recoveryAttempts(QStringLiteral("n")), 1) << "counted though nothing ran";
    // Neither the fixture's set-up nor the empty action has sent anything, so the counts below
    // start from zero.
    EXPECT_TRUE(server.requests().isEmpty());

    // Each action gets a request id of its own, as a second attempt under the same id would be
    // refused.
    EXPECT_TRUE(test::awaitWithin(recovery.attemptRecovery(RecoveryAction::refreshTokenAndRetry, QStringLiteral("r"))));
    EXPECT_EQ(requestsTo("/api/v1/auth/token"), 1);
    EXPECT_EQ(manager.currentToken(), QStringLiteral("tok"));

    // Registering again is followed by fetching a token, so the token count goes from 1 to 2.
    EXPECT_TRUE(test::awaitWithin(recovery.attemptRecovery(RecoveryAction::reRegisterDevice, QStringLiteral("d"))));
    EXPECT_EQ(requestsTo("/api/v1/devices/register"), 1);
    EXPECT_EQ(requestsTo("/api/v1/auth/token"), 2);

    const QString deviceBefore = settings.value(SettingsKeys::deviceID);
    EXPECT_TRUE(test::awaitWithin(
        recovery.attemptRecovery(RecoveryAction::clearCredentialsAndReRegister, QStringLiteral("c"))));
    // Clearing the credentials replaces the stored device id, and the last request must already
    // carry the new one rather than a header left over from before.
    EXPECT_NE(settings.value(SettingsKeys::deviceID), deviceBefore);
    EXPECT_EQ(
        server.requests().constLast().headers.value("x-device-id"), settings.value(SettingsKeys::deviceID).toUtf8());

    // From here the backend refuses to hand out tokens, and the failed repair is reported as false
    // rather than thrown.
    tokenStatus = 400;
    EXPECT_FALSE(test::awaitWithin(recovery.attemptRecovery(RecoveryAction::acquireNewToken, QStringLiteral("f"))));
}

} // namespace
