/*
 * Keeps two things in step: the authentication headers in the API client's table and the token
 * state held here. Identity headers are built from the client secret, the user profile and the
 * device id, either directly or on a worker thread, while the token calls write or remove the
 * bearer header. State changes pass through `changeState`, which compares the values before and
 * after and emits signals for the differences. The getters and `hasValidSessionToken` read that
 * state under the same lock.
 */
#include "account/APIAuthService.h"

#include "OrvixAPIClientAPI.h"
#include "account/ClientSecretService.h"
#include "logging/AppLogger.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QMutexLocker>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace orvix {

namespace {

const Logger& apiAuthLog()
{
    static const Logger logger(QStringLiteral("APIAuthService"));
    return logger;
}

// QUuid writes its hex digits in lower case, hence the explicit upper-casing.
QString apiAuthUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

APIAuthService::APIAuthService(ClientSecretService& clientSecretService, Settings& settings,
    OrvixAPIClientAPI& apiClient, Clock now, QObject* parent)
    : QObject(parent)
    , m_clientSecretService(clientSecretService)
    , m_settings(settings)
    , m_apiClient(apiClient)
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

// Takes no lock itself, so the caller must already hold m_lock for the four values to belong
// together.
APIAuthService::TokenState APIAuthService::tokenState() const
{
    return TokenState{m_isConfigured, m_sessionToken, m_tokenExpiresAt, m_refreshThreshold};
}

// `change` runs with the non-recursive mutex held, so it must assign members directly; calling a
// public getter such as sessionToken() from it would deadlock. m_tokenReceivedAt is not part of
// TokenState, so a change to it alone emits nothing.
void APIAuthService::changeState(const std::function<void()>& change)
{
    TokenState before, after;
    {
        QMutexLocker locker(&m_lock);
        before = tokenState();
        change();
        after = tokenState();
    }
    // The signals go out after the lock is released, because a directly connected slot may call a
    // getter that takes the same mutex.
    if (before.isConfigured != after.isConfigured)
        emit isConfiguredChanged();
    if (before.sessionToken != after.sessionToken)
        emit sessionTokenChanged();
    if (before.tokenExpiresAt != after.tokenExpiresAt)
        emit tokenExpiresAtChanged();
    if (before.refreshThreshold != after.refreshThreshold)
        emit refreshThresholdChanged();
}

QString APIAuthService::currentDeviceID()
{
    QString deviceID = m_settings.value(SettingsKeys::deviceID);
    if (deviceID.isEmpty()) {
        deviceID = apiAuthUuidText(QUuid::createUuid());
        m_settings.setValue(SettingsKeys::deviceID, deviceID);
        apiAuthLog().info(QStringLiteral("Generated new device ID"));
    }
    return deviceID;
}

bool APIAuthService::writeIdentityHeaders()
{
    // The secret is fetched before any header is written, so a failure here leaves the header
    // table as it was.
    const std::optional<QString> secret = m_clientSecretService.getOrCreateClientSecret();
    if (!secret)
        return false;
    const QString userID = apiAuthUuidText(m_settings.value(SettingsKeys::userProfile).userId);
    // Ids travel in their canonical upper-case form, however an older install stored them.
    QString deviceID = currentDeviceID();
    // A stored id that does not parse as a UUID is sent unchanged. Only the header value is
    // normalised; the stored setting keeps its own form.
    if (const QUuid parsed = QUuid::fromString(deviceID); !parsed.isNull())
        deviceID = apiAuthUuidText(parsed);
    m_apiClient.setCustomHeader(clientSecretHeader, *secret);
    m_apiClient.setCustomHeader(userIdHeader, userID);
    if (!deviceID.isEmpty())
        m_apiClient.setCustomHeader(deviceIdHeader, deviceID);
    return true;
}

bool APIAuthService::configureAPIAuthenticationSync()
{
    if (!writeIdentityHeaders()) {
        apiAuthLog().error(QStringLiteral("Failed to get or create client secret"));
        return false;
    }
    // Set only after the headers are in place, so a listener to isConfiguredChanged already finds
    // them in the client.
    changeState([this] { m_isConfigured = true; });
    apiAuthLog().debug(QStringLiteral("Successfully configured API authentication with client secret and user ID"));
    return true;
}

QCoro::Task<bool> APIAuthService::configureAPIAuthentication()
{
    // The worker uses `this`, so the service has to outlive the running call.
    QFuture<bool> work = QtConcurrent::run([this] { return configureAPIAuthenticationSync(); });
    co_return co_await work;
}

QCoro::Task<bool> APIAuthService::refreshAuthentication()
{
    QFuture<bool> work = QtConcurrent::run([this] {
        if (!writeIdentityHeaders()) {
            apiAuthLog().error(QStringLiteral("Failed to refresh client secret"));
            return false;
        }
        apiAuthLog().info(QStringLiteral("Successfully refreshed API authentication"));
        return true;
    });
    co_return co_await work;
}

// Stores no expiry or time of receipt. A token set through this call alone, without an earlier
// updateToken, is therefore sent with requests but not reported by hasValidSessionToken.
void APIAuthService::setBearerToken(const QString& token)
{
    m_apiClient.setCustomHeader(authorizationHeader, QStringLiteral("Bearer ") + token);
    changeState([this, &token] { m_sessionToken = token; });
    apiAuthLog().debug(QStringLiteral("Set Bearer token for API requests"));
}

void APIAuthService::updateToken(const QString& accessToken, qint64 expiresIn, qint64 refreshThreshold)
{
    // One clock reading serves both times, so the expiry lies exactly `expiresIn` seconds after
    // the receipt. Listeners hear of a changed expiry or threshold before the changed token, which
    // setBearerToken stores afterwards.
    const QDateTime now = m_now();
    changeState([&] {
        m_tokenReceivedAt = now;
        m_tokenExpiresAt = now.addSecs(expiresIn);
        m_refreshThreshold = double(refreshThreshold);
    });
    setBearerToken(accessToken);
    apiAuthLog().info(QStringLiteral("Updated session token, expires in %1 seconds").arg(expiresIn));
}

// Ends the session only: the identity headers, the configured flag and the refresh threshold stay.
void APIAuthService::clearBearerToken()
{
    changeState([this] {
        m_sessionToken.reset();
        m_tokenExpiresAt.reset();
        m_tokenReceivedAt.reset();
    });
    m_apiClient.removeCustomHeader(authorizationHeader);
    apiAuthLog().debug(QStringLiteral("Cleared Bearer token"));
}

void APIAuthService::clearAPIAuthentication()
{
    for (QLatin1StringView header : {clientSecretHeader, userIdHeader, deviceIdHeader, authorizationHeader})
        m_apiClient.removeCustomHeader(header);
    // The refresh threshold keeps its last value here too; it has no effect until another token
    // arrives.
    changeState([this] {
        m_sessionToken.reset();
        m_tokenExpiresAt.reset();
        m_tokenReceivedAt.reset();
        m_isConfigured = false;
    });
    apiAuthLog().info(QStringLiteral("Cleared API authentication"));
}

bool APIAuthService::isAuthenticated() const
{
    // Asks the header table rather than m_isConfigured, so it also holds after
    // refreshAuthentication has written the headers without setting that flag.
    const QHash<QString, QString> headers = m_apiClient.customHeaders();
    return headers.contains(clientSecretHeader) && headers.contains(userIdHeader);
}

bool APIAuthService::hasValidSessionToken() const
{
    QMutexLocker locker(&m_lock);
    if (!m_sessionToken || m_sessionToken->isEmpty() || !m_tokenExpiresAt || !m_tokenReceivedAt)
        return false;
    // The clock is read with m_lock held, so an injected clock must not call back into this
    // service's locking methods.
    const QDateTime now = m_now();
    if (now >= *m_tokenExpiresAt)
        return false;
    // Compared in milliseconds to keep fractions of a second. With the default threshold of 5400,
    // a token received at 10:00:00 still passes at 11:29:59.900 (5,399,900 < 5,400,000) and fails
    // at 11:30:00, even if it expires at 12:00.
    return double(m_tokenReceivedAt->msecsTo(now)) < m_refreshThreshold * 1000.0;
}

bool APIAuthService::isConfigured() const
{
    QMutexLocker locker(&m_lock);
    return m_isConfigured;
}

std::optional<QString> APIAuthService::sessionToken() const
{
    QMutexLocker locker(&m_lock);
    return m_sessionToken;
}

std::optional<QDateTime> APIAuthService::tokenExpiresAt() const
{
    QMutexLocker locker(&m_lock);
    return m_tokenExpiresAt;
}

double APIAuthService::refreshThreshold() const
{
    QMutexLocker locker(&m_lock);
    return m_refreshThreshold;
}

} // namespace orvix
