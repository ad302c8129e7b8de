#include "files/FaviconService.h"

#include "HttpRequest.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QUrlQuery>

namespace orvix {

namespace {

constexpr int faviconSide = 32;

// Letters, digits and inner hyphens, 1 to 63 of them per label; at least two labels, 253 characters in all,
// and a last label that is not a number, so that an IPv4 address is no domain.
bool isValidDomainName(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
                return false;
        }
    }
    bool numeric = false;
    labels.last().toLongLong(&numeric);
    return !numeric;
}

void dropPrefix(QString& text, QLatin1StringView prefix)
{
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
}

} // namespace

FaviconService::FaviconService(QNetworkAccessManager& session, Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_configuration(std::move(configuration))
{
    m_memoryCache.setMaxCost(qMax(1, m_configuration.memoryCacheEntries));
}

std::optional<QString> FaviconService::normalizedDomain(const QString& text)
{
    QString value = text.toLower().trimmed();
    dropPrefix(value, QLatin1StringView("https://"));
    dropPrefix(value, QLatin1StringView("http://"));
    dropPrefix(value, QLatin1StringView("www."));
    if (value.isEmpty())
        return std::nullopt;
    // The host alone: a path, query, fragment or port never reaches a URL or a file name, and text with a
    // user part ("bank.com@elsewhere") names no site of its own.
    const QUrl url(QStringLiteral("http://") + value, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    if (!QHostAddress(url.host()).isNull())
        return std::nullopt;
    QString host = QString::fromLatin1(QUrl::toAce(url.host())).toLower();
    dropPrefix(host, QLatin1StringView("www."));
    if (!isValidDomainName(host))
        return std::nullopt;
    return host;
}

QList<QUrl> FaviconService::candidateURLs(const QString& domain) const
{
    QUrl lookup;
    lookup.setScheme(QStringLiteral("https"));
    lookup.setHost(m_configuration.lookupServiceHost);
    lookup.setPath(QStringLiteral("/s2/favicons"));
    // Encoded as a query value, whatever the key holds.
    lookup.setQuery(
        QStringLiteral("domain=") + QString::fromLatin1(QUrl::toPercentEncoding(domain)) + QStringLiteral("&sz=64"),
        QUrl::StrictMode);
    QList<QUrl> candidates{lookup};
    for (const char* path : {"/favicon.ico", "/apple-touch-icon.png", "/apple-touch-icon-precomposed.png"}) {
        QUrl site;
        site.setScheme(QStringLiteral("https"));
        site.setHost(domain, QUrl::StrictMode);
        site.setPath(QString::fromLatin1(path));
        candidates.append(site);
    }
    candidates.removeIf([](const QUrl& url) { return !url.isValid() || url.host().isEmpty(); });
    return candidates;
}

QString FaviconService::cacheFilePath(const QString& domain) const
{
    QString name = domain;
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QDir(m_configuration.cacheDirectory).filePath(name + QStringLiteral(".png"));
}

QImage FaviconService::resizeImage(const QImage& image, QSize size)
{
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    painter.end();
    return target;
}

QImage FaviconService::globeSymbol()
{
    QImage globe(faviconSide, faviconSide, QImage::Format_ARGB32_Premultiplied);
    globe.fill(Qt::transparent);
    QPainter painter(&globe);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x6b, 0x72, 0x80), 2));
    const QRectF circle(3, 3, 26, 26);
    painter.drawEllipse(circle);
    painter.drawEllipse(QRectF(10, 3, 12, 26));
    painter.drawLine(QPointF(3, 16), QPointF(29, 16));
    painter.drawLine(QPointF(16, 3), QPointF(16, 29));
    painter.end();
    globe.setText(QStringLiteral("Description"), QStringLiteral("Website"));
    return globe;
}

void FaviconService::saveToDisk(const QImage& image, const QString& domain) const
{
    if (image.isNull() || !QDir().mkpath(m_configuration.cacheDirectory))
        return;
    QSaveFile file(cacheFilePath(domain));
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void FaviconService::publish(const QString& domain, const QImage& image)
{
    m_memoryCache.insert(domain, new QImage(image), 1);
    m_favicons.insert(domain, image);
    emit faviconsChanged(domain);
}

QCoro::Task<QImage> FaviconService::favicon(QString domainOrURL)
{
    const std::optional<QString> key = normalizedDomain(domainOrURL);
    if (!key)
        co_return globeSymbol();
    const QString domain = *key;
    if (const QImage* cached = m_memoryCache.object(domain))
        co_return *cached;
    if (const auto published = m_favicons.constFind(domain); published != m_favicons.constEnd()) {
        m_memoryCache.insert(domain, new QImage(*published), 1);
        co_return *published;
    }
    const QString file = cacheFilePath(domain);
    if (QFileInfo::exists(file)) {
        const QImage stored(file, "PNG");
        if (!stored.isNull()) {
            publish(domain, stored);
            co_return stored;
        }
    }
    if (m_loadingDomains.contains(domain))
        co_return globeSymbol();

    m_loadingDomains.insert(domain);
    // A fetch may still be under way when the application ends and takes the service with it.
    const QPointer<FaviconService> self(this);
    try {
        QCoro::Task<QImage> fetching = fetchFavicon(domain);
        const QImage image = co_await std::move(fetching);
        if (!self)
            co_return image;
        publish(domain, image);
        saveToDisk(image, domain);
        m_loadingDomains.remove(domain);
        co_return image;
    } catch (const std::exception&) {
        if (!self)
            co_return globeSymbol();
        m_logger.error(
            QStringLiteral("Failed to fetch favicon for %1: %2").arg(domain, describeError(std::current_exception())));
    }
    m_loadingDomains.remove(domain);
    co_return globeSymbol();
}

QCoro::Task<QImage> FaviconService::fetchFavicon(QString domain)
{
    const QList<QUrl> candidates = candidateURLs(domain);
    if (candidates.isEmpty())
        throw FaviconError::notFound();
    HttpRequestOptions options;
    options.timeout = m_configuration.timeout;
    const QPointer<FaviconService> self(this);
    for (const QUrl& candidate : candidates) {
        if (!self)
            throw FaviconError::notFound();
        const QUrl address = m_configuration.route ? m_configuration.route(candidate) : candidate;
        HttpResponse response;
        try {
            QCoro::Task<HttpResponse> sending
                = sendHttpRequest(m_session, QNetworkRequest(address), QByteArrayLiteral("GET"), {}, options);
            response = co_await std::move(sending);
            if (!self)
                throw FaviconError::notFound();
        } catch (const FaviconError&) {
            throw;
        } catch (const NotHttpResponseError&) {
            continue;
        } catch (const std::exception&) {
            m_logger.debug(QStringLiteral("Failed to fetch from %1: %2")
                               .arg(candidate.toString(), describeError(std::current_exception())));
            continue;
        }
        // Some sites answer "not found" with their icon all the same.
        const bool usable = response.statusCode == 200 || (response.statusCode == 404 && !response.body.isEmpty());
        if (usable) {
            const QImage image = QImage::fromData(response.body);
            if (!image.isNull() && image.width() > 0 && image.height() > 0) {
                m_logger.debug(
                    QStringLiteral("Successfully fetched favicon for %1 from %2").arg(domain, candidate.toString()));
                co_return resizeImage(image, QSize(faviconSide, faviconSide));
            }
        }
        m_logger.debug(QStringLiteral("Invalid response for %1: status=%2, dataSize=%3")
                           .arg(candidate.toString())
                           .arg(response.statusCode)
                           .arg(response.body.size()));
    }
    throw FaviconError::notFound();
}

} // namespace orvix
