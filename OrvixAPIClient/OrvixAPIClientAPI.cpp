/*
 * Keeps the backend client's settings behind one mutex and decides which URLs may receive the
 * custom headers. The getters and setters copy whole values under the lock, and the URL checks
 * work on such copies: the base path is first tested for a channel fit for the headers, then
 * compared by scheme, host and port. Authentication runs apart from this: a request is registered
 * for an id and tagged with it, and answerChallenge() looks the credential up by that tag when the
 * session reports a challenge, until the id is forgotten.
 */
#include "OrvixAPIClientAPI.h"

#include "NetworkAddress.h"
#include "SharedInstance.h"

#include <QAuthenticator>
#include <QNetworkReply>

namespace orvix {

namespace {

int portOf(const QUrl& url)
{
    const QString scheme = url.scheme();
    // An https address without a port counts as port 443, the same as one that writes :443, and
    // wss shares that default. An unknown scheme without a port gives -1.
    const int fallback = scheme == u"https" || scheme == u"wss" ? 443 : scheme == u"http" || scheme == u"ws" ? 80 : -1;
    return url.port(fallback);
}

// The base path parsed, when it can carry the custom headers at all.
std::optional<QUrl> secureBackend(const QString& basePath)
{
    const QUrl base(basePath, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty())
        return std::nullopt;
    const bool secure = base.scheme() == u"https" || (base.scheme() == u"http" && isLoopbackHost(base.host()));
    return secure ? std::optional<QUrl>(base) : std::nullopt;
}

// `scheme` is passed apart from `url` so that a socket address can be compared under its HTTP
// counterpart; the port still comes from the URL's own scheme, where ws and http both default to
// 80.
bool sameOrigin(const QUrl& base, const QUrl& url, const QString& scheme)
{
    return url.isValid() && scheme == base.scheme() && url.host() == base.host() && portOf(url) == portOf(base);
}

const char* const kChallengeCountProperty = "orvixChallengeCount";

} // namespace

OrvixAPIClientAPI::OrvixAPIClientAPI(QNetworkAccessManager& session, Timeouts timeouts)
    : m_session(session)
    , m_timeouts(timeouts)
{
    // The session is the context object, so the connection also ends when the session is
    // destroyed, and the handler runs in the session's thread. The lambda captures this, which is
    // why the destructor disconnects.
    m_challengeConnection = QObject::connect(&session, &QNetworkAccessManager::authenticationRequired, &session,
        [this](QNetworkReply* reply, QAuthenticator* authenticator) { answerChallenge(reply, authenticator); });
}

OrvixAPIClientAPI::~OrvixAPIClientAPI()
{
    QObject::disconnect(m_challengeConnection);
}

OrvixAPIClientAPI& OrvixAPIClientAPI::shared()
{
    return SharedInstance<OrvixAPIClientAPI>::get("OrvixAPIClientAPI");
}

QString OrvixAPIClientAPI::basePath() const
{
    QMutexLocker locker(&m_lock);
    return m_basePath;
}

void OrvixAPIClientAPI::setBasePath(const QString& basePath)
{
    QMutexLocker locker(&m_lock);
    m_basePath = basePath;
}

QHash<QString, QString> OrvixAPIClientAPI::customHeaders() const
{
    QMutexLocker locker(&m_lock);
    return m_customHeaders;
}

void OrvixAPIClientAPI::setCustomHeaders(const QHash<QString, QString>& headers)
{
    QMutexLocker locker(&m_lock);
    m_customHeaders = headers;
}

void OrvixAPIClientAPI::setCustomHeader(const QString& name, const QString& value)
{
    QMutexLocker locker(&m_lock);
    m_customHeaders.insert(name, value);
}

void OrvixAPIClientAPI::removeCustomHeader(const QString& name)
{
    QMutexLocker locker(&m_lock);
    m_customHeaders.remove(name);
}

std::optional<URLCredential> OrvixAPIClientAPI::credential() const
{
    QMutexLocker locker(&m_lock);
    return m_credential;
}

void OrvixAPIClientAPI::setCredential(std::optional<URLCredential> credential)
{
    QMutexLocker locker(&m_lock);
    m_credential = std::move(credential);
}

StatusCodeRange OrvixAPIClientAPI::successfulStatusCodeRange() const
{
    QMutexLocker locker(&m_lock);
    return m_successfulStatusCodes;
}

void OrvixAPIClientAPI::setSuccessfulStatusCodeRange(StatusCodeRange range)
{
    QMutexLocker locker(&m_lock);
    m_successfulStatusCodes = range;
}

OrvixAPIClientAPI::Timeouts OrvixAPIClientAPI::timeouts() const
{
    QMutexLocker locker(&m_lock);
    return m_timeouts;
}

bool OrvixAPIClientAPI::isConfiguredBackend(const QUrl& url) const
{
    // basePath() takes the lock itself and the mutex is not recursive, so this must not run with
    // m_lock held.
    const std::optional<QUrl> base = secureBackend(basePath());
    return base && sameOrigin(*base, url, url.scheme());
}

QHash<QString, QString> OrvixAPIClientAPI::backendHeaders(const QUrl& url) const
{
    const std::optional<QUrl> base = secureBackend(basePath());
    if (!base)
        return {};
    // A socket's scheme stands for the HTTP scheme of the same security.
    QString scheme = url.scheme();
    if (scheme == u"wss")
        scheme = QStringLiteral("https");
    else if (scheme == u"ws")
        scheme = QStringLiteral("http");
    if (!sameOrigin(*base, url, scheme))
        return {};
    return customHeaders();
}

bool OrvixAPIClientAPI::isConfiguredBackendSocket(const QUrl& url) const
{
    const std::optional<QUrl> base = secureBackend(basePath());
    if (!base || (url.scheme() != u"wss" && url.scheme() != u"ws"))
        return false;
    const QString scheme = url.scheme() == u"wss" ? QStringLiteral("https") : QStringLiteral("http");
    return sameOrigin(*base, url, scheme);
}

quint64 OrvixAPIClientAPI::registerChallengeCredential(std::optional<URLCredential> credential)
{
    // The counter is atomic, so ids are unique without the lock. An id is given out even without a
    // credential; its lookup then finds nothing and the challenge goes unanswered.
    const quint64 id = m_nextChallengeId++;
    if (credential) {
        QMutexLocker locker(&m_lock);
        m_challengeCredentials.insert(id, std::move(*credential));
    }
    return id;
}

void OrvixAPIClientAPI::forgetChallengeCredential(quint64 id)
{
    QMutexLocker locker(&m_lock);
    m_challengeCredentials.remove(id);
}

QNetworkRequest::Attribute OrvixAPIClientAPI::challengeTag()
{
    return QNetworkRequest::Attribute(QNetworkRequest::User + 17);
}

void OrvixAPIClientAPI::answerChallenge(QNetworkReply* reply, QAuthenticator* authenticator)
{
    const QVariant tag = reply->request().attribute(challengeTag());
    // Untagged requests on the same session are left alone.
    if (!tag.isValid())
        return;
    // A credential that was refused once is not offered again: the request ends with the server's refusal.
    const int earlier = reply->property(kChallengeCountProperty).toInt();
    reply->setProperty(kChallengeCountProperty, earlier + 1);
    if (earlier > 0)
        return;
    std::optional<URLCredential> credential;
    {
        // The credential is copied out so that the lock is released before the authenticator is
        // filled.
        QMutexLocker locker(&m_lock);
        const auto it = m_challengeCredentials.constFind(tag.toULongLong());
        if (it != m_challengeCredentials.constEnd())
            credential = *it;
    }
    if (!credential)
        return;
    authenticator->setUser(credential->user);
    authenticator->setPassword(credential->password);
}

} // namespace orvix
