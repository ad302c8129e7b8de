#include "account/SessionTokenCoordinator.h"

#include "APIs/AuthAPI.h"
#include "ErrorResponse.h"
#include "OrvixAPIClientAPI.h"
#include "TransportError.h"
#include "account/APIAuthService.h"
#include "account/ClientSecretService.h"
#include "account/UserService.h"
#include "common/SharedOutcome.h"
#include "logging/AppLogger.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

const Logger& sessionTokenLog()
{
    static const Logger logger(QStringLiteral("SessionTokenManager"));
    return logger;
}

QString sessionTokenUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// 8-4-4-4-12 hexadecimal digits in either case, and nothing else (QUuid would also take braces).
QUuid sessionTokenDeviceUuid(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(text).hasMatch() ? QUuid::fromString(text) : QUuid();
}

TokenResponse sessionTokenFromAnswer(const GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse& body)
{
    return TokenResponse{.accessToken = body.accessToken.value_or(QString()),
        .tokenType = body.tokenType.value_or(QStringLiteral("Bearer")),
        .expiresIn = body.expiresIn.value_or(0),
        .refreshThreshold = body.refreshThreshold.value_or(0)};
}

// Sends a token or refresh request; a refusal of the backend becomes the session layer's serverError.
QCoro::Task<TokenResponse> sessionTokenSend(
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse> builder,
    CancellationToken cancellation)
{
    std::optional<ErrorResponse> refused;
    TokenResponse response;
    try {
        auto sending = builder.execute(std::move(cancellation));
        const auto answer = co_await std::move(sending);
        response = sessionTokenFromAnswer(answer.body);
    } catch (const ErrorResponse& error) {
        refused = error;
    }
    if (refused)
        throw SessionTokenError::fromErrorResponse(*refused);
    co_return response;
}

std::optional<SessionTokenError> sessionTokenErrorOf(std::exception_ptr error)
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

bool sessionTokenHasStatus(std::exception_ptr error, const std::function<bool(int)>& test)
{
    const std::optional<SessionTokenError> sessionError = sessionTokenErrorOf(error);
    return sessionError
        && (sessionError->kind == SessionTokenError::Kind::httpError
            || sessionError->kind == SessionTokenError::Kind::serverError)
        && test(sessionError->statusCode);
}

const QString deviceRevokedType = QStringLiteral("device_revoked");
const QString deviceIDConflictType = QStringLiteral("device_id_conflict");

} // namespace

SessionTokenCoordinator::SessionTokenCoordinator(APIAuthService& apiAuthService,
    ClientSecretService& clientSecretService, UserService& userService, OrvixAPIClientAPI& apiClient,
    Settings& settings, Collaborators collaborators, Timing timing, StateDidChange stateDidChange)
    : m_apiAuthService(apiAuthService)
    , m_clientSecretService(clientSecretService)
    , m_userService(userService)
    , m_apiClient(apiClient)
    , m_settings(settings)
    , m_collaborators(std::move(collaborators))
    , m_timing(std::move(timing))
    , m_stateDidChange(std::move(stateDidChange))
{
}

SessionTokenCoordinator::~SessionTokenCoordinator()
{
    // Whatever ends below must not publish into an owner that is going away.
    m_stateDidChange = {};
    *m_alive = false;
    cancelScheduledRefresh();
    if (m_operation)
        m_operation->cancellation.cancel();
}

QDateTime SessionTokenCoordinator::now() const
{
    return m_timing.now ? m_timing.now() : QDateTime::currentDateTimeUtc();
}

SessionTokenSnapshot SessionTokenCoordinator::snapshot() const
{
    return SessionTokenSnapshot{.currentToken = m_currentToken,
        .expiresAt = m_expiresAt,
        .refreshAt = m_refreshAt,
        .isLoading = m_isLoading,
        .lastError = m_lastError,
        .retryCount = m_retryCount};
}

void SessionTokenCoordinator::notify()
{
    if (m_stateDidChange)
        m_stateDidChange(snapshot());
}

bool SessionTokenCoordinator::hasValidToken() const
{
    return m_currentToken && !m_currentToken->isEmpty() && m_expiresAt && *m_expiresAt > now();
}

