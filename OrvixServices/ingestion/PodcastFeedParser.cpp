/*
 * Reads a podcast feed in one pass over its XML and collects the episodes that have something to
 * download. Start tags open an item and supply the enclosure link, text gathers in a buffer, and
 * end tags store that buffer in the open item or as the feed's title. Dates are read separately in
 * two fixed layouts and come out in UTC. A date that cannot be read leaves the episode without
 * one, whereas malformed XML fails the whole parse.
 */
#include "PodcastFeedParser.h"

#include "MediaIngestionError.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace orvix {

namespace {

// Collects one item while its elements arrive in whatever order the feed has them. The enclosure
// link alone is required when the item closes.
struct PodcastEpisodeBuilder {
    std::optional<QString> title;
    std::optional<QUrl> enclosureURL;
    std::optional<QDateTime> publishDate;
    std::optional<QString> author;
};

// The zone of an RFC 822 or ISO 8601 date as seconds east of UTC; none when it is not one.
std::optional<int> podcastZoneOffset(const QString& zone)
{
    if (zone == u"Z" || zone == u"GMT" || zone == u"UT" || zone == u"UTC")
        return 0;
    static const QRegularExpression offset(QStringLiteral("^([+-])(\\d{2}):?(\\d{2})$"));
    const QRegularExpressionMatch match = offset.match(zone);
    if (!match.hasMatch())
        return std::nullopt;
    // "+0530" gives 5 * 3600 + 30 * 60 = 19800, and "-08:00" gives -28800.
    const int seconds = match.captured(2).toInt() * 3600 + match.captured(3).toInt() * 60;
    return match.captured(1) == u"-" ? -seconds : seconds;
}

std::optional<QDateTime> podcastDateFrom(
    int year, int month, int day, int hour, int minute, int second, int millis, const QString& zone)
{
    const std::optional<int> offset = podcastZoneOffset(zone);
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    // Impossible values such as 31 February or hour 25 pass the patterns, which only count digits,
    // and are turned away here.
    if (!offset || !date.isValid() || !time.isValid())
        return std::nullopt;
    // The offset is taken off, which can change the day: 02:30 on 1 January at +0530 is 21:00 UTC
    // on 31 December.
    return QDateTime(date, time, QTimeZone(*offset)).toUTC();
}

} // namespace

std::optional<QDateTime> PodcastFeedParser::parseDate(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Fixed English names keep the parsing independent of the user's locale. A month's position
    // gives its number less one, so the order matters.
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    static const QStringList weekdays{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static const QRegularExpression rfc822(
        QStringLiteral("^([A-Za-z]{3}), (\\d{1,2}) ([A-Za-z]{3}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) (\\S+)$"));
    static const QRegularExpression iso8601(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.(\\d{3}))?(\\S+)$"));

    QRegularExpressionMatch match = rfc822.match(text);
    if (match.hasMatch()) {
        const qsizetype month = months.indexOf(match.captured(3).toLower());
        // The weekday only has to be a known name; it is not compared with the date.
        if (month < 0 || !weekdays.contains(match.captured(1).toLower()))
            return std::nullopt;
        return podcastDateFrom(match.captured(4).toInt(), int(month) + 1, match.captured(2).toInt(),
            match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt(), 0, match.captured(8));
    }
    match = iso8601.match(text);
    if (match.hasMatch()) {
        // A fraction counts only with exactly three digits: "05.250Z" gives 250 ms and the zone
        // "Z". In "05.25Z" the zone group takes ".25Z", which is no zone, so there is no date.
        return podcastDateFrom(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
            match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
            match.captured(8).isEmpty() ? 0 : match.captured(8).toInt(), match.captured(9));
    }
    return std::nullopt;
}

PodcastFeed PodcastFeedParser::parse(const QByteArray& data)
{
    QXmlStreamReader reader(data);
    // Only the document's own text: entities declared outside it are never resolved, and Qt bounds the
    // expansion of the ones declared inside.
    reader.setNamespaceProcessing(false);

    std::optional<QString> feedTitle;
    QList<PodcastEpisode> episodes;
    QString currentValue;
    std::optional<PodcastEpisodeBuilder> currentItem;
    bool isInChannelTitle = false;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.qualifiedName().toString();
            // Cleared at every start and end tag, so at an end tag the buffer holds just the text
            // since the tag before it.
            currentValue.clear();
            if (name == u"item")
                currentItem = PodcastEpisodeBuilder();
            else if (name == u"channel")
                isInChannelTitle = false;
            else if (name == u"title" && !currentItem)
                isInChannelTitle = true;
            if (name == u"enclosure" && currentItem) {
                // Attributes are available only at the start tag, so the link is read here rather
                // than at the end tag. Strict parsing turns down a malformed link, which leaves
                // the item as it was.
                const QString url = reader.attributes().value(QStringLiteral("url")).toString();
                const QUrl parsed(url, QUrl::StrictMode);
                if (reader.attributes().hasAttribute(QStringLiteral("url")) && !url.isEmpty() && parsed.isValid())
                    currentItem->enclosureURL = parsed;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // CDATA counts as text: feeds often wrap their titles in it.
            currentValue += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            const QString name = reader.qualifiedName().toString();
            const QString value = currentValue.trimmed();
            if (name == u"title") {
                if (!currentItem && isInChannelTitle) {
                    if (!value.isEmpty())
                        feedTitle = value;
                } else if (currentItem && !value.isEmpty() && !currentItem->title) {
                    currentItem->title = value;
                }
                isInChannelTitle = false;
            }
            if (currentItem) {
                if (name == u"pubDate") {
                    currentItem->publishDate = parseDate(value);
                } else {
                    const QString lower = name.toLower();
                    // Matching part of the name catches prefixed elements such as "itunes:author"
                    // and "dc:creator" as well as plain "author". The first non-blank one wins.
                    if ((lower.contains(u"author") || lower.contains(u"creator")) && !value.isEmpty()
                        && !currentItem->author)
                        currentItem->author = value;
                }
            }
            if (name == u"item" && currentItem) {
                // An item without a usable link is dropped, since there would be nothing to fetch.
                // The identifier is new on every parse, so it cannot be used to recognise an
                // episode in a feed read again.
                if (currentItem->enclosureURL) {
                    episodes.append(PodcastEpisode{QUuid::createUuid(),
                        currentItem->title.value_or(QStringLiteral("Untitled Episode")), *currentItem->enclosureURL,
                        currentItem->publishDate, currentItem->author});
                }
                // Closing the item makes a following title count as the feed's again.
                currentItem.reset();
            }
            currentValue.clear();
            break;
        }
        default:
            break;
        }
    }
    // The loop also ends on an error, so this check tells a finished document from a broken one. A
    // feed cut off halfway throws, and the episodes gathered so far are discarded.
    if (reader.hasError()) {
        const QString description = reader.errorString();
        throw MediaIngestionError::rssParseFailed(
            description.isEmpty() ? QStringLiteral("Unknown XML parse error") : description);
    }
    return PodcastFeed{feedTitle, episodes};
}

} // namespace orvix
