#pragma once

#include "SharedInstance.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvix {

class ClientSecretService;
class OrvixAPIClientAPI;
class Settings;

// The single writer of the backend's authentication headers in the client's header table: the install's
// identity ("X-Client-Secret", "X-User-ID", "X-Device-ID") and the bearer token ("Authorization"). It keeps
// the current session token in memory only: nothing of it is persisted, and neither the token nor the
// secret is logged. Safe from any thread: the state sits under one lock and the header table has its own.
// Its state notifies when a value changes (from the thread that changed it); an equal store notifies nobody.
class APIAuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY isConfiguredChanged)
    Q_PROPERTY(double refreshThreshold READ refreshThreshold NOTIFY refreshThresholdChanged)
public:
    using Clock = std::function<QDateTime()>;

    static constexpr QLatin1StringView clientSecretHeader{"X-Client-Secret"};
    static constexpr QLatin1StringView userIdHeader{"X-User-ID"};
    static constexpr QLatin1StringView deviceIdHeader{"X-Device-ID"};
    static constexpr QLatin1StringView authorizationHeader{"Authorization"};

    APIAuthService(ClientSecretService& clientSecretService, Settings& settings, OrvixAPIClientAPI& apiClient,
        Clock now = {}, QObject* parent = nullptr);

    // The application's instance, installed by the composition root.
    static APIAuthService& shared() { return SharedInstance<APIAuthService>::get("APIAuthService"); }

    // Writes the three identity headers and marks the service configured; false, changing nothing, when no
    // client secret can be had.
    bool configureAPIAuthenticationSync();
    // The same on a worker thread.
    QCoro::Task<bool> configureAPIAuthentication();
    // Rewrites the identity headers from the stored values; leaves isConfigured() as it is.
    QCoro::Task<bool> refreshAuthentication();

    void setBearerToken(const QString& token);
    void updateToken(const QString& accessToken, qint64 expiresIn, qint64 refreshThreshold);
    void clearBearerToken();
    void clearAPIAuthentication();

    // Whether the header table holds both the client secret and the user id.
    bool isAuthenticated() const;
    // Whether a token is held, fewer than refreshThreshold() seconds have passed since it was received and
    // its expiry still lies ahead.
    bool hasValidSessionToken() const;

    bool isConfigured() const;
    std::optional<QString> sessionToken() const;
    std::optional<QDateTime> tokenExpiresAt() const;
    double refreshThreshold() const;

    // The stored device id, made and stored first when none is.
    QString currentDeviceID();

signals:
    void isConfiguredChanged();
    void sessionTokenChanged();
    void tokenExpiresAtChanged();
    void refreshThresholdChanged();

private:
    struct TokenState {
        bool isConfigured = false;
        std::optional<QString> sessionToken;
        std::optional<QDateTime> tokenExpiresAt;
        double refreshThreshold = 0;
        bool operator==(const TokenState&) const = default;
    };
    TokenState tokenState() const;
    // Runs `change` under the lock, then notifies for each value it changed.
    void changeState(const std::function<void()>& change);
    bool writeIdentityHeaders();

    ClientSecretService& m_clientSecretService;
    Settings& m_settings;
    OrvixAPIClientAPI& m_apiClient;
    Clock m_now;

    mutable QMutex m_lock;
    bool m_isConfigured = false;
    std::optional<QString> m_sessionToken;
    std::optional<QDateTime> m_tokenExpiresAt;
    std::optional<QDateTime> m_tokenReceivedAt;
    double m_refreshThreshold = 5400;
};

} // namespace orvix
