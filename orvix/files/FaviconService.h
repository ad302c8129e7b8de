#pragma once

#include "Error.h"
#include "logging/AppLogger.h"

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace orvix {

class FaviconError : public Error {
public:
    enum class Kind { notFound, invalidData };
    static FaviconError notFound() { return FaviconError(Kind::notFound); }
    static FaviconError invalidData() { return FaviconError(Kind::invalidData); }

    Kind kind() const { return m_kind; }
    QString errorDescription() const override
    {
        return m_kind == Kind::notFound ? QStringLiteral("Favicon not found") : QStringLiteral("Invalid favicon data");
    }

private:
    explicit FaviconError(Kind kind) : m_kind(kind) { }
    Kind m_kind;
};

// The icon of a website, by domain, for display. Answers at once from memory, from the published icons or
// from the PNG files in its folder; otherwise fetches the icon from a fixed list of places, one after the
// other, shrinks it to 32×32 and keeps it at all three levels. While a fetch runs, and after one failed, the
// answer is a globe; `faviconsChanged` tells views when a real icon arrives. A failed domain is fetched again
// on the next request. Used from the main thread only.
//
// The key of a domain is its host alone, as a valid DNS name in its ASCII form: text that names no such host
// (an address, a name with a user or odd characters) is never fetched and is answered with the globe.
class FaviconService : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString cacheDirectory;
        // The host of the public favicon lookup service, asked first.
        QString lookupServiceHost = QStringLiteral("www.google.com");
        std::chrono::milliseconds timeout = std::chrono::seconds(15);
        // Where a candidate is actually requested; tests send every candidate to a server on loopback.
        std::function<QUrl(const QUrl&)> route = {};
        int memoryCacheEntries = 200;
    };

    FaviconService(QNetworkAccessManager& session, Configuration configuration, QObject* parent = nullptr);

    // Never fails: the icon, or the globe.
    QCoro::Task<QImage> favicon(QString domainOrURL);
    // A 32×32 icon for a key, or FaviconError::notFound.
    QCoro::Task<QImage> fetchFavicon(QString domain);
    // Writes the key's PNG file; failures are ignored (the icon stays in memory).
    void saveToDisk(const QImage& image, const QString& domain) const;

    // The key of a domain or URL text; none when it names no host that may be fetched.
    static std::optional<QString> normalizedDomain(const QString& text);
    static QImage resizeImage(const QImage& image, QSize size);
    // The places an icon is looked for, in order.
    QList<QUrl> candidateURLs(const QString& domain) const;
    // "<domain with '_' for '.'>.png" in the cache folder.
    QString cacheFilePath(const QString& domain) const;
    // The generic website symbol, described as "Website".
    static QImage globeSymbol();

    const QHash<QString, QImage>& favicons() const { return m_favicons; }
    bool isLoading(const QString& domain) const { return m_loadingDomains.contains(domain); }

signals:
    void faviconsChanged(const QString& domain);

private:
    void publish(const QString& domain, const QImage& image);

    QNetworkAccessManager& m_session;
    Configuration m_configuration;
    Logger m_logger{QStringLiteral("FaviconService")};
    QCache<QString, QImage> m_memoryCache;
    QSet<QString> m_loadingDomains;
    QHash<QString, QImage> m_favicons;
};

} // namespace orvix
