/*
 * Exercises the service that keeps the API client's authentication headers in step with the client
 * secret, the stored user and device ids and the session token. Configuring writes the identity
 * headers, updating a token adds the bearer header, and the two clearing calls remove one part or
 * everything. The tests observe the result through the client's custom headers and move time by
 * hand to probe the token's validity.
 */
#include "account/APIAuthService.h"

#include "FakeSecretStore.h"
#include "OrvixAPIClientAPI.h"
#include "TestSupport.h"
#include "account/ClientSecretService.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Everything runs in memory or on fakes. The members hold references to one another, so their
// order matters: each must be declared after the ones it is built from, with auth last.
class APIAuthFixture : public ::testing::Test {
protected:
    QHash<QString, QString> headers() const { return client.customHeaders(); }
    QString header(const char* name) const { return headers().value(QString::fromLatin1(name)); }

    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    FakeSecretStore keychain;
    ClientSecretService secrets{keychain};
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    QNetworkAccessManager network;
    OrvixAPIClientAPI client{network};
    // The clock reads the now member at each call, so assigning to now moves the service's time.
    APIAuthService auth{secrets, settings, client, [this] { return now; }};
};

TEST_F(APIAuthFixture, ConfiguringWritesTheIdentityHeadersAndMakesADeviceIdOnce)
{
    ASSERT_TRUE(settings.value(SettingsKeys::deviceID).isEmpty());
    // A header that configuring does not own is set first, to show below that two runs leave it
    // alone.
    client.setCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer kept"));
    ASSERT_TRUE(auth.configureAPIAuthenticationSync());

    EXPECT_TRUE(auth.isConfigured());
    EXPECT_EQ(header("X-Client-Secret"), secrets.getOrCreateClientSecret().value());
    const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(canonical.match(header("X-User-ID")).hasMatch()) << header("X-User-ID").toStdString();
    // QUuid prints lower-case digits, so the stored id is upper-cased before it is compared with
    // the header.
    EXPECT_EQ(
        header("X-User-ID"), settings.value(SettingsKeys::userProfile).userId.toString(QUuid::WithoutBraces).toUpper());
    const QString deviceID = settings.value(SettingsKeys::deviceID);
    EXPECT_TRUE(canonical.match(deviceID).hasMatch());
    EXPECT_EQ(header("X-Device-ID"), deviceID);

    ASSERT_TRUE(auth.configureAPIAuthenticationSync());
    EXPECT_EQ(header("X-Device-ID"), deviceID) << "the stored id is kept";
    EXPECT_EQ(header("Authorization"), QStringLiteral("Bearer kept"));

    settings.setValue(SettingsKeys::deviceID, QStringLiteral("any-form"));
    ASSERT_TRUE(auth.configureAPIAuthenticationSync());
    EXPECT_EQ(header("X-Device-ID"), QStringLiteral("any-form")) << "a stored id is used as it stands";
}

TEST_F(APIAuthFixture, WithoutAClientSecretNothingChanges)
{
    // With the key store refusing writes no new secret can be saved. Configuring must then fail
    // before it writes any header, so that the client is not left with half an identity.
    keychain.failStores = true;
    EXPECT_FALSE(auth.configureAPIAuthenticationSync());
    EXPECT_FALSE(auth.isConfigured());
    EXPECT_TRUE(headers().isEmpty());
    EXPECT_FALSE(test::await(auth.refreshAuthentication()));
    EXPECT_TRUE(headers().isEmpty());
}

TEST_F(APIAuthFixture, ClearingAndRefreshingMoveTheIdentityHeadersAndIsAuthenticatedFollows)
{
    EXPECT_FALSE(auth.isAuthenticated());
    ASSERT_TRUE(test::await(auth.configureAPIAuthentication()));
    EXPECT_TRUE(auth.isConfigured());
    EXPECT_TRUE(auth.isAuthenticated()) << "no device id header or token needed";

    auth.updateToken(QStringLiteral("tok"), 7200, 5400);
    // Dropping the bearer token leaves the identity headers in place, and those alone decide
    // isAuthenticated.
    auth.clearBearerToken();
    EXPECT_TRUE(auth.isAuthenticated());
    EXPECT_FALSE(headers().contains(QStringLiteral("Authorization")));

    auth.updateToken(QStringLiteral("tok"), 7200, 5400);
    auth.clearAPIAuthentication();
    EXPECT_FALSE(auth.isAuthenticated());
    EXPECT_FALSE(auth.isConfigured());
    EXPECT_TRUE(headers().isEmpty());
    EXPECT_EQ(auth.sessionToken(), std::nullopt);
    // The refresh threshold outlives the clearing, although the token it came with is gone.
    EXPECT_EQ(auth.refreshThreshold(), 5400.0);

    ASSERT_TRUE(test::await(auth.refreshAuthentication()));
    EXPECT_TRUE(auth.isAuthenticated());
    EXPECT_FALSE(auth.isConfigured()) << "a refresh leaves the flag as it was";
}

TEST_F(APIAuthFixture, ATokenIsValidWhileFewerThanItsThresholdSecondsHavePassedAndItsExpiryLiesAhead)
{
    auth.updateToken(QStringLiteral("tok"), 7200, 5400);
    EXPECT_EQ(header("Authorization"), QStringLiteral("Bearer tok"));
    EXPECT_EQ(auth.tokenExpiresAt(), now.addSecs(7200));
    const QDateTime received = now;

    // Validity ends at whichever limit comes first. With 7200 and 5400 the token is refused at
    // 5400 seconds, though 1800 remain before expiry; with 600 and 5400 the expiry ends it at 600.
    // Both limits are exclusive, hence the pairs one second apart.
    const struct {
        qint64 expiresIn, threshold, elapsedSeconds;
        bool valid;
    } cases[] = {
        {7200, 5400, 0, true},
        {7200, 5400, 5399, true},
        {7200, 5400, 5400, false},
        // Other lifetimes: the threshold counts from receipt, the expiry still bounds it.
        {3600, 2700, 2699, true},
        {3600, 2700, 2700, false},
        {600, 5400, 599, true},
        {600, 5400, 600, false},
    };
    for (const auto& row : cases) {
        // The clock goes back before each update because the time of receipt is taken from it;
        // only then is it moved on by the elapsed seconds.
        now = received;
        auth.updateToken(QStringLiteral("tok"), row.expiresIn, row.threshold);
        now = received.addSecs(row.elapsedSeconds);
        EXPECT_EQ(auth.hasValidSessionToken(), row.valid)
            << row.expiresIn << " " << row.threshold << " " << row.elapsedSeconds;
    }

    now = received;
    // An empty token is still stored and sent as a header with nothing after the space, but it
    // does not count as valid.
    auth.updateToken(QString(), 7200, 5400);
    EXPECT_FALSE(auth.hasValidSessionToken()) << "an empty token";
    EXPECT_EQ(header("Authorization"), QStringLiteral("Bearer "));
    auth.updateToken(QStringLiteral("tok"), 7200, 5400);
    auth.clearBearerToken();
    EXPECT_FALSE(auth.hasValidSessionToken());
    EXPECT_EQ(auth.tokenExpiresAt(), std::nullopt);
}

} // namespace
