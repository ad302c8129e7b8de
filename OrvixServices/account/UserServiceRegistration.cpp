// The half of UserService that registers the user and this machine with the backend.
#include "account/UserService.h"

#include "APIs/DevicesAPI.h"
#include "APIs/UsersAPI.h"
#include "ErrorResponse.h"
#include "OpenISO8601DateFormatter.h"
#include "OrvixAPIClientAPI.h"
#include "account/APIAuthService.h"
#include "account/ClientSecretService.h"
#include "logging/AppLogger.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QMutexLocker>
#include <QRandomGenerator>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

const Logger& registrationLog()
{
    static const Logger logger(QStringLiteral("UserService"));
    return logger;
}

QString registrationUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The status of a backend failure, when the error is one.
std::optional<int> registrationStatus(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ErrorResponse& response) {
        return response.code;
    } catch (...) {
    }
    return std::nullopt;
}

bool hasBackend(const OrvixAPIClientAPI* client)
{
    return client && !client->basePath().isEmpty();
}

} // namespace

bool UserService::isRetryableError(std::exception_ptr error)
{
    // The client reports a transfer that got no HTTP answer as status -1: not retried, as the backend
    // never said anything that might change.
    const std::optional<int> status = registrationStatus(error);
    return status && (*status == 429 || *status > 499);
}

void UserService::updateRegistrationState(const std::function<void()>& change)
{
    {
        QMutexLocker locker(&m_stateLock);
        change();
    }
    emit registrationStateChanged();
}

bool UserService::isUserRegisteredWithServer() const
{
    QMutexLocker locker(&m_stateLock);
    return m_isUserRegisteredWithServer;
}

bool UserService::isDeviceRegisteredWithServer() const
{
    QMutexLocker locker(&m_stateLock);
    return m_isDeviceRegisteredWithServer;
}

std::exception_ptr UserService::lastServerError() const
{
    QMutexLocker locker(&m_stateLock);
    return m_lastServerError;
}

qint64 UserService::registrationRetryCount() const
{
    QMutexLocker locker(&m_stateLock);
    return m_registrationRetryCount;
}

bool UserService::isRegistrationInProgress() const
{
    QMutexLocker locker(&m_stateLock);
    return m_isRegistrationInProgress;
}

bool UserService::recordRegistrationAnswer(std::exception_ptr failure, const QString& step, const QString& idText)
{
    const bool isUser = step == u"User";
    // A user or device the backend already knows is as good as one it has just accepted.
    const bool known = failure && registrationStatus(failure) == 409;
    if (!failure || known) {
        updateRegistrationState([this, isUser] {
            (isUser ? m_isUserRegisteredWithServer : m_isDeviceRegisteredWithServer) = true;
            m_lastServerError = nullptr;
        });
        if (known)
            registrationLog().debug(QStringLiteral("%1 already registered with server: %2").arg(step, idText));
        else
            registrationLog().info(QStringLiteral("%1 registered with server: %2").arg(step, idText));
        return true;
    }
    updateRegistrationState([this, failure] { m_lastServerError = failure; });
    registrationLog().error(
        QStringLiteral("Failed to register %1 with server: %2").arg(step.toLower(), describeError(failure)));
    return false;
}

