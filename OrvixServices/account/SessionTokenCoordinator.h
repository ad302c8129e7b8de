#pragma once

#include "Cancellation.h"
#include "account/SessionTokenError.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class APIAuthService;
class ClientSecretService;
class OrvixAPIClientAPI;
class Settings;
class SharedOutcome;
class UserService;

// A copy of the coordinator's published state at one moment.
struct SessionTokenSnapshot {
    std::optional<QString> currentToken;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> refreshAt;
    bool isLoading = false;
    std::exception_ptr lastError;
    qint64 retryCount = 0;
};

// What the coordinator does through its neighbours. Each member left empty runs the default: the services
// and the backend client the coordinator was built with. Tests replace single steps.
struct SessionTokenCollaborators {
    std::function<std::optional<QString>()> getClientSecret;
    std::function<QUuid()> getUserID;
    std::function<QString()> getDeviceID;
    std::function<void(const QString&)> persistDeviceID;
    // Both may throw; a backend client failure is read as a SessionTokenError::serverError.
    std::function<QCoro::Task<TokenResponse>(QUuid userID, QUuid deviceID, QString clientSecret)> requestToken;
    std::function<QCoro::Task<TokenResponse>(QString accessToken)> requestRefresh;
    std::function<void(const TokenResponse&)> updateToken;
    std::function<void()> clearBearerToken;
    std::function<bool()> regenerateClientSecret;
    std::function<void()> configureAPIAuthenticationSync;
    std::function<void()> ensureCurrentDeviceRegistered;
    std::function<void()> updateCurrentDeviceInfo;
    std::function<QCoro::Task<bool>()> registerWithServer;
};

// Time and waiting, injected so that tests move them by hand.
struct SessionTokenTiming {
    std::function<QDateTime()> now;
    // Waits `delay`; a wait whose token is cancelled ends early. By default a timer of the coordinator's.
    std::function<QCoro::Task<>(std::chrono::nanoseconds delay, CancellationToken cancellation)> sleep;
    // Drawn uniformly from [-0.25, 0.25] for each backoff. By default the system's generator.
    std::function<double()> jitter;
};

// The single owner of the bearer session token. It acquires a token for the install's identity, refreshes
// it on a timer before it runs out, retries failed acquisitions with jittered backoff, and gives the install
// a new identity when the backend says its device id is taken or it was refused three times in a row.
// Every accepted token goes to the API auth service, which writes the "Authorization" header.
//
// It lives on the thread that made it (the main thread) and all its operations must be started there: that
// thread is its serial executor, and its state needs no lock. One token operation, acquisition or refresh,
// runs at a time; callers that ask meanwhile share its result. Failures are reported as false with the
// reason in lastError; nothing is thrown. Neither the token nor the client secret is ever logged.
//
// Sound behaviour beyond the plain design:
// - Without a backend, nothing is requested: false, lastError invalidBaseURL, one info line.
// - A device the backend calls revoked stays signed out: the coordinator drops its token and sends no
//   automatic token request in this process until rotateIdentity() succeeds on the user's request.
// - An answer without an access token or with a lifetime of zero or less is refused (invalidResponse).
// - The refresh falls due at the threshold when 0 < threshold < lifetime, else at 90 % of the lifetime, and
//   never sooner than min(30 s, lifetime / 2) after receipt, so a backend's odd threshold cannot make it
//   refresh without pause.
class SessionTokenCoordinator {
public:
    using Collaborators = SessionTokenCollaborators;
    using Timing = SessionTokenTiming;
    using StateDidChange = std::function<void(const SessionTokenSnapshot&)>;

    static constexpr int authFailureThreshold = 3;
    static constexpr qint64 maxRetryAttempts = 5;
    static constexpr double initialRetryDelay = 1.0;
    static constexpr double maxRetryDelay = 60.0;

    SessionTokenCoordinator(APIAuthService& apiAuthService, ClientSecretService& clientSecretService,
        UserService& userService, OrvixAPIClientAPI& apiClient, Settings& settings, Collaborators collaborators = {},
        Timing timing = {}, StateDidChange stateDidChange = {});
    ~SessionTokenCoordinator();
    SessionTokenCoordinator(const SessionTokenCoordinator&) = delete;
    SessionTokenCoordinator& operator=(const SessionTokenCoordinator&) = delete;

