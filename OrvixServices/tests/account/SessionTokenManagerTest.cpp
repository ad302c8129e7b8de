// The session token layer against a fake backend on loopback, with the clock, the waits and the jitter in
// the test's hands: nothing here waits for time to pass.
#include "account/SessionTokenManager.h"

#include "AwaitWithin.h"
#include "ErrorResponse.h"
#include "FakeSecretStore.h"
#include "LoopbackHttpServer.h"
#include "OrvixAPIClientAPI.h"
#include "TestSupport.h"
#include "account/APIAuthService.h"
#include "account/ClientSecretService.h"
#include "account/UserService.h"
#include "common/SharedOutcome.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

using TokenServerResponse = test::LoopbackHttpServer::Response;

TokenServerResponse tokenAnswer(const char* token, qint64 expiresIn = 3600, qint64 threshold = 3000)
{
    const QJsonObject body{{"access_token", QString::fromLatin1(token)}, {"expires_in", expiresIn},
        {"refresh_threshold", threshold}, {"token_type", "Bearer"}};
    return {200, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

TokenServerResponse tokenRefusal(int status, const char* type = nullptr)
{
    QJsonObject body{{"message", "refused"}};
    if (type)
        body.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return {status, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

std::optional<SessionTokenError> sessionErrorIn(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SessionTokenError& sessionError) {
        return sessionError;
    } catch (...) {
    }
    return std::nullopt;
}

// A backend with the token, refresh and registration routes. Token answers are taken from a queue (then
// fresh tokens); registration succeeds unless told otherwise.
class SessionTokenFixture : public ::testing::Test {
protected:
    SessionTokenFixture()
    {
        client.setBasePath(server.url().toString());
        server.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            const QByteArray path = request.target.split('?').constFirst();
            if (path == "/api/v1/auth/token")
                return tokenAnswers.isEmpty() ? tokenAnswer(qPrintable(QStringLiteral("tok-%1").arg(++issued)))
                                              : tokenAnswers.takeFirst();
            if (path == "/api/v1/auth/refresh")
                return refreshAnswers.isEmpty() ? tokenAnswer(qPrintable(QStringLiteral("fresh-%1").arg(++issued)))
                                                : refreshAnswers.takeFirst();
            if (path == "/api/v1/users" || path == "/api/v1/devices/register")
                return TokenServerResponse{registrationStatus, "{}"};
            return TokenServerResponse{404, "{}"};
        });
        users.initialize();
        auth.configureAPIAuthenticationSync();
    }

    SessionTokenCoordinator::Timing timing()
    {
        return {.now = [this] { return clock; },
            .sleep = [this](std::chrono::nanoseconds delay,
                         CancellationToken cancellation) { return sleep(delay, std::move(cancellation)); },
            .jitter = [this] { return jitter; }};
    }
    // Records the wait. Backoffs end at once; the long wait of a timed refresh is held until the test
    // releases it or its token is cancelled.
    QCoro::Task<> sleep(std::chrono::nanoseconds delay, CancellationToken cancellation)
    {
        waits.append(delay);
        if (delay < 100s)
            co_return;
        auto gate = std::make_shared<SharedOutcome>();
        heldWaits.append(gate);
        const std::weak_ptr<SharedOutcome> weakGate = gate;
        cancellation.onCancel([weakGate] {
            if (const auto held = weakGate.lock())
                held->finish(false);
        });
        QCoro::Task<bool> waiting = SharedOutcome::wait(gate);
        co_await std::move(waiting);
    }
    int requestsTo(const QByteArray& path) const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.target.startsWith(path) ? 1 : 0;
        return count;
    }
    QString bearerHeader() const { return client.customHeaders().value(QStringLiteral("Authorization")); }

    test::LoopbackHttpServer server;
    QList<TokenServerResponse> tokenAnswers;
    QList<TokenServerResponse> refreshAnswers;
    int registrationStatus = 201;
    int issued = 0;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    double jitter = 0;
    QList<std::chrono::nanoseconds> waits;
    QList<std::shared_ptr<SharedOutcome>> heldWaits;

    FakeSecretStore keychain;
    ClientSecretService secrets{keychain};
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    QNetworkAccessManager network;
    OrvixAPIClientAPI client{network};
    APIAuthService auth{secrets, settings, client, [this] { return clock; }};
    UserService users{settings,
        {.clientSecretService = &secrets,
            .apiAuthService = &auth,
            .apiClient = &client,
            .sleep = [](std::chrono::nanoseconds) -> QCoro::Task<> { co_return; },
            .jitter = [] { return 0.0; }}};
    SessionTokenManager manager{auth, secrets, users, client, settings, {}, timing()};
};