bool SessionTokenCoordinator::refuseWithoutBackend()
{
    if (!m_apiClient.basePath().isEmpty())
        return false;
    m_lastError = std::make_exception_ptr(SessionTokenError::invalidBaseURL());
    sessionTokenLog().info(QStringLiteral("No backend configured: no session token requested"));
    notify();
    return true;
}

QCoro::Task<bool> SessionTokenCoordinator::ensureValidToken()
{
    if (hasValidToken()) {
        if (m_refreshAt && now() < *m_refreshAt)
            co_return true;
        if (!m_operation && !m_deviceRevoked) {
            sessionTokenLog().debug(QStringLiteral("Token valid but should refresh"));
            // Not awaited: the caller has a valid token now. Being eager, the task registers its operation
            // before this returns, so a second caller joins it instead of starting another.
            QCoro::Task<bool> refreshing = performTokenOperation(m_currentToken.has_value());
        }
        co_return true;
    }
    if (!m_apiClient.basePath().isEmpty() && !m_deviceRevoked)
        sessionTokenLog().info(QStringLiteral("Acquiring new session token"));
    QCoro::Task<bool> acquiring = performTokenOperation(false);
    co_return co_await std::move(acquiring);
}

QCoro::Task<bool> SessionTokenCoordinator::performTokenOperation(bool isRefresh)
{
    if (m_operation) {
        QCoro::Task<bool> joining = SharedOutcome::wait(m_operation->outcome);
        co_return co_await std::move(joining);
    }
    if (refuseWithoutBackend())
        co_return false;
    if (m_deviceRevoked) {
        sessionTokenLog().info(
            QStringLiteral("Device revoked: no session token until this device is registered again"));
        co_return false;
    }
    m_isLoading = true;
    m_lastError = nullptr;
    m_retryCount = 0;
    const Operation operation{QUuid::createUuid(), CancellationToken(), std::make_shared<SharedOutcome>()};
    m_operation = operation;
    notify();
    {
        // Runs by itself; its end finishes the outcome every caller awaits.
        QCoro::Task<> running = runTokenOperation(isRefresh, operation);
    }
    QCoro::Task<bool> waiting = SharedOutcome::wait(operation.outcome);
    co_return co_await std::move(waiting);
}

QCoro::Task<> SessionTokenCoordinator::runTokenOperation(bool isRefresh, Operation operation)
{
    const Alive alive = m_alive;
    bool result = false;
    try {
        if (isRefresh) {
            QCoro::Task<bool> refreshing = refreshCurrentToken(operation.cancellation);
            result = co_await std::move(refreshing);
        } else {
            QCoro::Task<bool> acquiring = acquireTokenWithRetry(operation.cancellation);
            result = co_await std::move(acquiring);
        }
    } catch (...) {
        // A collaborator that threw: the operation fails like any other, and its callers still hear of it.
        m_lastError = std::current_exception();
        sessionTokenLog().error(QStringLiteral("Token operation failed: %1").arg(describeError(m_lastError)));
        result = false;
    }
    if (!*alive)
        co_return;
    if (m_operation && m_operation->id == operation.id) {
        m_operation.reset();
        m_isLoading = false;
        notify();
    }
    operation.outcome->finish(result);
}

QCoro::Task<> SessionTokenCoordinator::cancelTokenOperation()
{
    if (!m_operation)
        co_return;
    const Operation operation = *m_operation;
    operation.cancellation.cancel();
    QCoro::Task<bool> ending = SharedOutcome::wait(operation.outcome);
    co_await std::move(ending);
    if (m_operation && m_operation->id == operation.id) {
        m_operation.reset();
        m_isLoading = false;
    }
}

std::optional<QString> SessionTokenCoordinator::clientSecret()
{
    if (m_collaborators.getClientSecret) {
        if (std::optional<QString> secret = m_collaborators.getClientSecret())
            return secret;
    }
    return m_clientSecretService.getOrCreateClientSecret();
}

QUuid SessionTokenCoordinator::currentUserID()
{
    return m_collaborators.getUserID ? m_collaborators.getUserID() : m_settings.value(SettingsKeys::userProfile).userId;
}

