#include "BackgroundProxyLookup.h"
#include "HttpRequest.h"
#include "HttpStreamRequest.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

// The system's lookup as it behaves with automatic proxy settings and no name server answering: it holds its
// caller until the test lets it go. It answers each host with the proxy the test named for it, and notes the
// thread of each question.
class HeldProxyLookup {
public:
    void answer(const QString& host, const QUrl& proxy) { m_proxies.insert(host, proxy); }
    void release() { m_released.release(1000); }
    int started() const { return m_started.available(); }
    bool askedOnMainThread()
    {
        QMutexLocker locker(&m_lock);
        return m_askedOnMainThread;
    }

    QList<QNetworkProxy> operator()(const QNetworkProxyQuery& query)
    {
        {
            QMutexLocker locker(&m_lock);
            m_askedOnMainThread
                = m_askedOnMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        }
        m_started.release();
        // Bounded, so that a lookup asked on the main thread fails the test instead of hanging it.
        m_released.tryAcquire(1, int(test::hangGuard.count()));
        const QUrl proxy = m_proxies.value(query.url().host());
        if (proxy.isEmpty())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), quint16(proxy.port()))};
    }

private:
    QHash<QString, QUrl> m_proxies;
    QSemaphore m_started;
    QSemaphore m_released;
    QMutex m_lock;
    bool m_askedOnMainThread = false;
};

LoopbackHttpServer::Response proxiedPage(const LoopbackHttpServer::Request& request)
{
    return {200, "via proxy for " + request.target};
}

} // namespace

// Requests to hosts whose proxies the system takes long to find: the main thread turns while each lookup is
// held, and each request then goes through the proxy found for its own host. The application-wide proxy is
// answered at once meanwhile (none), and with the system's answer once it is in.
TEST(BackgroundProxyLookupTest, ARequestWaitsForItsProxiesWithoutHoldingTheMainThread)
{
    HeldProxyLookup lookup;
    LoopbackHttpServer first;
    LoopbackHttpServer second;
    first.setHandler(&proxiedPage);
    second.setHandler(&proxiedPage);
    lookup.answer(QStringLiteral("first.orvix-test.invalid"), first.url());
    lookup.answer(QStringLiteral("second.orvix-test.invalid"), second.url());
    // The application-wide answer, asked without an address.
    lookup.answer(QString(), second.url());
    BackgroundProxyFactory::install([&lookup](const QNetworkProxyQuery& query) { return lookup(query); });
    const auto restore = qScopeGuard([] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
    ASSERT_NE(BackgroundProxyFactory::installed(), nullptr);

    QNetworkAccessManager session;
    const HttpRequestOptions options{.timeout = 20s};
    QCoro::Task<HttpResponse> page = sendHttpRequest(
        session, QNetworkRequest(QUrl(QStringLiteral("http://first.orvix-test.invalid/notes"))), "GET", {}, options);
    QCoro::Task<HttpStreamingResponse> stream = openHttpStream(
        session, QNetworkRequest(QUrl(QStringLiteral("http://second.orvix-test.invalid/feed"))), "GET", {}, options);
    ASSERT_TRUE(test::waitUntil([&] { return lookup.started() >= 1; }));
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(test::waitUntil([&] { return turned; }));
    EXPECT_TRUE(first.requests().isEmpty());
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    lookup.release();

    const HttpResponse answer = test::awaitWithin(std::move(page));
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(answer.body, "via proxy for http://first.orvix-test.invalid/notes");
    HttpStreamingResponse streamed = test::awaitWithin(std::move(stream));
    EXPECT_EQ(streamed.statusCode, 200);
    QCoro::Task<QByteArray> reading = readAll(streamed.body);
    EXPECT_EQ(test::awaitWithin(std::move(reading)), "via proxy for http://second.orvix-test.invalid/feed");
    EXPECT_TRUE(test::waitUntil([&] {
        const QNetworkProxy general = QNetworkProxy::applicationProxy();
        return general.type() == QNetworkProxy::HttpProxy && general.port() == second.url().port();
    }));
    EXPECT_FALSE(lookup.askedOnMainThread());
    EXPECT_EQ(first.requests().size(), 1);
    EXPECT_EQ(second.requests().size(), 1);
}
