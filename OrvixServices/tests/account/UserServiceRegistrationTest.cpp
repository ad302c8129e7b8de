/*
 * Runs the server registration of UserService against a loopback HTTP server and checks which
 * requests go out, how long a run waits between attempts and what state it leaves behind. The
 * fixture answers user and device requests from two lists of statuses, which a test fills before
 * it starts a run. Sleeping and jitter are passed in as functions, so retries take no real time
 * and their waits can be compared exactly. The tests then read the recorded requests, the recorded
 * waits and the getters of the service.
 */
#include "account/UserService.h"

#include "ErrorResponse.h"
#include "FakeSecretStore.h"
#include "LoopbackHttpServer.h"
#include "OrvixAPIClientAPI.h"
#include "TestSupport.h"
#include "account/APIAuthService.h"
#include "account/ClientSecretService.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// Finishes without waiting on a timer, so the attempt after a failure follows at once.
QCoro::Task<> registrationTestNoWait()
{
    co_return;
}

// Gives the code of an ErrorResponse and 0 for an exception of another type. The pointer must not
// be null, because rethrowing a null exception_ptr is undefined.
int registrationTestStatus(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ErrorResponse& response) {
        return response.code;
    } catch (...) {
    }
    return 0;
}

class RegistrationFixture : public ::testing::Test {
protected:
    RegistrationFixture()
    {
        client.setBasePath(server.url().toString());
        // Statuses are used up in order, and an empty list answers 201, so a test lists only the
        // answers up to its last failure. A target outside the users path draws from
        // deviceStatuses.
        server.setHandler([this](const test::LoopbackHttpServer::Request& request) {
            QList<int>& statuses = request.target.startsWith("/api/v1/users") ? userStatuses : deviceStatuses;
            const int status = statuses.isEmpty() ? 201 : statuses.takeFirst();
            return test::LoopbackHttpServer::Response{status, status < 300 ? QByteArray("{}") : QByteArray()};
        });
        // Gives the service its current device. Without this call a run stops after the user
        // request, as the noDevice service below shows.
        service.initialize();
    }

    UserService::ServerRegistration registration()
    {
        UserService::ServerRegistration r;
        r.clientSecretService = &secrets;
        r.apiAuthService = &auth;
        r.apiClient = &client;
        // Notes the wait instead of sleeping, so the waits list shows both the number of pauses
        // and their lengths.
        r.sleep = [this](std::chrono::nanoseconds wait) {
            waits.append(wait);
            return registrationTestNoWait();
        };
        // Reads the member at call time. Its default of 0 leaves the base waits unchanged.
        r.jitter = [this] { return jitter; };
        return r;
    }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> list;
        for (const auto& request : server.requests())
            list << request.target;
        return list;
    }

    test::LoopbackHttpServer server;
    QList<int> userStatuses;
    QList<int> deviceStatuses;
    QList<std::chrono::nanoseconds> waits;
    double jitter = 0;
    FakeSecretStore keychain;
    ClientSecretService secrets{keychain};
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    QNetworkAccessManager network;
    OrvixAPIClientAPI client{network};
    APIAuthService auth{secrets, settings, client};
    // Must stay the last member: registration() hands out the addresses of secrets, auth and
    // client, and settings is bound here too, so all of them have to be built before the service
    // and destroyed after it.
    UserService service{settings, registration()};
};

const QByteArray registrationUsers = "/api/v1/users";
const QByteArray registrationDevices = "/api/v1/devices/register";

// A 409 on the user request counts as success and not as a failed attempt: the run goes on to the
// device request, with no error, no retry and no wait.
TEST_F(RegistrationFixture, AUserTheBackendKnowsCountsAsRegisteredAndTheDeviceCarriesTheIdentity)
{
    userStatuses = {409};
    EXPECT_TRUE(test::await(service.registerWithServer()));
    EXPECT_TRUE(service.isUserRegisteredWithServer());
    EXPECT_TRUE(service.isDeviceRegisteredWithServer());
    EXPECT_FALSE(service.lastServerError());
    EXPECT_EQ(service.registrationRetryCount(), 0);
    EXPECT_FALSE(service.isRegistrationInProgress());
    EXPECT_TRUE(waits.isEmpty());

    // Has to stop the test on a mismatch, since the checks below index the first two requests.
    ASSERT_EQ(targets(), (QList<QByteArray>{registrationUsers, registrationDevices}));
    const UserProfile profile = settings.value(SettingsKeys::userProfile);
    const QString userID = profile.userId.toString(QUuid::WithoutBraces).toUpper();
    const QJsonObject user = QJsonDocument::fromJson(server.requests()[0].body).object();
    EXPECT_EQ(user.value(QStringLiteral("id")).toString(), userID);

    const auto& deviceRequest = server.requests()[1];
    // Asking again must give the secret that was sent, so this also checks that the secret is kept
    // and not made anew for each call.
    const QString secret = *secrets.getOrCreateClientSecret();
    EXPECT_EQ(deviceRequest.headers.value("x-client-secret"), secret.toUtf8());
    EXPECT_EQ(deviceRequest.headers.value("x-user-id"), userID.toUtf8());
    EXPECT_EQ(deviceRequest.headers.value("x-device-id"), settings.value(SettingsKeys::deviceID).toUtf8());
    const QJsonObject device = QJsonDocument::fromJson(deviceRequest.body).object();
    EXPECT_EQ(device.value(QStringLiteral("client_secret")).toString(), secret);
    EXPECT_EQ(device.value(QStringLiteral("user_id")).toString(), userID);
    EXPECT_EQ(device.value(QStringLiteral("device_id")).toString(), settings.value(SettingsKeys::deviceID));
}

