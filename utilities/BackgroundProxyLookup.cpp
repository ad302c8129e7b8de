#include "BackgroundProxyLookup.h"

#include "TransportError.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <dlfcn.h>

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

// The one thread every lookup runs on, in turn (the system's library is not safe to call from several threads
// at once). It is never joined, and it and what it uses are never freed: a lookup the network holds when the
// process ends neither holds the exit nor wakes into freed state, and its answer lands in a promise nobody
// awaits any more.
class ProxyLookupThread {
public:
    static ProxyLookupThread& instance()
    {
        static ProxyLookupThread* const thread = new ProxyLookupThread;
        return *thread;
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> locker(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    ProxyLookupThread()
    {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> locker(m_lock);
                m_wake.wait(locker, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
};

QFuture<QList<QNetworkProxy>> startProxyLookup(
    const BackgroundProxyFactory::Lookup& lookup, const QNetworkProxyQuery& query)
{
    auto promise = std::make_shared<QPromise<QList<QNetworkProxy>>>();
    QFuture<QList<QNetworkProxy>> future = promise->future();
    promise->start();
    ProxyLookupThread::instance().post([promise, lookup, query] {
        promise->addResult(lookup(query));
        promise->finish();
    });
    return future;
}

// libproxy, the system's proxy settings on Linux, asked directly rather than through Qt: Qt's own access to it
// waits, as the process ends, for a lookup under way (some 10 s without an answering name server) and then
// fails on it. Loaded on the lookup thread and never freed.
struct SystemProxyLibrary {
    using MakeFactory = void* (*)();
    using GetProxies = char** (*)(void*, const char*);
    void* factory = nullptr;
    GetProxies getProxies = nullptr;
};

const SystemProxyLibrary& systemProxyLibrary()
{
    static const SystemProxyLibrary library = [] {
        SystemProxyLibrary loaded;
        void* handle = dlopen("libproxy.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return loaded;
        const auto makeFactory
            = reinterpret_cast<SystemProxyLibrary::MakeFactory>(dlsym(handle, "px_proxy_factory_new"));
        loaded.getProxies
            = reinterpret_cast<SystemProxyLibrary::GetProxies>(dlsym(handle, "px_proxy_factory_get_proxies"));
        if (makeFactory && loaded.getProxies)
            loaded.factory = makeFactory();
        return loaded;
    }();
    return library;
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

// The proxies for a request to `url`: the answer kept for its address while it is fresh, or one looked up on the
// lookup thread (and kept). None for an address Qt never asks about.
QCoro::Task<QList<QNetworkProxy>> proxyAnswerFor(
    std::shared_ptr<BackgroundProxyFactory::Answers> answers, BackgroundProxyFactory::Lookup lookup, QUrl url)
{
    const QNetworkProxyQuery query(url);
    const QString key = proxyAnswerKey(query);
    if (key.isEmpty() || proxiesNeverAskedFor(url))
        co_return QList<QNetworkProxy>{};
    if (std::optional<QList<QNetworkProxy>> found = answers->fresh(key))
        co_return *found;
    QFuture<QList<QNetworkProxy>> looking = startProxyLookup(lookup, query);
    const QList<QNetworkProxy> proxies = co_await looking;
    answers->keep(key, proxies);
    co_return proxies;
}

} // namespace

// libproxy's answer, a list of addresses ("direct://", "http://host:port", "socks5://host:port"), as Qt's
// proxies; kinds Qt cannot use are left out, and an answer with none left is a direct connection.
QList<QNetworkProxy> proxiesFromSystemAnswer(const QStringList& answer)
{
    QList<QNetworkProxy> proxies;
    for (const QString& text : answer) {
        const QUrl address(text);
        const QString scheme = address.scheme();
        if (scheme == u"direct") {
            proxies.append(QNetworkProxy(QNetworkProxy::NoProxy));
            continue;
        }
        QNetworkProxy::ProxyType type = QNetworkProxy::DefaultProxy;
        quint16 standardPort = 0;
        if (scheme == u"http") {
            type = QNetworkProxy::HttpProxy;
            standardPort = 8080;
        } else if (scheme == u"socks" || scheme == u"socks5") {
            type = QNetworkProxy::Socks5Proxy;
            standardPort = 1080;
        }
        if (type == QNetworkProxy::DefaultProxy || address.host().isEmpty())
            continue;
        proxies.append(QNetworkProxy(type, address.host(QUrl::EncodeUnicode), quint16(address.port(standardPort)),
            address.userName(QUrl::FullyDecoded), address.password(QUrl::FullyDecoded)));
    }
    if (proxies.isEmpty())
        proxies.append(QNetworkProxy(QNetworkProxy::NoProxy));
    return proxies;
}

QList<QNetworkProxy> systemProxiesFor(const QNetworkProxyQuery& query)
{
    const SystemProxyLibrary& library = systemProxyLibrary();
    if (!library.factory)
        return QNetworkProxyFactory::systemProxyForQuery(query);
    QUrl asked;
    switch (query.queryType()) {
    case QNetworkProxyQuery::UrlRequest:
        asked = query.url();
        break;
    case QNetworkProxyQuery::TcpSocket:
        // A connection of its own is asked about as an address of its kind, as Qt does.
        asked.setScheme(QStringLiteral("tcp"));
        asked.setHost(query.peerHostName());
        asked.setPort(query.peerPort());
        break;
    default:
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
    char** answer = library.getProxies(library.factory, asked.toEncoded().constData());
    QStringList texts;
    for (char** each = answer; each && *each; ++each) {
        texts.append(QString::fromUtf8(*each));
        std::free(*each);
    }
    std::free(answer);
    return proxiesFromSystemAnswer(texts);
}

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
    // Kept by the lookup itself, not by a continuation of its future: Qt 6.4 runs a continuation attached while
    // another thread finishes the future twice, the second time on a moved-from promise.
    ProxyLookupThread::instance().post([answers = factory->m_answers, lookup = factory->m_lookup] {
        const QList<QNetworkProxy> proxies = lookup(QNetworkProxyQuery());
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
    // Asked without a lookup first (a socket's, a redirect to a new host): looked up on the lookup thread all the
    // same, since the system's library takes one question at a time, and waited for here, as Qt would.
    QFuture<QList<QNetworkProxy>> looking = startProxyLookup(m_lookup, query);
    const QList<QNetworkProxy> proxies = looking.result();
    if (!key.isEmpty())
        m_answers->keep(key, proxies);
    return proxies;
}

QCoro::Task<QList<QNetworkProxy>> BackgroundProxyFactory::proxiesFor(QUrl url)
{
    return proxyAnswerFor(m_answers, m_lookup, std::move(url));
}

QCoro::Task<void> prepareProxiesFor(QNetworkAccessManager& session, QUrl url)
{
    BackgroundProxyFactory* factory = BackgroundProxyFactory::installed();
    if (!factory)
        co_return;
    const QPointer<QNetworkAccessManager> manager(&session);
    QCoro::Task<QList<QNetworkProxy>> looking = factory->proxiesFor(url);
    co_await std::move(looking);
    if (!manager)
        throw TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("The request was abandoned."), url);
}

QCoro::Task<std::optional<QNetworkProxy>> socketProxyFor(QUrl url)
{
    BackgroundProxyFactory* factory = BackgroundProxyFactory::installed();
    if (!factory)
        co_return std::nullopt;
    // A WebSocket's connection goes where its address's web form would: through a proxy that tunnels.
    if (url.scheme() == u"ws")
        url.setScheme(QStringLiteral("http"));
    else if (url.scheme() == u"wss")
        url.setScheme(QStringLiteral("https"));
    QCoro::Task<QList<QNetworkProxy>> looking = factory->proxiesFor(std::move(url));
    const QList<QNetworkProxy> proxies = co_await std::move(looking);
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.capabilities().testFlag(QNetworkProxy::TunnelingCapability))
            co_return proxy;
    }
    co_return QNetworkProxy(QNetworkProxy::NoProxy);
}

} // namespace orvix
