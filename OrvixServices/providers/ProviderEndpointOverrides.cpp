/*
 * Lets environment variables send a provider's requests to a server on this machine instead of its
 * fixed address. fromEnvironment checks each variable and keeps the accepted servers by provider,
 * and resolve grafts such a server onto a fixed address. current() supplies the set in force: that
 * of the latest Scoped object while one is active, otherwise one read from the process
 * environment.
 */
#include "providers/ProviderEndpointOverrides.h"

#include "logging/AppLogger.h"

#include <QHostAddress>

#include <atomic>

namespace orvix {

namespace {

const Logger& endpointOverridesLog()
{
    static const Logger logger(QStringLiteral("ProviderEndpointOverrides"));
    return logger;
}

// Why a variable's value cannot be taken; empty when it can.
QString endpointOverrideRefusal(const QUrl& server)
{
    static const QStringList schemes{
        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ws"), QStringLiteral("wss")};
    // QUrl stores schemes in lower case, so this comparison also accepts a value typed as "HTTP".
    if (!server.isValid() || !schemes.contains(server.scheme()))
        return QStringLiteral("not an http, https, ws or wss address");
    const QString host = server.host();
    if (host.isEmpty())
        return QStringLiteral("no host");
    // No name is looked up: apart from "localhost", only a literal loopback address passes,
    // because QHostAddress turns any other name into a null address.
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0 && !QHostAddress(host).isLoopback())
        return QStringLiteral("not a server on this machine");
    return {};
}

bool isSecureScheme(const QString& scheme)
{
    return scheme == u"https" || scheme == u"wss";
}

bool isSocketScheme(const QString& scheme)
{
    return scheme == u"ws" || scheme == u"wss";
}

} // namespace

QString ProviderEndpointOverrides::variableName(AIProvider::Configurable provider)
{
    // This provider has no variable; fromEnvironment skips it on seeing the empty name.
    if (provider == AIProvider::Configurable::openaiCompatible)
        return {};
    // A raw value of "some-name" would give ORVIX_TEST_SOME_NAME_BASE_URL.
    return QStringLiteral("ORVIX_TEST_%1_BASE_URL").arg(provider.rawValue().toUpper().replace(u'-', u'_'));
}

ProviderEndpointOverrides ProviderEndpointOverrides::fromEnvironment(const QProcessEnvironment& environment)
{
    ProviderEndpointOverrides overrides;
    for (const AIProvider::Configurable provider : AIProvider::Configurable::allCases()) {
        const QString name = variableName(provider);
        if (name.isEmpty() || !environment.contains(name))
            continue;
        const QString value = environment.value(name).trimmed();
        if (value.isEmpty())
            continue;
        // Strict parsing makes a malformed value invalid, and so refused below, where the tolerant
        // default would try to repair it.
        const QUrl server(value, QUrl::StrictMode);
        // The value itself is never logged: it could carry a password.
        if (const QString refusal = endpointOverrideRefusal(server); !refusal.isEmpty()) {
            endpointOverridesLog().warning(name + QStringLiteral(" is ignored: ") + refusal);
            // No server is stored for a refused value, so that provider keeps its fixed address.
            overrides.m_ignored.append(name);
            continue;
        }
        endpointOverridesLog().warning(
            provider.displayName() + QStringLiteral("'s requests go to the test server that ") + name + " names");
        overrides.m_servers.insert(int(provider.value()), server);
    }
    return overrides;
}

namespace {

// Shared by all threads, so a scope opened on one changes what current() returns on the others. It
// does not own what it points to.
std::atomic<const ProviderEndpointOverrides*> scopedEndpointOverrides{nullptr};

} // namespace

// Publishes the address of this object's own member, so the object has to stay in place until its
// destructor runs. The exchange hands back the set that was active before, which allows nesting.
ProviderEndpointOverrides::Scoped::Scoped(ProviderEndpointOverrides overrides)
    : m_overrides(std::move(overrides))
    , m_previous(scopedEndpointOverrides.exchange(&m_overrides))
{
}

ProviderEndpointOverrides::Scoped::~Scoped()
{
    // Nested scopes have to end in the reverse order of their creation; otherwise this restores a
    // pointer to a set that is already gone. References obtained from current() inside the scope
    // must not outlive it either.
    scopedEndpointOverrides.store(m_previous);
}

const ProviderEndpointOverrides& ProviderEndpointOverrides::current()
{
    if (const ProviderEndpointOverrides* scoped = scopedEndpointOverrides.load())
        return *scoped;
    // Read once, on the first call made outside a scope; later changes to the environment are not
    // noticed.
    static const ProviderEndpointOverrides overrides = fromEnvironment(QProcessEnvironment::systemEnvironment());
    return overrides;
}

std::optional<QUrl> ProviderEndpointOverrides::server(AIProvider::Configurable provider) const
{
    const auto found = m_servers.constFind(int(provider.value()));
    if (found == m_servers.cend())
        return std::nullopt;
    return *found;
}

QUrl ProviderEndpointOverrides::resolve(AIProvider::Configurable provider, const QUrl& fixed) const
{
    const std::optional<QUrl> found = server(provider);
    if (!found)
        return fixed;
    // The server decides whether the connection is encrypted, the fixed address whether it is a
    // socket: a wss address with an http server becomes ws. One variable thus serves both kinds of
    // request.
    const bool secure = isSecureScheme(found->scheme());
    QUrl address = fixed;
    if (isSocketScheme(fixed.scheme()))
        address.setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
    else
        address.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
    address.setUserInfo(QString());
    address.setHost(found->host());
    // A server without a port yields -1, which clears a port in the fixed address and leaves the
    // scheme's default.
    address.setPort(found->port());
    QString prefix = found->path(QUrl::FullyEncoded);
    // Trailing slashes go because the fixed path brings its own: "/mock/" and "/v1/chat" join as
    // "/mock/v1/chat".
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    // Both halves are joined in encoded form, so an escaped slash in a segment does not turn into
    // a separator. The query is untouched, as the address began as a copy of the fixed one.
    address.setPath(prefix + fixed.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    return address;
}

QString ProviderEndpointOverrides::resolve(AIProvider::Configurable provider, const QString& fixed) const
{
    // Without an override the string comes back exactly as given, with no trip through QUrl that
    // could respell it.
    if (!server(provider))
        return fixed;
    return resolve(provider, QUrl(fixed)).toString();
}

} // namespace orvix
