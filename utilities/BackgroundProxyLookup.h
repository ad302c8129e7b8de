#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// The system's proxies for a question, from its settings (libproxy when it is there, Qt's reading of the
// environment otherwise). It may wait on the network for seconds: it runs on the factory's lookup thread only.
QList<QNetworkProxy> systemProxiesFor(const QNetworkProxyQuery& query);
// The system's answer, its proxies' addresses in order ("direct://" for none), as Qt's proxies.
QList<QNetworkProxy> proxiesFromSystemAnswer(const QStringList& answer);

// The application's proxy factory, whose answers are looked up on a thread of its own. Qt asks its factory on
// the thread that starts a request, and the system's own answer may wait on the network: with automatic
// configuration (a proxy auto-config address, or discovery through WPAD) and no name server answering, each
// question holds its caller for some 10 s. A request made through `sendHttpRequest` or `openHttpStream` first
// has its address looked up here (`prepareProxiesFor`), and Qt's question is then answered from what was found;
// a realtime socket is opened through the proxy found for it (`socketProxyFor`), so Qt does not ask. An address
// asked about without that (a redirect to a host not asked about in the last minute) is looked up on the lookup
// thread all the same, and its asker waits, as it would on Qt's own lookup. A question without an address (the
// application-wide proxy, which Qt WebEngine reads on the main thread as its first view starts) is answered with what
// the system said when the factory was installed, and with no proxy until then: the application's web views show its
// own pages, never the network's.
class BackgroundProxyFactory final : public QNetworkProxyFactory {
public:
    using Lookup = std::function<QList<QNetworkProxy>(const QNetworkProxyQuery&)>;

    // How long a looked-up answer serves Qt's questions about its address (a request's redirects and retries).
    static constexpr std::chrono::seconds answerLifetime{60};

    explicit BackgroundProxyFactory(Lookup lookup);
    ~BackgroundProxyFactory() override;
    BackgroundProxyFactory(const BackgroundProxyFactory&) = delete;
    BackgroundProxyFactory& operator=(const BackgroundProxyFactory&) = delete;

    // Makes a factory over `lookup` (the system's settings by default) the application's; Qt owns it. Once per
    // process: a second call keeps the one installed.
    static void install(Lookup lookup = &systemProxiesFor);
    // The application's factory, or null when none was installed (or another has replaced it).
    static BackgroundProxyFactory* installed();

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // The proxies for a request to `url`, looked up off the awaiting thread unless a fresh answer is kept (and then
    // kept); none for an address on this machine, which Qt never asks about.
    QCoro::Task<QList<QNetworkProxy>> proxiesFor(QUrl url);

    // The answers found, shared with the lookups under way: a lookup the network holds may outlast the factory.
    struct Answers;

private:
    Lookup m_lookup;
    std::shared_ptr<Answers> m_answers;
};

// Before a request on `session` to `url`: its proxies looked up by the application's factory off this thread.
// Returns at once when none is installed. The manager may go meanwhile (its owner ended): that abandons the
// request, with a TransportError.
QCoro::Task<void> prepareProxiesFor(QNetworkAccessManager& session, QUrl url);
// The proxy a socket of its own (a WebSocket, whose Qt asks the factory on its thread as it connects) is to be
// opened through, looked up off this thread: the first of the request's proxies that can tunnel, or a direct
// connection. None when no factory is installed: Qt then decides.
QCoro::Task<std::optional<QNetworkProxy>> socketProxyFor(QUrl url);

} // namespace orvix