TEST_F(SessionTokenFixture, TwoCallersShareOneRequestAndTheTokenIsInstalledWithItsTimes)
{
    QSignalSpy loading(&manager, &SessionTokenManager::isLoadingChanged);
    QCoro::Task<bool> first = manager.acquireToken();
    QCoro::Task<bool> second = manager.ensureValidToken();
    EXPECT_TRUE(test::awaitWithin(std::move(first)));
    EXPECT_TRUE(test::awaitWithin(std::move(second)));

    EXPECT_EQ(requestsTo("/api/v1/auth/token"), 1);
    EXPECT_EQ(loading.size(), 2) << "true while the request ran, false after";
    EXPECT_FALSE(manager.isLoading());
    EXPECT_EQ(manager.currentToken(), QStringLiteral("tok-1"));
    EXPECT_EQ(manager.expiresAt(), clock.addSecs(3600));
    EXPECT_EQ(manager.refreshAt(), clock.addSecs(3000));
    EXPECT_FALSE(manager.lastError());
    EXPECT_EQ(manager.retryCount(), 0);
    EXPECT_EQ(bearerHeader(), QStringLiteral("Bearer tok-1"));
    EXPECT_TRUE(auth.hasValidSessionToken());

    // The request carried the install's identity, ids in upper case.
    const auto& request = server.requests().constLast();
    EXPECT_EQ(request.headers.value("x-client-secret"), secrets.getOrCreateClientSecret()->toUtf8());
    EXPECT_EQ(request.headers.value("x-user-id"),
        settings.value(SettingsKeys::userProfile).userId.toString(QUuid::WithoutBraces).toUpper().toUtf8());
    EXPECT_EQ(request.headers.value("x-device-id"), settings.value(SettingsKeys::deviceID).toUtf8());
    EXPECT_EQ(waits, (QList<std::chrono::nanoseconds>{3000s})) << "the timed refresh waits for the threshold";
}

TEST_F(SessionTokenFixture, AHeldTokenIsReturnedAtOnceAndADueRefreshRunsOnceInTheBackground)
{
    ASSERT_TRUE(test::awaitWithin(manager.acquireToken()));
    EXPECT_TRUE(test::awaitWithin(manager.ensureValidToken()));
    EXPECT_EQ(server.requests().size(), 1) << "a valid token needs no request";

    // The refresh falls due; the timed one is still held, so ensureValidToken starts it.
    clock = clock.addSecs(3000);
    EXPECT_TRUE(test::awaitWithin(manager.ensureValidToken()));
    EXPECT_TRUE(test::awaitWithin(manager.ensureValidToken())) << "a second caller while the refresh runs";
    ASSERT_TRUE(test::waitUntil([&] { return manager.currentToken() == QStringLiteral("fresh-2"); }));
    EXPECT_EQ(requestsTo("/api/v1/auth/refresh"), 1);
    EXPECT_EQ(server.requests().constLast().headers.value("authorization"), "Bearer tok-1");
    EXPECT_EQ(bearerHeader(), QStringLiteral("Bearer fresh-2"));

    // The first timed refresh was replaced by the new token's; releasing the new one refreshes again.
    ASSERT_EQ(heldWaits.size(), 2);
    EXPECT_TRUE(heldWaits[0]->isFinished()) << "cancelled when the new token came";
    heldWaits[1]->finish(true);
    ASSERT_TRUE(test::waitUntil([&] { return manager.currentToken() == QStringLiteral("fresh-3"); }));
    EXPECT_EQ(requestsTo("/api/v1/auth/refresh"), 2);
}

