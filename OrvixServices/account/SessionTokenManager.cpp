#include "account/SessionTokenManager.h"

#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace orvix {

SessionTokenManager::SessionTokenManager(APIAuthService& apiAuthService, ClientSecretService& clientSecretService,
    UserService& userService, OrvixAPIClientAPI& apiClient, Settings& settings,
    SessionTokenCoordinator::Collaborators collaborators, SessionTokenCoordinator::Timing timing, QObject* parent)
    : QObject(parent)
    , m_now(timing.now)
{
    const QPointer<SessionTokenManager> manager(this);
    m_coordinator
        = std::make_unique<SessionTokenCoordinator>(apiAuthService, clientSecretService, userService, apiClient,
            settings, std::move(collaborators), std::move(timing), [manager](const SessionTokenSnapshot& snapshot) {
                if (manager)
                    manager->apply(snapshot);
            });
}

// Out of line: the coordinator goes first, with its callback, while the manager is still whole.
SessionTokenManager::~SessionTokenManager()
{
    m_coordinator.reset();
}

QDateTime SessionTokenManager::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

std::optional<QString> SessionTokenManager::currentToken() const
{
    QMutexLocker locker(&m_lock);
    return m_published.currentToken;
}

std::optional<QDateTime> SessionTokenManager::expiresAt() const
{
    QMutexLocker locker(&m_lock);
    return m_published.expiresAt;
}

std::optional<QDateTime> SessionTokenManager::refreshAt() const
{
    QMutexLocker locker(&m_lock);
    return m_published.refreshAt;
}

bool SessionTokenManager::isLoading() const
{
    QMutexLocker locker(&m_lock);
    return m_published.isLoading;
}

std::exception_ptr SessionTokenManager::lastError() const
{
    QMutexLocker locker(&m_lock);
    return m_published.lastError;
}

QString SessionTokenManager::lastErrorDescription() const
{
    return describeError(lastError());
}

qint64 SessionTokenManager::retryCount() const
{
    QMutexLocker locker(&m_lock);
    return m_published.retryCount;
}

bool SessionTokenManager::hasValidToken() const
{
    QMutexLocker locker(&m_lock);
    return m_published.currentToken && !m_published.currentToken->isEmpty() && m_published.expiresAt
        && *m_published.expiresAt > now();
}

bool SessionTokenManager::shouldRefreshToken() const
{
    QMutexLocker locker(&m_lock);
    return !m_published.refreshAt || now() >= *m_published.refreshAt;
}

void SessionTokenManager::apply(const SessionTokenSnapshot& snapshot)
{
    Q_ASSERT(thread() == QThread::currentThread());
    bool tokenChanged = false, expiresChanged = false, refreshChanged = false, loadingChanged = false,
         retriesChanged = false;
    {
        QMutexLocker locker(&m_lock);
        tokenChanged = m_published.currentToken != snapshot.currentToken;
        expiresChanged = m_published.expiresAt != snapshot.expiresAt;
        refreshChanged = m_published.refreshAt != snapshot.refreshAt;
        loadingChanged = m_published.isLoading != snapshot.isLoading;
        retriesChanged = m_published.retryCount != snapshot.retryCount;
        m_published = snapshot;
    }
    if (tokenChanged)
        emit currentTokenChanged();
    if (expiresChanged)
        emit expiresAtChanged();
    if (refreshChanged)
        emit refreshAtChanged();
    if (loadingChanged)
        emit isLoadingChanged();
    // Every store counts: a second failure of the same kind is still news to whoever shows it.
    emit lastErrorChanged();
    if (retriesChanged)
        emit retryCountChanged();
}

QCoro::Task<bool> SessionTokenManager::ensureValidToken()
{
    QCoro::Task<bool> ensuring = m_coordinator->ensureValidToken();
    const bool result = co_await std::move(ensuring);
    publish();
    co_return result;
}

QCoro::Task<bool> SessionTokenManager::acquireToken()
{
    QCoro::Task<bool> acquiring = m_coordinator->performTokenOperation(false);
    const bool result = co_await std::move(acquiring);
    publish();
    co_return result;
}

QCoro::Task<bool> SessionTokenManager::refreshToken()
{
    QCoro::Task<bool> refreshing = m_coordinator->performTokenOperation(m_coordinator->currentToken().has_value());
    const bool result = co_await std::move(refreshing);
    publish();
    co_return result;
}

QCoro::Task<> SessionTokenManager::clearToken()
{
    QCoro::Task<> cancelling = m_coordinator->cancelTokenOperation();
    co_await std::move(cancelling);
    m_coordinator->clearTokenState();
    m_coordinator->notify();
    publish();
}

QCoro::Task<bool> SessionTokenManager::rotateIdentityAndRegister()
{
    QCoro::Task<> cancelling = m_coordinator->cancelTokenOperation();
    co_await std::move(cancelling);
    QCoro::Task<bool> rotating = m_coordinator->rotateIdentity();
    const bool result = co_await std::move(rotating);
    m_coordinator->notify();
    publish();
    co_return result;
}

} // namespace orvix
