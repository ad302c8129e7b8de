#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace orvix {

struct PodcastEpisode {
    QUuid id; // new for every parsed item
    QString title;
    QUrl enclosureURL;
    std::optional<QDateTime> publishDate;
    std::optional<QString> author;

    bool operator==(const PodcastEpisode&) const = default;
};

struct PodcastFeed {
    std::optional<QString> title;
    QList<PodcastEpisode> episodes;

    bool operator==(const PodcastFeed&) const = default;
};

// Reads the items of an RSS feed as it streams by; no document tree is built.
class PodcastFeedParser {
public:
    // Throws MediaIngestionError::rssParseFailed when the XML cannot be read; nothing read before the break is
    // returned. External entities are never fetched.
    static PodcastFeed parse(const QByteArray& data);
    // An item's "pubDate": RFC 822 with a two- or one-digit day, or ISO 8601 with or without milliseconds.
    static std::optional<QDateTime> parseDate(const QString& text);
};

} // namespace orvix