TEST_F(SessionTokenFixture, FailuresAreRetriedOnlyWhenTheyMayPass)
{
    struct Case {
        const char* name;
        QList<TokenServerResponse> answers;
        bool acquired;
        int requests;
        qint64 retryCount;
        QList<std::chrono::nanoseconds> waits;
        std::optional<int> lastStatus;
    };
    const TokenServerResponse unavailable = tokenRefusal(503);
    const QList<Case> cases = {
        {"503 five times", {unavailable, unavailable, unavailable, unavailable, unavailable}, false, 5, 5,
            {1s, 2s, 4s, 8s}, 503},
        {"429 then a token", {tokenRefusal(429), tokenAnswer("t")}, true, 2, 1, {1s}, std::nullopt},
        {"400", {tokenRefusal(400)}, false, 1, 0, {}, 400},
        {"404", {tokenRefusal(404)}, false, 1, 0, {}, 404},
        {"dropped connection (-1)",
            {TokenServerResponse{.status = 200, .body = R"({"access_token":"abc"})", .dropMidBody = true}}, false, 1, 0,
            {}, -1},
        {"no access token", {TokenServerResponse{200, R"({"expires_in":3600})"}}, false, 1, 0, {}, std::nullopt},
        {"spent lifetime", {tokenAnswer("t", 0)}, false, 1, 0, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SessionTokenManager fresh(auth, secrets, users, client, settings, {}, timing());
        const int before = int(server.requests().size());
        tokenAnswers = c.answers;
        waits.clear();
        EXPECT_EQ(test::awaitWithin(fresh.acquireToken()), c.acquired) << c.name;
        EXPECT_EQ(int(server.requests().size()) - before, c.requests) << c.name;
        EXPECT_EQ(fresh.retryCount(), c.retryCount) << c.name;
        if (!c.acquired) {
            EXPECT_EQ(waits, c.waits) << c.name;
            const std::optional<SessionTokenError> error = sessionErrorIn(fresh.lastError());
            ASSERT_TRUE(error) << c.name;
            if (c.lastStatus) {
                EXPECT_EQ(error->statusCode, *c.lastStatus) << c.name;
            } else {
                EXPECT_EQ(error->kind, SessionTokenError::Kind::invalidResponse) << c.name;
                EXPECT_FALSE(fresh.currentToken()) << c.name << ": nothing applied";
            }
        }
        test::awaitWithin(fresh.clearToken());
    }
}

TEST_F(SessionTokenFixture, BackoffWaitsStayWithinAQuarterOfTheirBase)
{
    tokenAnswers = {tokenRefusal(500), tokenRefusal(500), tokenRefusal(500), tokenRefusal(500), tokenRefusal(500)};
    SessionTokenCoordinator::Timing systemJitter = timing();
    systemJitter.jitter = {};
    SessionTokenManager fresh(auth, secrets, users, client, settings, {}, systemJitter);
    EXPECT_FALSE(test::awaitWithin(fresh.acquireToken()));
    ASSERT_EQ(waits.size(), 4);
    const double bases[] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i) {
        const double seconds = std::chrono::duration<double>(waits[i]).count();
        EXPECT_GE(seconds, bases[i] * 0.75) << i;
        EXPECT_LE(seconds, bases[i] * 1.25) << i;
    }
}

