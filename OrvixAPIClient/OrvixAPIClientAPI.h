#pragma once

#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <optional>

namespace orvix {

// A user name and password offered when the backend asks a request to authenticate. It carries a password:
// it has no print, and it is never logged.
struct URLCredential {
    QString user;
    QString password;
    bool operator==(const URLCredential&) const = default;
};

// Statuses from `lowerBound` up to, not including, `upperBound` are successes.
struct StatusCodeRange {
    int lowerBound = 200;
    int upperBound = 300;
    bool contains(int status) const { return lowerBound <= status && status < upperBound; }
};

// The whole exchange may take `timeout`; `inactivityTimeout` of silence ends it earlier.
struct BackendTimeouts {
    std::chrono::milliseconds timeout = std::chrono::seconds(300);
    std::chrono::milliseconds inactivityTimeout = std::chrono::seconds(60);
};

// The settings of the backend client, shared by every call: the backend's base address, the identity and
// bearer headers the session layer keeps, a credential for authentication challenges, the range of
// successful statuses and the session requests go through. Settings are read and written from any thread;
// each reader gets its own copy. Requests are sent from the thread the session lives on (the main thread).
//
// Until a base path is set there is no backend, and every call fails before sending. The custom headers go
// only to that backend: to URLs of its scheme, host and port, and only over HTTPS (plain HTTP only on
// loopback), so an identity or token never leaves in the clear or for another host.
class OrvixAPIClientAPI {
public:
    using Timeouts = BackendTimeouts;

    explicit OrvixAPIClientAPI(QNetworkAccessManager& session, Timeouts timeouts = {});
    ~OrvixAPIClientAPI();
    OrvixAPIClientAPI(const OrvixAPIClientAPI&) = delete;
    OrvixAPIClientAPI& operator=(const OrvixAPIClientAPI&) = delete;

    // The application's instance, installed by the composition root (SharedInstance).
    static OrvixAPIClientAPI& shared();

    QString basePath() const;
    void setBasePath(const QString& basePath);

    QHash<QString, QString> customHeaders() const;
    void setCustomHeaders(const QHash<QString, QString>& headers);
    void setCustomHeader(const QString& name, const QString& value);
    void removeCustomHeader(const QString& name);

    std::optional<URLCredential> credential() const;
    void setCredential(std::optional<URLCredential> credential);

    StatusCodeRange successfulStatusCodeRange() const;
    void setSuccessfulStatusCodeRange(StatusCodeRange range);

    Timeouts timeouts() const;
    QNetworkAccessManager& session() const { return m_session; }

    // Whether `url` addresses the configured backend over a channel the custom headers may take: same
    // scheme, host and port as the base path, which is HTTPS, or HTTP on loopback.
    bool isConfiguredBackend(const QUrl& url) const;
    // The custom headers for a request of a caller outside the client (a streamed chat, a realtime socket):
    // all of them when `url` is the configured backend (a WebSocket address as wss://, or ws:// on loopback,
    // of the backend's host and port), none otherwise.
    QHash<QString, QString> backendHeaders(const QUrl& url) const;
    // Whether `url` is a WebSocket address the custom headers may go to, as backendHeaders() decides.
    bool isConfiguredBackendSocket(const QUrl& url) const;

    // The credential that answers the challenges of one request, for as long as it runs; a request is
    // tagged with its id (see challengeTag()).
    quint64 registerChallengeCredential(std::optional<URLCredential> credential);
    void forgetChallengeCredential(quint64 id);
    static QNetworkRequest::Attribute challengeTag();

private:
    void answerChallenge(QNetworkReply* reply, QAuthenticator* authenticator);

    QNetworkAccessManager& m_session;
    mutable QMutex m_lock;
    QString m_basePath;
    QHash<QString, QString> m_customHeaders;
    std::optional<URLCredential> m_credential;
    StatusCodeRange m_successfulStatusCodes;
    Timeouts m_timeouts;
    QHash<quint64, URLCredential> m_challengeCredentials;
    std::atomic<quint64> m_nextChallengeId = 1;
    QMetaObject::Connection m_challengeConnection;
};

} // namespace orvix
