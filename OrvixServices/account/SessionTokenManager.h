#pragma once

#include "SharedInstance.h"
#include "account/SessionTokenCoordinator.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace orvix {

// The face of the session token layer: callers make sure a valid bearer token is installed before a backend
// call (ensureValidToken), force a new one, drop it, or give the install a new identity. It owns the
// coordinator and republishes its state as properties of the main thread.
//
// The asynchronous operations run on the main thread, where the coordinator lives. The published values
// change only there; hasValidToken(), shouldRefreshToken() and the readers may be called from any thread
// and see each value whole. lastError notifies on every store; the others only when they change. The token
// itself is not a QML property: nothing on screen needs it.
class SessionTokenManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(qint64 retryCount READ retryCount NOTIFY retryCountChanged)
    Q_PROPERTY(QDateTime expiresAt READ expiresAtValue NOTIFY expiresAtChanged)
    Q_PROPERTY(QDateTime refreshAt READ refreshAtValue NOTIFY refreshAtChanged)
    Q_PROPERTY(QString lastErrorDescription READ lastErrorDescription NOTIFY lastErrorChanged)
public:
    SessionTokenManager(APIAuthService& apiAuthService, ClientSecretService& clientSecretService,
        UserService& userService, OrvixAPIClientAPI& apiClient, Settings& settings,
        SessionTokenCoordinator::Collaborators collaborators = {}, SessionTokenCoordinator::Timing timing = {},
        QObject* parent = nullptr);
    ~SessionTokenManager() override;

    // The application's instance, installed by the composition root.
    static SessionTokenManager& shared() { return SharedInstance<SessionTokenManager>::get("SessionTokenManager"); }

    std::optional<QString> currentToken() const;
    std::optional<QDateTime> expiresAt() const;
    std::optional<QDateTime> refreshAt() const;
    bool isLoading() const;
    // A SessionTokenError, or a failure passed on unchanged; null when none.
    std::exception_ptr lastError() const;
    QString lastErrorDescription() const;
    qint64 retryCount() const;

    // True when a valid token is installed on return; may start a background refresh or acquire a token.
    QCoro::Task<bool> ensureValidToken();
    QCoro::Task<bool> acquireToken();
    // Refreshes the held token, or acquires one when none is held.
    QCoro::Task<bool> refreshToken();
    // Stops the operation in flight and drops the token.
    QCoro::Task<> clearToken();
    // On the user's request: stops the operation in flight, gives the install a new identity and registers
    // it. This is also the only way back for a device the backend revoked.
    QCoro::Task<bool> rotateIdentityAndRegister();

    // From the published values: a non-empty token whose expiry lies ahead; a refresh time absent or come.
    bool hasValidToken() const;
    bool shouldRefreshToken() const;

signals:
    void currentTokenChanged();
    void expiresAtChanged();
    void refreshAtChanged();
    void isLoadingChanged();
    void lastErrorChanged();
    void retryCountChanged();

private:
    QDateTime expiresAtValue() const { return expiresAt().value_or(QDateTime()); }
    QDateTime refreshAtValue() const { return refreshAt().value_or(QDateTime()); }
    QDateTime now() const;
    void apply(const SessionTokenSnapshot& snapshot);
    void publish() { apply(m_coordinator->snapshot()); }

    std::function<QDateTime()> m_now;
    mutable QMutex m_lock;
    SessionTokenSnapshot m_published;
    std::unique_ptr<SessionTokenCoordinator> m_coordinator;
};

} // namespace orvix