TEST_F(SessionTokenFixture, TheThirdRefusalInARowRotatesTheIdentityAndRetries)
{
    const QString deviceBefore = settings.value(SettingsKeys::deviceID);
    const QString secretBefore = *secrets.getOrCreateClientSecret();
    tokenAnswers = {tokenRefusal(401), tokenRefusal(401), tokenRefusal(401)};
    EXPECT_FALSE(test::awaitWithin(manager.acquireToken()));
    EXPECT_FALSE(test::awaitWithin(manager.acquireToken()));
    EXPECT_EQ(requestsTo("/api/v1/auth/token"), 2);
    EXPECT_EQ(requestsTo("/api/v1/users"), 0);

    EXPECT_TRUE(test::awaitWithin(manager.acquireToken()));
    EXPECT_EQ(requestsTo("/api/v1/auth/token"), 4) << "the third refusal, then the new identity's request";
    EXPECT_EQ(requestsTo("/api/v1/users"), 1);
    EXPECT_EQ(requestsTo("/api/v1/devices/register"), 1);
    EXPECT_EQ(manager.retryCount(), 1);
    const QString deviceAfter = settings.value(SettingsKeys::deviceID);
    EXPECT_NE(deviceAfter, deviceBefore);
    EXPECT_EQ(deviceAfter, deviceAfter.toUpper());
    EXPECT_NE(*secrets.getOrCreateClientSecret(), secretBefore);
    const auto& last = server.requests().constLast();
    EXPECT_EQ(last.headers.value("x-device-id"), deviceAfter.toUtf8());
    EXPECT_EQ(last.headers.value("x-client-secret"), secrets.getOrCreateClientSecret()->toUtf8());
    ASSERT_TRUE(users.currentDevice());
    EXPECT_EQ(users.currentDevice()->deviceId.toString(QUuid::WithoutBraces).toUpper(), deviceAfter);
}

TEST_F(SessionTokenFixture, ADeviceIdConflictRotatesAtOnceAndEachRotationCountsAsAnAttempt)
{
    tokenAnswers = {tokenRefusal(409, "device_id_conflict")};
    EXPECT_TRUE(test::awaitWithin(manager.acquireToken()));
    EXPECT_EQ(requestsTo("/api/v1/auth/token"), 2);
    EXPECT_EQ(manager.retryCount(), 1);

    test::awaitWithin(manager.clearToken());
    for (int i = 0; i < 5; ++i)
        tokenAnswers.append(tokenRefusal(409, "device_id_conflict"));
    EXPECT_FALSE(test::awaitWithin(manager.acquireToken()));
    EXPECT_EQ(manager.retryCount(), 5);
    EXPECT_EQ(requestsTo("/api/v1/auth/token"), 7);
}

TEST_F(SessionTokenFixture, ARevokedDeviceStaysSignedOutUntilTheUserRegistersItAgain)
{
    ASSERT_TRUE(test::awaitWithin(manager.acquireToken()));
    const QString deviceBefore = settings.value(SettingsKeys::deviceID);
    refreshAnswers = {tokenRefusal(403, "device_revoked")};
    EXPECT_FALSE(test::awaitWithin(manager.refreshToken()));
    EXPECT_EQ(requestsTo("/api/v1/auth/token"), 1) << "no acquisition after the refusal";
    EXPECT_FALSE(manager.currentToken());
    EXPECT_TRUE(bearerHeader().isEmpty());
    EXPECT_EQ(sessionErrorIn(manager.lastError())->type, QStringLiteral("device_revoked"));
    EXPECT_EQ(settings.value(SettingsKeys::deviceID), deviceBefore) << "no silent new identity";

    const qsizetype sent = server.requests().size();
    EXPECT_FALSE(test::awaitWithin(manager.ensureValidToken()));
    EXPECT_FALSE(test::awaitWithin(manager.acquireToken()));
    EXPECT_EQ(server.requests().size(), sent) << "nothing more is sent by itself";

    EXPECT_TRUE(test::awaitWithin(manager.rotateIdentityAndRegister()));
    EXPECT_NE(settings.value(SettingsKeys::deviceID), deviceBefore);
    EXPECT_TRUE(test::awaitWithin(manager.ensureValidToken()));
    EXPECT_TRUE(manager.hasValidToken());
}

