#include "BackgroundProxyLookup.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <optional>

namespace orvix {

struct BackgroundProxyFactory::Answers {
    struct Answer {
        QList<QNetworkProxy> proxies;
        QDeadlineTimer fresh;
    };

    std::optional<QList<QNetworkProxy>> fresh(const QString& key)
    {
        QMutexLocker locker(&lock);
        const auto found = byAddress.constFind(key);
        if (found == byAddress.constEnd() || found->fresh.hasExpired())
            return std::nullopt;
        return found->proxies;
    }
    void keep(const QString& key, const QList<QNetworkProxy>& proxies)
    {
        QMutexLocker locker(&lock);
        // Addresses come and go: the stale answers go before the table grows past what a session asks about.
        if (byAddress.size() >= 256)
            byAddress.removeIf([](const auto& entry) { return entry.value().fresh.hasExpired(); });
        byAddress.insert(key, Answer{proxies, QDeadlineTimer(answerLifetime)});
    }

    QMutex lock;
    QHash<QString, Answer> byAddress;
    // The answer to a question without an address, looked up once the factory is installed.
    QList<QNetworkProxy> general{QNetworkProxy(QNetworkProxy::NoProxy)};
};

namespace {

std::atomic<BackgroundProxyFactory*> installedProxyFactory = nullptr;

// One lookup at a time (the system's lookups share one thread of Qt's anyway), on a thread that is never waited
// for: a lookup the network holds when the process ends must not hold its exit.
QThreadPool& proxyLookupThread()
{
    static QThreadPool* pool = [] {
        auto* thread = new QThreadPool;
        thread->setMaxThreadCount(1);
        return thread;
    }();
    return *pool;
}

QFuture<QList<QNetworkProxy>> startProxyLookup(
    const BackgroundProxyFactory::Lookup& lookup, const QNetworkProxyQuery& query)
{
    auto promise = std::make_shared<QPromise<QList<QNetworkProxy>>>();
    QFuture<QList<QNetworkProxy>> future = promise->future();
    promise->start();
    proxyLookupThread().start([promise, lookup, query] {
        promise->addResult(lookup(query));
        promise->finish();
    });
    return future;
}

// Qt asks about a request by its whole address; the answer is kept for the scheme, host and port, which is
// what the system's settings (and a proxy auto-config script, for any secure address) can tell apart.
QString proxyAnswerKey(const QNetworkProxyQuery& query)
{
    const QUrl url = query.url();
    if (query.queryType() == QNetworkProxyQuery::UrlRequest && url.isValid() && !url.host().isEmpty())
        return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':'
            + QString::number(url.port());
    return {};
}

// Qt never asks about a connection that stays on this machine (its rule, kept here): nothing to look up first.
bool proxiesNeverAskedFor(const QUrl& url)
{
    const QString host = url.host();
    QHostAddress address;
    return host == u"localhost" || host.startsWith(u"localhost.") || (address.setAddress(host) && address.isLoopback());
}

QCoro::Task<void> prepareProxyAnswer(
    std::shared_ptr<BackgroundProxyFactory::Answers> answers, BackgroundProxyFactory::Lookup lookup, QUrl url)
{
    const QNetworkProxyQuery query(url);
    const QString key = proxyAnswerKey(query);
    if (key.isEmpty() || proxiesNeverAskedFor(url))
        co_return;
    QFuture<QList<QNetworkProxy>> looking = startProxyLookup(lookup, query);
    const QList<QNetworkProxy> proxies = co_await looking;
    answers->keep(key, proxies);
}

} // namespace

BackgroundProxyFactory::BackgroundProxyFactory(Lookup lookup)
    : m_lookup(std::move(lookup))
    , m_answers(std::make_shared<Answers>())
{
}

BackgroundProxyFactory::~BackgroundProxyFactory()
{
    BackgroundProxyFactory* self = this;
    installedProxyFactory.compare_exchange_strong(self, nullptr);
}

void BackgroundProxyFactory::install(Lookup lookup)
{
    if (installed())
        return;
    auto* factory = new BackgroundProxyFactory(std::move(lookup));
    QNetworkProxyFactory::setApplicationProxyFactory(factory);
    installedProxyFactory = factory;
    QFuture<QList<QNetworkProxy>> general = startProxyLookup(factory->m_lookup, QNetworkProxyQuery());
    general.then([answers = factory->m_answers](const QList<QNetworkProxy>& proxies) {
        QMutexLocker locker(&answers->lock);
        answers->general = proxies;
    });
}

BackgroundProxyFactory* BackgroundProxyFactory::installed()
{
    return installedProxyFactory;
}

QList<QNetworkProxy> BackgroundProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    if (query.url().isEmpty() && query.peerHostName().isEmpty()) {
        QMutexLocker locker(&m_answers->lock);
        return m_answers->general;
    }
    const QString key = proxyAnswerKey(query);
    if (!key.isEmpty()) {
        if (std::optional<QList<QNetworkProxy>> found = m_answers->fresh(key))
            return *found;
    }
    const QList<QNetworkProxy> proxies = m_lookup(query);
    if (!key.isEmpty())
        m_answers->keep(key, proxies);
    return proxies;
}

QCoro::Task<void> BackgroundProxyFactory::prepare(QUrl url)
{
    return prepareProxyAnswer(m_answers, m_lookup, std::move(url));
}

QCoro::Task<void> prepareProxiesFor(QUrl url)
{
    BackgroundProxyFactory* factory = BackgroundProxyFactory::installed();
    if (!factory)
        co_return;
    QCoro::Task<void> looking = factory->prepare(std::move(url));
    co_await std::move(looking);
}

} // namespace orvix