    // True at once while a valid token is held (starting a background refresh when one is due);
    // otherwise the result of an acquisition.
    QCoro::Task<bool> ensureValidToken();
    // The one token operation: a refresh of the held token (or an acquisition when none is held), or an
    // acquisition; joins the operation in flight.
    QCoro::Task<bool> performTokenOperation(bool isRefresh);
    // Cancels the operation in flight and waits for it to end; it returns false and applies nothing.
    QCoro::Task<> cancelTokenOperation();
    // Drops the token, its times, lastError and the timed refresh, and the bearer header. Notifies nobody.
    void clearTokenState();
    // New device id, new client secret, identity headers rewritten, this machine's record ensured and
    // updated, registration with the backend; on success the token is cleared (and a revoked device may
    // sign in again).
    QCoro::Task<bool> rotateIdentity();

    SessionTokenSnapshot snapshot() const;
    // Calls stateDidChange with a fresh snapshot.
    void notify();

    std::optional<QString> currentToken() const { return m_currentToken; }
    int consecutiveAuthFailures() const { return m_consecutiveAuthFailures; }
    bool isDeviceRevoked() const { return m_deviceRevoked; }
    bool hasScheduledRefresh() const { return m_scheduledRefresh.has_value(); }

    // Whether a failure is a refusal (401 or 403) or may pass on another attempt (429, 5xx, a dropped
    // connection that did not reach the backend client), and the backend's error type it carries.
    static bool isAuthFailure(std::exception_ptr error);
    static bool isRetryable(std::exception_ptr error);
    static std::optional<QString> errorType(std::exception_ptr error);
    // When a token received at `receivedAt` falls due for refresh (see the class comment).
    static QDateTime refreshTime(const QDateTime& receivedAt, qint64 expiresIn, qint64 refreshThreshold);

private:
    struct Operation {
        QUuid id;
        CancellationToken cancellation;
        std::shared_ptr<SharedOutcome> outcome;
    };
    // False once the coordinator is gone. A network answer may still resume its work afterwards: that work
    // then stops without touching the coordinator and resumes none of its callers.
    using Alive = std::shared_ptr<bool>;
    struct ScheduledRefresh {
        QUuid id;
        CancellationToken cancellation;
    };

    bool hasValidToken() const;
    bool refuseWithoutBackend();
    QCoro::Task<> runTokenOperation(bool isRefresh, Operation operation);
    QCoro::Task<bool> acquireTokenWithRetry(CancellationToken cancellation);
    // The rotation an acquisition starts by itself; true when the acquisition goes on.
    QCoro::Task<bool> rotateDuringAcquisition(QString reason, CancellationToken cancellation);
    QCoro::Task<bool> refreshCurrentToken(CancellationToken cancellation);
    void applyTokenResponse(const TokenResponse& response);
    void scheduleRefresh();
    void cancelScheduledRefresh();
    QCoro::Task<> runScheduledRefresh(QUuid id, std::chrono::nanoseconds delay, CancellationToken cancellation);
    QCoro::Task<TokenResponse> requestToken(
        QUuid userID, QUuid deviceID, QString clientSecret, CancellationToken cancellation);
    QCoro::Task<TokenResponse> requestRefresh(QString accessToken, CancellationToken cancellation);
    QCoro::Task<TokenResponse> defaultRequestToken(
        QUuid userID, QUuid deviceID, QString clientSecret, CancellationToken cancellation);
    QCoro::Task<TokenResponse> defaultRequestRefresh(QString accessToken, CancellationToken cancellation);
    QCoro::Task<> sleep(std::chrono::nanoseconds delay, CancellationToken cancellation);
    void recordRevokedDevice(std::exception_ptr failure);
    std::optional<QString> clientSecret();
    QUuid currentUserID();
    QString getOrCreateDeviceID();
    void persistDeviceID(const QString& deviceID);
    QDateTime now() const;
    std::chrono::nanoseconds backoffDelay(qint64 retry) const;

    APIAuthService& m_apiAuthService;
    ClientSecretService& m_clientSecretService;
    UserService& m_userService;
    OrvixAPIClientAPI& m_apiClient;
    Settings& m_settings;
    Collaborators m_collaborators;
    Timing m_timing;
    StateDidChange m_stateDidChange;
    // Parent of the default sleeper's timers: destroyed with the coordinator, so no wait of a destroyed
    // coordinator ever ends.
    QObject m_context;

    int m_consecutiveAuthFailures = 0;
    bool m_deviceRevoked = false;
    Alive m_alive = std::make_shared<bool>(true);
    std::optional<QString> m_currentToken;
    std::optional<QDateTime> m_expiresAt;
    std::optional<QDateTime> m_refreshAt;
    bool m_isLoading = false;
    std::exception_ptr m_lastError;
    qint64 m_retryCount = 0;
    std::optional<Operation> m_operation;
    std::optional<ScheduledRefresh> m_scheduledRefresh;
};

} // namespace orvix