TEST_F(SessionTokenFixture, AFailedRegistrationLeavesTheNewIdentityAndTheToken)
{
    ASSERT_TRUE(test::awaitWithin(manager.acquireToken()));
    const QString deviceBefore = settings.value(SettingsKeys::deviceID);
    const QString secretBefore = *secrets.getOrCreateClientSecret();
    registrationStatus = 400;
    EXPECT_FALSE(test::awaitWithin(manager.rotateIdentityAndRegister()));
    EXPECT_NE(settings.value(SettingsKeys::deviceID), deviceBefore);
    EXPECT_NE(*secrets.getOrCreateClientSecret(), secretBefore);
    EXPECT_EQ(manager.currentToken(), QStringLiteral("tok-1"));
}

TEST_F(SessionTokenFixture, ClearingDuringAnAcquisitionEndsItWithoutApplyingAnAnswer)
{
    tokenAnswers = {TokenServerResponse{.hang = true}};
    QCoro::Task<bool> acquiring = manager.acquireToken();
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/api/v1/auth/token") == 1; }));
    EXPECT_TRUE(manager.isLoading());
    test::awaitWithin(manager.clearToken());
    EXPECT_FALSE(test::awaitWithin(std::move(acquiring)));
    EXPECT_FALSE(manager.currentToken());
    EXPECT_FALSE(manager.expiresAt());
    EXPECT_FALSE(manager.refreshAt());
    EXPECT_FALSE(manager.lastError());
    EXPECT_EQ(manager.retryCount(), 0);
    EXPECT_FALSE(manager.isLoading());
}

TEST_F(SessionTokenFixture, WithoutABackendNothingIsSent)
{
    client.setBasePath(QString());
    EXPECT_FALSE(test::awaitWithin(manager.ensureValidToken()));
    EXPECT_FALSE(test::awaitWithin(manager.acquireToken()));
    EXPECT_EQ(sessionErrorIn(manager.lastError())->kind, SessionTokenError::Kind::invalidBaseURL);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(waits.isEmpty()) << "no retries";
}