QString SessionTokenCoordinator::getOrCreateDeviceID()
{
    const bool inDefaults
        = !m_settings.userDefaults().string(SettingsKeys::deviceID.key()).value_or(QString()).isEmpty();
    const QString stored
        = m_collaborators.getDeviceID ? m_collaborators.getDeviceID() : m_settings.value(SettingsKeys::deviceID);
    sessionTokenLog().info(QStringLiteral("Device ID lookup: in defaults %1, in settings %2")
                               .arg(inDefaults ? QStringLiteral("yes") : QStringLiteral("no"),
                                   stored.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes")));
    if (!stored.isEmpty())
        return stored;
    const QString made = sessionTokenUuidText(QUuid::createUuid());
    persistDeviceID(made);
    sessionTokenLog().info(QStringLiteral("Generated new device ID: %1").arg(made));
    return made;
}

void SessionTokenCoordinator::persistDeviceID(const QString& deviceID)
{
    if (m_collaborators.persistDeviceID) {
        m_collaborators.persistDeviceID(deviceID);
        return;
    }
    m_settings.setValue(SettingsKeys::deviceID, deviceID);
    m_settings.userDefaults().setObject(SettingsKeys::deviceID.key(), deviceID);
}

std::chrono::nanoseconds SessionTokenCoordinator::backoffDelay(qint64 retry) const
{
    const double base = std::min(initialRetryDelay * std::pow(2.0, double(retry - 1)), maxRetryDelay);
    const double jitter = m_timing.jitter ? std::clamp(m_timing.jitter(), -0.25, 0.25)
                                          : QRandomGenerator::global()->bounded(0.5) - 0.25;
    return std::chrono::nanoseconds(qint64(base * (1.0 + jitter) * 1e9));
}

QCoro::Task<bool> SessionTokenCoordinator::acquireTokenWithRetry(CancellationToken cancellation)
{
    while (m_retryCount < maxRetryAttempts) {
        if (cancellation.isCancelled())
            co_return false;
        const std::optional<QString> secret = clientSecret();
        if (!secret) {
            m_lastError = std::make_exception_ptr(SessionTokenError::noClientSecret());
            sessionTokenLog().error(QStringLiteral("Failed to acquire token: no client secret"));
            notify();
            co_return false;
        }
        const QUuid userID = currentUserID();
        const QUuid deviceID = sessionTokenDeviceUuid(getOrCreateDeviceID());
        if (deviceID.isNull()) {
            m_lastError = std::make_exception_ptr(SessionTokenError::noDeviceID());
            sessionTokenLog().error(QStringLiteral("Failed to acquire token: invalid device ID"));
            notify();
            co_return false;
        }

        std::exception_ptr failure;
        TokenResponse response;
        try {
            QCoro::Task<TokenResponse> requesting = requestToken(userID, deviceID, *secret, cancellation);
            response = co_await std::move(requesting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (cancellation.isCancelled())
            co_return false;
        if (!failure) {
            applyTokenResponse(response);
            m_consecutiveAuthFailures = 0;
            m_lastError = nullptr;
            sessionTokenLog().info(
                QStringLiteral("Session token acquired, expires in %1 seconds").arg(response.expiresIn));
            notify();
            co_return true;
        }

        m_lastError = failure;
        notify();
        const std::optional<QString> type = errorType(failure);
        if (type == deviceRevokedType) {
            recordRevokedDevice(failure);
            co_return false;
        }
        if (type == deviceIDConflictType) {
            sessionTokenLog().error(
                QStringLiteral("Auth error type %1 detected, rotating identity immediately").arg(*type));
            QCoro::Task<bool> rotating = rotateDuringAcquisition(*type, cancellation);
            if (!co_await std::move(rotating))
                co_return false;
            continue;
        }
        if (isAuthFailure(failure)) {
            ++m_consecutiveAuthFailures;
            sessionTokenLog().error(QStringLiteral("Auth failure detected (count: %1/%2)")
                                        .arg(m_consecutiveAuthFailures)
                                        .arg(authFailureThreshold));
            if (m_consecutiveAuthFailures >= authFailureThreshold) {
                sessionTokenLog().error(QStringLiteral("Auth failure threshold reached, attempting identity rotation"));
                QCoro::Task<bool> rotating = rotateDuringAcquisition(QString(), cancellation);
                if (!co_await std::move(rotating))
                    co_return false;
                continue;
            }
        }
        if (isRetryable(failure)) {
            ++m_retryCount;
            notify();
            if (m_retryCount >= maxRetryAttempts)
                break;
            const std::chrono::nanoseconds delay = backoffDelay(m_retryCount);
            sessionTokenLog().error(QStringLiteral("Token acquisition failed, retrying in %1s (attempt %2/%3): %4")
                                        .arg(std::chrono::duration_cast<std::chrono::seconds>(delay).count())
                                        .arg(m_retryCount)
                                        .arg(maxRetryAttempts)
                                        .arg(describeError(failure)));
            QCoro::Task<> waiting = sleep(delay, cancellation);
            co_await std::move(waiting);
            if (cancellation.isCancelled())
                co_return false;
            continue;
        }
        sessionTokenLog().error(
            QStringLiteral("Token acquisition failed with non-retryable error: %1").arg(describeError(failure)));
        co_return false;
    }
    sessionTokenLog().error(QStringLiteral("Token acquisition failed after %1 attempts").arg(maxRetryAttempts));
    notify();
    co_return false;
}

QCoro::Task<bool> SessionTokenCoordinator::rotateDuringAcquisition(QString reason, CancellationToken cancellation)
{
    // The rotation clears the token and the count; a running acquisition keeps counting its attempts.
    const qint64 retriesBefore = m_retryCount;
    QCoro::Task<bool> rotating = rotateIdentity();
    const bool rotated = co_await std::move(rotating);
    if (cancellation.isCancelled())
        co_return false;
    if (!rotated) {
        sessionTokenLog().error(reason.isEmpty() ? QStringLiteral("Identity rotation failed")
                                                 : QStringLiteral("Identity rotation failed after %1").arg(reason));
        co_return false;
    }
    m_consecutiveAuthFailures = 0;
    m_retryCount = retriesBefore + 1;
    notify();
    sessionTokenLog().info(reason.isEmpty()
            ? QStringLiteral("Identity rotated successfully, retrying token acquisition")
            : QStringLiteral("Identity rotated after %1, retrying token acquisition").arg(reason));
    co_return true;
}

void SessionTokenCoordinator::recordRevokedDevice(std::exception_ptr failure)
{
    // The user took this device away from the account: signing it in again behind their back would undo
    // that. It stays signed out until they ask for a new registration.
    m_deviceRevoked = true;
    clearTokenState();
    m_lastError = failure;
    sessionTokenLog().error(
        QStringLiteral("Device revoked: signed out until this device is registered again on the user's request"));
    notify();
}

QCoro::Task<bool> SessionTokenCoordinator::refreshCurrentToken(CancellationToken cancellation)
{
    if (!m_currentToken) {
        sessionTokenLog().debug(QStringLiteral("No token to refresh, acquiring new one"));
        QCoro::Task<bool> acquiring = acquireTokenWithRetry(cancellation);
        co_return co_await std::move(acquiring);
    }
    std::exception_ptr failure;
    TokenResponse response;
    try {
        QCoro::Task<TokenResponse> requesting = requestRefresh(*m_currentToken, cancellation);
        response = co_await std::move(requesting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (cancellation.isCancelled())
        co_return false;
    if (!failure) {
        applyTokenResponse(response);
        m_lastError = nullptr;
        sessionTokenLog().debug(QStringLiteral("Session token refreshed"));
        notify();
        co_return true;
    }
    m_lastError = failure;
    sessionTokenLog().error(QStringLiteral("Failed to refresh session token: %1").arg(describeError(failure)));
    notify();
    if (errorType(failure) == deviceRevokedType) {
        recordRevokedDevice(failure);
        co_return false;
    }
    QCoro::Task<bool> acquiring = acquireTokenWithRetry(cancellation);
    co_return co_await std::move(acquiring);
}

QDateTime SessionTokenCoordinator::refreshTime(const QDateTime& receivedAt, qint64 expiresIn, qint64 refreshThreshold)
{
    const qint64 dueMs
        = refreshThreshold > 0 && refreshThreshold < expiresIn ? refreshThreshold * 1000 : expiresIn * 900;
    const qint64 earliestMs = std::min<qint64>(30'000, expiresIn * 500);
    return receivedAt.addMSecs(std::max(dueMs, earliestMs));
}

void SessionTokenCoordinator::applyTokenResponse(const TokenResponse& response)
{
    const QDateTime receivedAt = now();
    m_currentToken = response.accessToken;
    m_expiresAt = receivedAt.addSecs(response.expiresIn);
    m_refreshAt = refreshTime(receivedAt, response.expiresIn, response.refreshThreshold);
    if (m_collaborators.updateToken)
        m_collaborators.updateToken(response);
    else
        m_apiAuthService.updateToken(response.accessToken, response.expiresIn, response.refreshThreshold);
    scheduleRefresh();
}

void SessionTokenCoordinator::cancelScheduledRefresh()
{
    if (!m_scheduledRefresh)
        return;
    const CancellationToken cancellation = m_scheduledRefresh->cancellation;
    m_scheduledRefresh.reset();
    cancellation.cancel();
}

void SessionTokenCoordinator::scheduleRefresh()
{
    cancelScheduledRefresh();
    if (!m_refreshAt)
        return;
    const std::chrono::nanoseconds delay = std::max<std::chrono::nanoseconds>(
        std::chrono::nanoseconds(0), std::chrono::milliseconds(now().msecsTo(*m_refreshAt)));
    const ScheduledRefresh scheduled{QUuid::createUuid(), CancellationToken()};
    m_scheduledRefresh = scheduled;
    sessionTokenLog().debug(QStringLiteral("Scheduling token refresh in %1 seconds")
                                .arg(std::chrono::duration_cast<std::chrono::seconds>(delay).count()));
    QCoro::Task<> running = runScheduledRefresh(scheduled.id, delay, scheduled.cancellation);
}

QCoro::Task<> SessionTokenCoordinator::runScheduledRefresh(
    QUuid id, std::chrono::nanoseconds delay, CancellationToken cancellation)
{
    // Always a wait, even of nothing: the refresh must not start inside the operation that scheduled it.
    QCoro::Task<> waiting = sleep(delay, cancellation);
    co_await std::move(waiting);
    if (cancellation.isCancelled())
        co_return;
    QCoro::Task<bool> refreshing = performTokenOperation(m_currentToken.has_value());
    co_await std::move(refreshing);
    if (m_scheduledRefresh && m_scheduledRefresh->id == id)
        m_scheduledRefresh.reset();
}

void SessionTokenCoordinator::clearTokenState()
{
    m_currentToken.reset();
    m_expiresAt.reset();
    m_refreshAt.reset();
    m_lastError = nullptr;
    m_retryCount = 0;
    cancelScheduledRefresh();
    if (m_collaborators.clearBearerToken)
        m_collaborators.clearBearerToken();
    else
        m_apiAuthService.clearBearerToken();
    sessionTokenLog().info(QStringLiteral("Session token cleared"));
}

QCoro::Task<bool> SessionTokenCoordinator::rotateIdentity()
{
    const Alive alive = m_alive;
    const QString deviceID = sessionTokenUuidText(QUuid::createUuid());
    persistDeviceID(deviceID);
    sessionTokenLog().info(QStringLiteral("Rotated device ID to %1").arg(deviceID));

    bool regenerated = m_collaborators.regenerateClientSecret && m_collaborators.regenerateClientSecret();
    if (!regenerated)
        regenerated = m_clientSecretService.regenerateClientSecret().has_value();
    if (!regenerated) {
        sessionTokenLog().error(QStringLiteral("Failed to regenerate client secret during identity rotation"));
        co_return false;
    }
    if (m_collaborators.configureAPIAuthenticationSync)
        m_collaborators.configureAPIAuthenticationSync();
    else
        m_apiAuthService.configureAPIAuthenticationSync();
    if (m_collaborators.ensureCurrentDeviceRegistered)
        m_collaborators.ensureCurrentDeviceRegistered();
    else
        m_userService.ensureCurrentDeviceRegistered();
    if (m_collaborators.updateCurrentDeviceInfo)
        m_collaborators.updateCurrentDeviceInfo();
    else
        m_userService.updateCurrentDeviceInfo();

    bool registered = false;
    if (m_collaborators.registerWithServer) {
        QCoro::Task<bool> registering = m_collaborators.registerWithServer();
        registered = co_await std::move(registering);
    } else {
        QCoro::Task<bool> registering = m_userService.registerWithServer();
        registered = co_await std::move(registering);
    }
    if (!*alive)
        co_return false;
    if (!registered) {
        sessionTokenLog().error(QStringLiteral("Failed to register with server after identity rotation"));
        co_return false;
    }
    clearTokenState();
    m_deviceRevoked = false;
    co_return true;
}

QCoro::Task<TokenResponse> SessionTokenCoordinator::requestToken(
    QUuid userID, QUuid deviceID, QString clientSecret, CancellationToken cancellation)
{
    TokenResponse response;
    if (m_collaborators.requestToken) {
        QCoro::Task<TokenResponse> requesting = m_collaborators.requestToken(userID, deviceID, clientSecret);
        response = co_await std::move(requesting);
    } else {
        QCoro::Task<TokenResponse> requesting = defaultRequestToken(userID, deviceID, clientSecret, cancellation);
        response = co_await std::move(requesting);
    }
    // A token that is empty or already spent would count as held while every call with it fails.
    if (response.accessToken.isEmpty() || response.expiresIn <= 0)
        throw SessionTokenError::invalidResponse();
    co_return response;
}

QCoro::Task<TokenResponse> SessionTokenCoordinator::requestRefresh(QString accessToken, CancellationToken cancellation)
{
    TokenResponse response;
    if (m_collaborators.requestRefresh) {
        QCoro::Task<TokenResponse> requesting = m_collaborators.requestRefresh(accessToken);
        response = co_await std::move(requesting);
    } else {
        QCoro::Task<TokenResponse> requesting = defaultRequestRefresh(accessToken, cancellation);
        response = co_await std::move(requesting);
    }
    if (response.accessToken.isEmpty() || response.expiresIn <= 0)
        throw SessionTokenError::invalidResponse();
    co_return response;
}

QCoro::Task<TokenResponse> SessionTokenCoordinator::defaultRequestToken(
    QUuid userID, QUuid deviceID, QString clientSecret, CancellationToken cancellation)
{
    const AuthAPI auth(m_apiClient);
    return sessionTokenSend(auth.apiV1AuthTokenPostWithRequestBuilder(
                                clientSecret, sessionTokenUuidText(userID), sessionTokenUuidText(deviceID)),
        std::move(cancellation));
}

QCoro::Task<TokenResponse> SessionTokenCoordinator::defaultRequestRefresh(
    QString accessToken, CancellationToken cancellation)
{
    const AuthAPI auth(m_apiClient);
    return sessionTokenSend(
        auth.apiV1AuthRefreshPostWithRequestBuilder(QStringLiteral("Bearer ") + accessToken), std::move(cancellation));
}

QCoro::Task<> SessionTokenCoordinator::sleep(std::chrono::nanoseconds delay, CancellationToken cancellation)
{
    if (m_timing.sleep) {
        QCoro::Task<> waiting = m_timing.sleep(delay, cancellation);
        co_await std::move(waiting);
        co_return;
    }
    if (cancellation.isCancelled())
        co_return;
    // The gate and its timer belong to the coordinator: when it goes, they go, and the wait never ends.
    auto* gate = new SharedOutcome(&m_context);
    auto* timer = new QTimer(gate);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, gate, [gate] { gate->finish(true); });
    timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
    const QPointer<SharedOutcome> guard(gate);
    cancellation.onCancel([guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [guard] {
                if (guard)
                    guard->finish(false);
            });
    });
    auto finishing = qCoro(gate, &SharedOutcome::finished);
    co_await std::move(finishing);
    gate->deleteLater();
}

bool SessionTokenCoordinator::isAuthFailure(std::exception_ptr error)
{
    return sessionTokenHasStatus(error, [](int status) { return status == 401 || status == 403; });
}

bool SessionTokenCoordinator::isRetryable(std::exception_ptr error)
{
    if (sessionTokenHasStatus(error, [](int status) { return status == 429 || status >= 500; }))
        return true;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        switch (transport.code) {
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
            return true;
        default:
            return false;
        }
    } catch (...) {
    }
    return false;
}

std::optional<QString> SessionTokenCoordinator::errorType(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SessionTokenError& sessionError) {
        return sessionError.kind == SessionTokenError::Kind::serverError ? sessionError.type : std::nullopt;
    } catch (const ErrorResponse& response) {
        return SessionTokenError::fromErrorResponse(response).type;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace orvix
