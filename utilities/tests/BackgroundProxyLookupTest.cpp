#include "BackgroundProxyLookup.h"
#include "HttpRequest.h"
#include "HttpStreamRequest.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "TransportError.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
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
    // Only the lookups for this host are held (and counted), when set.
    void holdOnly(const QString& host) { m_holdOnly = host; }
    void release() { m_released.release(1000); }
    int started() const { return m_started.available(); }
    bool askedOnMainThread()
    {
        QMutexLocker locker(&m_lock);
        return m_askedOnMainThread;
    }
    // A lookup that the test did not let go within the hang guard: the main thread, which lets it go, waited.
    bool heldUntilTheGuard()
    {
        QMutexLocker locker(&m_lock);
        return m_heldUntilTheGuard;
    }

    QList<QNetworkProxy> operator()(const QNetworkProxyQuery& query)
    {
        if (!m_holdOnly.isEmpty() && query.url().host() != m_holdOnly)
            return answerFor(query);
        {
            QMutexLocker locker(&m_lock);
            m_askedOnMainThread
                = m_askedOnMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        }
        m_started.release();
        // Bounded, so that a lookup the main thread waits for fails the test instead of hanging it.
        if (!m_released.tryAcquire(1, int(test::hangGuard.count()))) {
            QMutexLocker locker(&m_lock);
            m_heldUntilTheGuard = true;
        }
        return answerFor(query);
    }

private:
    QList<QNetworkProxy> answerFor(const QNetworkProxyQuery& query) const
    {
        const QUrl proxy = m_proxies.value(query.url().host());
        if (proxy.isEmpty())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), quint16(proxy.port()))};
    }

    QHash<QString, QUrl> m_proxies;
    QString m_holdOnly;
    QSemaphore m_started;
    QSemaphore m_released;
    QMutex m_lock;
    bool m_askedOnMainThread = false;
    bool m_heldUntilTheGuard = false;
};

// Installs a factory over the held lookup for one test and puts Qt's own back after it. The lookup is shared with
// the factory's questions, which may still be queued on the lookup thread when the test ends.
[[nodiscard]] auto installHeldLookup(const std::shared_ptr<HeldProxyLookup>& lookup)
{
    BackgroundProxyFactory::install([lookup](const QNetworkProxyQuery& query) { return (*lookup)(query); });
    return qScopeGuard([lookup] {
        lookup->release();
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    });
}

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
    const auto held = std::make_shared<HeldProxyLookup>();
    HeldProxyLookup& lookup = *held;
    LoopbackHttpServer first;
    LoopbackHttpServer second;
    first.setHandler(&proxiedPage);
    second.setHandler(&proxiedPage);
    lookup.answer(QStringLiteral("first.orvix-test.invalid"), first.url());
    lookup.answer(QStringLiteral("second.orvix-test.invalid"), second.url());
    // The application-wide answer, asked without an address.
    lookup.answer(QString(), second.url());
    const auto restore = installHeldLookup(held);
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
    EXPECT_FALSE(lookup.heldUntilTheGuard());
    EXPECT_EQ(first.requests().size(), 1);
    EXPECT_EQ(second.requests().size(), 1);
}

// A redirect to a host whose proxies the system takes long to find is followed once they are found elsewhere,
// through the proxy found: the main thread turns meanwhile.
TEST(BackgroundProxyLookupTest, ARedirectToAnotherHostWaitsForItsProxiesWithoutHoldingTheMainThread)
{
    const auto held = std::make_shared<HeldProxyLookup>();
    LoopbackHttpServer origin;
    LoopbackHttpServer proxy;
    origin.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{
            .status = 302, .headers = {{"Location", "http://moved.orvix-test.invalid/notes"}}};
    });
    proxy.setHandler(&proxiedPage);
    held->answer(QStringLiteral("moved.orvix-test.invalid"), proxy.url());
    held->holdOnly(QStringLiteral("moved.orvix-test.invalid"));
    const auto restore = installHeldLookup(held);

    QNetworkAccessManager session;
    QCoro::Task<HttpResponse> page = sendHttpRequest(
        session, QNetworkRequest(origin.url().resolved(QUrl(QStringLiteral("/old")))), "GET", {}, {.timeout = 40s});
    ASSERT_TRUE(test::waitUntil([&] { return held->started() >= 1; }));
    EXPECT_EQ(origin.requests().size(), 1);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(test::waitUntil([&] { return turned; }));
    held->release();

    const HttpResponse answer = test::awaitWithin(std::move(page), 40s);
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(answer.body, "via proxy for http://moved.orvix-test.invalid/notes");
    EXPECT_FALSE(held->heldUntilTheGuard());
}