QCoro::Task<bool> UserService::registerUserWithServer()
{
    if (!hasBackend(m_registration.apiClient))
        co_return false;
    const UserProfile profile = userProfile();
    const QString userIDText = registrationUuidText(profile.userId);
    GithubComAudioTranscriptionBackendInternalModelsUserCreateParams body;
    body.firstSeen = OpenISO8601DateFormatter::string(profile.firstSeen);
    body.hasStartedFirstRecording = profile.hasStartedFirstRecording;
    body.id = userIDText;
    body.totalTranscriptionTime = profile.totalTranscriptionTime;
    body.transcribedWpm = profile.transcribedWPM;
    body.transcriptionWordCount = profile.transcriptionWordCount;

    std::exception_ptr failure;
    try {
        const UsersAPI users(*m_registration.apiClient);
        const auto builder = users.apiV1UsersPostWithRequestBuilder(body);
        auto sending = builder.execute();
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return recordRegistrationAnswer(failure, QStringLiteral("User"), userIDText);
}

QCoro::Task<bool> UserService::registerDeviceWithServer()
{
    const std::optional<Device> device = currentDevice();
    if (!device) {
        registrationLog().error(QStringLiteral("Cannot register device with server - no current device"));
        co_return false;
    }
    if (!hasBackend(m_registration.apiClient) || !m_registration.clientSecretService)
        co_return false;
    const std::optional<QString> secret = m_registration.clientSecretService->getOrCreateClientSecret();
    if (!secret) {
        registrationLog().error(QStringLiteral("Cannot register device with server - no client secret"));
        co_return false;
    }
    if (m_registration.apiAuthService) {
        auto refreshing = m_registration.apiAuthService->refreshAuthentication();
        co_await std::move(refreshing);
    }

    const QString userIDText = registrationUuidText(userProfile().userId);
    const QString deviceIDText = registrationUuidText(device->deviceId);
    GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams body;
    body.appVersion = device->appVersion;
    body.clientSecret = *secret;
    body.deviceId = deviceIDText;
    body.id = registrationUuidText(device->id);
    body.model = device->model;
    body.osVersion = device->osVersion;
    body.platform = device->platform;
    body.userId = userIDText;

    std::exception_ptr failure;
    try {
        const DevicesAPI devices(*m_registration.apiClient);
        const auto builder = devices.apiV1DevicesRegisterPostWithRequestBuilder(*secret, userIDText, body);
        auto sending = builder.execute();
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return recordRegistrationAnswer(failure, QStringLiteral("Device"), deviceIDText);
}

std::chrono::nanoseconds UserService::backoffDelay(qint64 retry) const
{
    const double base = std::min(initialRetryDelay * std::pow(2.0, double(retry - 1)), maxRetryDelay);
    const double jitter = m_registration.jitter ? std::clamp(m_registration.jitter(), -0.25, 0.25)
                                                : QRandomGenerator::global()->bounded(0.5) - 0.25;
    return std::chrono::nanoseconds(qint64(base * (1.0 + jitter) * 1e9));
}

QCoro::Task<bool> UserService::registerWithServer()
{
    bool joining = false;
    {
        QMutexLocker locker(&m_stateLock);
        if (m_isRegistrationInProgress) {
            joining = true;
        } else {
            m_isRegistrationInProgress = true;
            m_registrationRetryCount = 0;
        }
    }
    if (joining) {
        // One run at a time; a caller arriving meanwhile takes that run's result rather than a refusal.
        registrationLog().debug(QStringLiteral("Registration already in progress"));
        auto finished = qCoro(this, &UserService::registrationFinished);
        const bool result = co_await std::move(finished);
        co_return result;
    }
    emit registrationStateChanged();
    bool result = false;
    if (hasBackend(m_registration.apiClient)) {
        auto running = runRegistration();
        result = co_await std::move(running);
    } else {
        registrationLog().info(QStringLiteral("No backend configured: registration skipped"));
    }
    updateRegistrationState([this] { m_isRegistrationInProgress = false; });
    emit registrationFinished(result);
    co_return result;
}

QCoro::Task<bool> UserService::runRegistration()
{
    while (registrationRetryCount() < maxRetryAttempts) {
        auto registeringUser = registerUserWithServer();
        const bool userRegistered = co_await std::move(registeringUser);
        const char* failedStep = nullptr;
        if (userRegistered) {
            auto registeringDevice = registerDeviceWithServer();
            const bool deviceRegistered = co_await std::move(registeringDevice);
            if (deviceRegistered) {
                registrationLog().info(QStringLiteral("Server registration complete: user and device registered"));
                co_return true;
            }
            failedStep = "Device";
        } else {
            failedStep = "User";
        }
        if (!isRetryableError(lastServerError())) {
            registrationLog().error(
                QStringLiteral("%1 registration failed with non-retryable error").arg(QLatin1String(failedStep)));
            co_return false;
        }
        qint64 retry = 0;
        updateRegistrationState([this, &retry] { retry = ++m_registrationRetryCount; });
        if (retry >= maxRetryAttempts)
            break;
        const std::chrono::nanoseconds delay = backoffDelay(retry);
        registrationLog().error(QStringLiteral("%1 registration failed, retrying in %2s (attempt %3/%4)")
                                    .arg(QLatin1String(failedStep))
                                    .arg(std::chrono::duration_cast<std::chrono::seconds>(delay).count())
                                    .arg(retry)
                                    .arg(maxRetryAttempts));
        if (m_registration.sleep) {
            auto waiting = m_registration.sleep(delay);
            co_await std::move(waiting);
        } else {
            auto waiting = QCoro::sleepFor(delay);
            co_await std::move(waiting);
        }
    }
    registrationLog().error(QStringLiteral("Server registration failed after %1 attempts").arg(maxRetryAttempts));
    co_return false;
}

QCoro::Task<> UserService::initializeWithServerRegistration()
{
    ensureCurrentDeviceRegistered();
    updateCurrentDeviceInfo();
    auto registering = registerWithServer();
    co_await std::move(registering);
    registrationLog().info(QStringLiteral("UserService fully initialized with server registration"));
}

} // namespace orvix