TEST_F(SessionTokenFixture, ValidityAndRefreshFollowThePublishedTimes)
{
    EXPECT_FALSE(manager.hasValidToken());
    EXPECT_TRUE(manager.shouldRefreshToken());
    ASSERT_TRUE(test::awaitWithin(manager.acquireToken()));
    EXPECT_TRUE(manager.hasValidToken());
    EXPECT_FALSE(manager.shouldRefreshToken());
    clock = clock.addSecs(3000);
    EXPECT_TRUE(manager.shouldRefreshToken()) << "due at the refresh time itself";
    clock = clock.addSecs(600);
    EXPECT_FALSE(manager.hasValidToken()) << "not valid at the expiry itself";

    // A lower-case stored device id is sent in upper case; one that is no UUID stops before sending.
    test::awaitWithin(manager.clearToken());
    settings.setValue(SettingsKeys::deviceID, QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd"));
    auth.configureAPIAuthenticationSync(); // as at the next launch
    ASSERT_TRUE(test::awaitWithin(manager.acquireToken()));
    EXPECT_EQ(server.requests().constLast().headers.value("x-device-id"), "0A1B2C3D-0000-4000-8000-00000000ABCD");
    test::awaitWithin(manager.clearToken());
    settings.setValue(SettingsKeys::deviceID, QStringLiteral("not-a-uuid"));
    const qsizetype sent = server.requests().size();
    EXPECT_FALSE(test::awaitWithin(manager.acquireToken()));
    EXPECT_EQ(sessionErrorIn(manager.lastError())->kind, SessionTokenError::Kind::noDeviceID);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(SessionTokenFixture, LastErrorNotifiesOnEveryStoreAndAGoneManagerIsNotCalled)
{
    QSignalSpy errors(&manager, &SessionTokenManager::lastErrorChanged);
    client.setBasePath(QString());
    test::awaitWithin(manager.acquireToken());
    const qsizetype afterFirst = errors.size();
    test::awaitWithin(manager.acquireToken());
    EXPECT_GT(errors.size(), afterFirst) << "the same error stored again still notifies";

    client.setBasePath(server.url().toString());
    tokenAnswers = {TokenServerResponse{.hang = true}};
    auto gone = std::make_unique<SessionTokenManager>(
        auth, secrets, users, client, settings, SessionTokenCoordinator::Collaborators{}, timing());
    QCoro::Task<bool> orphan = gone->acquireToken();
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/api/v1/auth/token") == 1; }));
    gone.reset();
    test::handlePostedEvents(3);
    SUCCEED() << "the abandoned request ended without touching the manager";
}

TEST(SessionTokenRefreshTime, FallsDueAtTheThresholdOrNinetyPercentButNeverAtOnce)
{
    const QDateTime received(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    struct Case {
        qint64 expiresIn;
        qint64 threshold;
        qint64 dueAfterMs;
    };
    const Case cases[] = {
        {3600, 3000, 3'000'000}, // the threshold counts from receipt
        {3600, 0, 3'240'000}, // none given: 90 % of the lifetime
        {3600, 3600, 3'240'000}, // not before the expiry: 90 %
        {3600, -5, 3'240'000}, {3600, 1, 30'000}, // never sooner than 30 s
        {20, 0, 18'000}, // 90 % of a short lifetime
        {20, 1, 10'000}, // ...but at least half of it
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            received.msecsTo(SessionTokenCoordinator::refreshTime(received, c.expiresIn, c.threshold)), c.dueAfterMs)
            << c.expiresIn << "/" << c.threshold;
}

TEST(SessionTokenErrors, BackendBodiesAndDescriptions)
{
    struct Case {
        int status;
        std::optional<QByteArray> body;
        const char* description;
        std::optional<QString> type;
    };
    const Case cases[] = {
        {409, R"({"message":"M","error":"E","type":"T"})", "Server error 409: M (T)", QStringLiteral("T")},
        {409, R"({"error":"E"})", "Server error 409: E", std::nullopt},
        {503, R"([1,2])", "Server error 503: Service Unavailable", std::nullopt},
        {502, std::nullopt, "Server error 502: Bad Gateway", std::nullopt},
        {400, R"({"message":"M","code":"E42"})", "Server error 400: M", std::nullopt},
        {400, R"({"message":"M","code":422})", "Server error 422: M", std::nullopt},
    };
    for (const Case& c : cases) {
        const SessionTokenError error = SessionTokenError::fromErrorResponse(ErrorResponse(c.status, c.body, {}, {}));
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(c.description));
        EXPECT_EQ(error.type, c.type);
    }
    const SessionTokenError withMetadata = SessionTokenError::fromErrorResponse(
        ErrorResponse(403, QByteArray(R"({"metadata":{"a":"x","b":2}})"), {}, {}));
    EXPECT_EQ(withMetadata.metadata, (QHash<QString, QString>{{"a", "x"}}));

    EXPECT_EQ(SessionTokenError::httpError(500).errorDescription(), QStringLiteral("HTTP error: 500"));
    EXPECT_EQ(SessionTokenError::noClientSecret().errorDescription(), QStringLiteral("No client secret available"));
    EXPECT_EQ(SessionTokenError::noDeviceID().errorDescription(), QStringLiteral("No device ID available"));
    EXPECT_EQ(SessionTokenError::invalidBaseURL().errorDescription(), QStringLiteral("Invalid API base URL"));
    EXPECT_EQ(SessionTokenError::invalidResponse().errorDescription(), QStringLiteral("Invalid server response"));
    EXPECT_EQ(SessionTokenError::tokenExpired().errorDescription(), QStringLiteral("Session token has expired"));

    EXPECT_EQ(decodeJson<TokenResponse>(R"({"access_token":"a","token_type":"Bearer","expires_in":1,)"
                                        R"("refresh_threshold":0,"x":1})"),
        (TokenResponse{"a", "Bearer", 1, 0}));
    EXPECT_THROW(
        decodeJson<TokenResponse>(R"({"access_token":"a","token_type":"Bearer","expires_in":1})"), DecodingError);
}

} // namespace