TEST_F(RegistrationFixture, ServerErrorsAreRetriedWithDoublingWaitsWithinTheJitter)
{
    // The system's own jitter here: every wait must stay within a quarter of its base.
    UserService::ServerRegistration r = registration();
    r.jitter = {};
    // Built on the copied registration, so its waits still land in the list of the fixture. It
    // needs its own initialize() to get as far as the device step.
    UserService randomJitter(settings, r);
    randomJitter.initialize();
    // Three failures use up the list, and the fourth user request gets the default 201.
    userStatuses = {503, 503, 503};
    EXPECT_TRUE(test::await(randomJitter.registerWithServer()));
    EXPECT_EQ(randomJitter.registrationRetryCount(), 3);
    ASSERT_EQ(waits.size(), 3);
    const double bases[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        const double seconds = std::chrono::duration<double>(waits[i]).count();
        // For the third wait the base is 4 seconds, so anything from 3 to 5 seconds passes.
        EXPECT_GE(seconds, bases[i] * 0.75) << i;
        EXPECT_LE(seconds, bases[i] * 1.25) << i;
    }
}

TEST_F(RegistrationFixture, FiveRetryableFailuresEndTheRunWithoutAWaitAfterTheLast)
{
    userStatuses = {500, 500, 500, 500, 500};
    EXPECT_FALSE(test::await(service.registerWithServer()));
    // The count follows the retryable failures and not the waits: five failures, but only four
    // waits between them.
    EXPECT_EQ(service.registrationRetryCount(), 5);
    EXPECT_EQ(waits, (QList<std::chrono::nanoseconds>{1s, 2s, 4s, 8s}));
    EXPECT_EQ(targets().size(), 5);
    EXPECT_EQ(registrationTestStatus(service.lastServerError()), 500);
    EXPECT_FALSE(service.isRegistrationInProgress());
}

// The first attempt gets 201 for the user and 429 for the device, which is retried from the user
// request on. The second gets 201 and then 401, which ends the run without a wait and without
// raising the retry count.
TEST_F(RegistrationFixture, AFailedDeviceStepRegistersTheUserAgainAndOtherStatusesEndTheRunAtOnce)
{
    deviceStatuses = {429, 401};
    EXPECT_FALSE(test::await(service.registerWithServer()));
    EXPECT_EQ(
        targets(), (QList<QByteArray>{registrationUsers, registrationDevices, registrationUsers, registrationDevices}));
    EXPECT_EQ(waits.size(), 1);
    EXPECT_EQ(service.registrationRetryCount(), 1);
    // The failed device step does not take back the user registration that came before it.
    EXPECT_TRUE(service.isUserRegisteredWithServer());
    EXPECT_FALSE(service.isDeviceRegisteredWithServer());
    EXPECT_EQ(registrationTestStatus(service.lastServerError()), 401);
}

TEST_F(RegistrationFixture, ATransferWithoutAnAnswerIsNotRetried)
{
    // Listening for a moment yields a port that was free just now. Once it is closed again, a
    // connection to it should be refused, so no HTTP status ever arrives.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    client.setBasePath(QStringLiteral("http://127.0.0.1:%1").arg(port));

    EXPECT_FALSE(test::await(service.registerWithServer()));
    // The code -1 marks a transfer without an HTTP answer. It differs from the 0 that the helper
    // returns for other exception types.
    EXPECT_EQ(registrationTestStatus(service.lastServerError()), -1);
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_EQ(service.registrationRetryCount(), 0);
}

TEST_F(RegistrationFixture, WithoutACurrentDeviceOrABackendNoDeviceRequestIsSent)
{
    // Shares the settings that the fixture's service has already filled, but was never initialized
    // itself, so it holds no current device.
    UserService noDevice(settings, registration());
    EXPECT_FALSE(test::await(noDevice.registerWithServer()));
    EXPECT_EQ(targets(), QList<QByteArray>{registrationUsers});
    EXPECT_TRUE(noDevice.isUserRegisteredWithServer());

    // The service keeps a pointer to this client, so the change reaches it although it was built
    // earlier.
    client.setBasePath(QString());
    EXPECT_FALSE(test::await(service.registerWithServer()));
    EXPECT_EQ(targets().size(), 1) << "nothing sent without a backend";
    EXPECT_FALSE(service.isRegistrationInProgress());
}

TEST_F(RegistrationFixture, ACallDuringARunJoinsItAndTakesItsResult)
{
    userStatuses = {503};
    std::optional<bool> first;
    std::optional<bool> second;
    // The lambda captures nothing and takes its references as parameters, which are kept in the
    // coroutine frame. Captures would instead live in the lambda object.
    auto run = [](UserService& s, std::optional<bool>& out) -> QCoro::Task<> {
        auto registering = s.registerWithServer();
        out = co_await std::move(registering);
    };
    auto firstRun = run(service, first);
    // No event loop has run since the call, so the flag must already be set before the run first
    // suspends. That is what lets the second call find a run to join.
    EXPECT_TRUE(service.isRegistrationInProgress());
    auto secondRun = run(service, second);
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_EQ(first, true);
    EXPECT_EQ(second, true);
    // The requests are answered 503, 201 and 201. A separate second run would have added another
    // user and device request, making five.
    EXPECT_EQ(targets().size(), 3) << "one run: user, user again, device";
}

} // namespace