// A manager that goes (its owner ended) while its request waits for the proxies: the request ends abandoned and
// never starts on the freed manager, for a whole answer and a streamed one alike.
TEST(BackgroundProxyLookupTest, ARequestWhoseManagerGoesWhileItsProxiesAreLookedUpIsAbandoned)
{
    const auto held = std::make_shared<HeldProxyLookup>();
    const auto restore = installHeldLookup(held);
    const QNetworkRequest request(QUrl(QStringLiteral("http://gone.orvix-test.invalid/notes")));
    const HttpRequestOptions options{.timeout = 20s};

    auto session = std::make_unique<QNetworkAccessManager>();
    QCoro::Task<HttpResponse> page = sendHttpRequest(*session, request, "GET", {}, options);
    QCoro::Task<HttpStreamingResponse> stream = openHttpStream(*session, request, "GET", {}, options);
    ASSERT_TRUE(test::waitUntil([&] { return held->started() >= 1; }));
    session.reset();
    held->release();

    for (const auto& [what, ending] : {
             std::pair{"a whole answer", std::function<void()>([&] { test::awaitWithin(std::move(page)); })},
             std::pair{"a streamed answer", std::function<void()>([&] { test::awaitWithin(std::move(stream)); })},
         }) {
        SCOPED_TRACE(what);
        try {
            ending();
            ADD_FAILURE() << "the request went on without its manager";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.code, QNetworkReply::OperationCanceledError);
        }
    }
}

// The system's answer as Qt's proxies, in its order; what Qt cannot use is left out, and nothing usable is a
// direct connection.
TEST(BackgroundProxyLookupTest, TheSystemsAnswerBecomesQtsProxies)
{
    struct Case {
        QStringList answer;
        QList<QNetworkProxy> proxies;
    };
    const QNetworkProxy direct(QNetworkProxy::NoProxy);
    const QList<Case> cases{
        {{QStringLiteral("direct://")}, {direct}},
        {{QStringLiteral("http://proxy.orvix-test.invalid:3128"), QStringLiteral("direct://")},
            {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.orvix-test.invalid"), 3128), direct}},
        {{QStringLiteral("http://ann:p%40ss@proxy.orvix-test.invalid")},
            {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.orvix-test.invalid"), 8080,
                QStringLiteral("ann"), QStringLiteral("p@ss"))}},
        {{QStringLiteral("socks://proxy.orvix-test.invalid"), QStringLiteral("socks5://other.orvix-test.invalid:9050")},
            {QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("proxy.orvix-test.invalid"), 1080),
                QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("other.orvix-test.invalid"), 9050)}},
        {{QStringLiteral("socks4://proxy.orvix-test.invalid:1080"), QStringLiteral("ftp://proxy.orvix-test.invalid"),
             QStringLiteral("http://")},
            {direct}},
        {{}, {direct}},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.answer.join(u' ').toStdString());
        const QList<QNetworkProxy> proxies = proxiesFromSystemAnswer(example.answer);
        ASSERT_EQ(proxies.size(), example.proxies.size());
        for (qsizetype i = 0; i < proxies.size(); ++i) {
            EXPECT_EQ(proxies[i].type(), example.proxies[i].type());
            EXPECT_EQ(proxies[i].hostName(), example.proxies[i].hostName());
            EXPECT_EQ(proxies[i].port(), example.proxies[i].port());
            EXPECT_EQ(proxies[i].user(), example.proxies[i].user());
            EXPECT_EQ(proxies[i].password(), example.proxies[i].password());
        }
    }
}

// The worker of the test below: a request whose proxies the system is still looking up as the process ends.
TEST(BackgroundProxyLookupWorker, DISABLED_Run)
{
    BackgroundProxyFactory::install();
    QNetworkAccessManager session;
    QCoro::Task<HttpResponse> page = sendHttpRequest(
        session, QNetworkRequest(QUrl(QStringLiteral("http://held.orvix-test.invalid/"))), "GET", {}, {});
    std::printf("requested\n");
    std::fflush(stdout);
    // The test says when the lookup is held.
    QFile input;
    ASSERT_TRUE(input.open(stdin, QIODevice::ReadOnly));
    input.readLine();
}

// The system's settings name a proxy auto-config address whose server takes the question and never answers, so
// the lookup of the worker's request cannot end: the process still ends as soon as it is done, and cleanly.
TEST(BackgroundProxyLookupTest, TheProcessEndsAtOnceWhileTheSystemStillLooksUpProxies)
{
    LoopbackHttpServer configuration;
    configuration.setHandler([](const auto&) { return LoopbackHttpServer::Response{.hang = true}; });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString automatic = QStringLiteral("pac+") + configuration.url().toString() + QStringLiteral("proxy.pac");
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
        environment.insert(QString::fromLatin1(name), automatic);
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        environment.remove(QString::fromLatin1(name));
    QProcess worker;
    worker.setProcessEnvironment(environment);
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=BackgroundProxyLookupWorker.DISABLED_Run"),
            QStringLiteral("--gtest_also_run_disabled_tests")});
    const auto stop = qScopeGuard([&] {
        if (worker.state() != QProcess::NotRunning) {
            worker.kill();
            worker.waitForFinished();
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return !configuration.requests().isEmpty(); }));
    worker.write("\n");
    worker.closeWriteChannel();

    ASSERT_TRUE(test::waitUntil([&] { return worker.state() == QProcess::NotRunning; }))
        << "the process waited for the lookup";
    EXPECT_EQ(worker.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(worker.exitCode(), 0);
    EXPECT_TRUE(worker.readAllStandardOutput().contains("[  PASSED  ] 1 test"));
}
