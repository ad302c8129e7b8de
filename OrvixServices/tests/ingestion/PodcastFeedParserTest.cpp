/*
 * Feeds literal RSS and Atom documents to PodcastFeedParser and checks the titles, episodes and
 * dates that come out. One shared constant feed serves the main test and, cut short, the
 * broken-XML test. Malformed input is reported by throwing MediaIngestionError with the kind
 * rssParseFailed.
 */
#include "ingestion/PodcastFeedParser.h"
#include "ingestion/MediaIngestionError.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Each item probes one rule: the first has repeated elements, the second has no enclosure, the
// third has CDATA and an unreadable date, and the last has no title.
const QByteArray podcastFeed = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel>
  <title>Show</title>
  <item>
    <title></title><title>First</title><title>Second</title>
    <itunes:author>A</itunes:author><dc:creator>B</dc:creator>
    <pubDate>Tue, 02 Jan 2024 10:00:00 +0000</pubDate>
    <enclosure url="https://cdn.example.com/one.mp3" type="audio/mpeg"/>
    <enclosure url="https://cdn.example.com/one-better.mp3" type="audio/mpeg"/>
  </item>
  <item><title>No audio</title></item>
  <item>
    <title><![CDATA[Wrapped & kept]]></title>
    <pubDate>02/01/2024</pubDate>
    <enclosure url="https://cdn.example.com/two.mp3"/>
  </item>
  <item><enclosure url="https://cdn.example.com/three.mp3"/></item>
</channel>
</rss>)";

// Four items give three episodes, since the one without an enclosure is dropped. Within the first
// item the first non-empty title wins but the last enclosure does, and of the two author elements
// A is kept.
TEST(PodcastFeedParserTest, ReadsTheChannelTitleAndItemsWithEnclosuresInOrder)
{
    const PodcastFeed feed = PodcastFeedParser::parse(podcastFeed);
    EXPECT_EQ(feed.title, QStringLiteral("Show"));
    // Has to stop the test on a mismatch, because the lines below index into the list.
    ASSERT_EQ(feed.episodes.size(), 3);
    EXPECT_EQ(feed.episodes[0].title, QStringLiteral("First"));
    EXPECT_EQ(feed.episodes[0].enclosureURL, QUrl(QStringLiteral("https://cdn.example.com/one-better.mp3")));
    EXPECT_EQ(feed.episodes[0].author, QStringLiteral("A"));
    EXPECT_EQ(feed.episodes[0].publishDate, QDateTime(QDate(2024, 1, 2), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(feed.episodes[1].title, QStringLiteral("Wrapped & kept"));
    // An unreadable date leaves the date unset and keeps the episode.
    EXPECT_FALSE(feed.episodes[1].publishDate);
    EXPECT_EQ(feed.episodes[2].title, QStringLiteral("Untitled Episode"));

    // A second parse gives the same content under new identities.
    const PodcastFeed again = PodcastFeedParser::parse(podcastFeed);
    EXPECT_EQ(again.episodes[0].enclosureURL, feed.episodes[0].enclosureURL);
    EXPECT_NE(again.episodes[0], feed.episodes[0]);
}

// QDateTime compares moments in time, so 12:00 at +0200 equals 10:00 UTC. One-digit days and
// fractions of a second are accepted; a day that does not exist, such as 31 February, gives no
// date.
TEST(PodcastFeedParserTest, ParsesTheFourDateForms)
{
    const QDateTime ten(QDate(2024, 1, 2), QTime(10, 0), Qt::UTC);
    const struct {
        const char* text;
        std::optional<QDateTime> date;
    } cases[] = {
        {"Tue, 02 Jan 2024 10:00:00 +0000", ten},
        {"Tue, 2 Jan 2024 10:00:00 +0000", ten},
        {"Tue, 2 Jan 2024 12:00:00 +0200", ten},
        {"2024-01-02T10:00:00Z", ten},
        {"2024-01-02T10:00:00.500Z", ten.addMSecs(500)},
        {"02/01/2024", std::nullopt},
        {"", std::nullopt},
        {"Tue, 31 Feb 2024 10:00:00 +0000", std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(PodcastFeedParser::parseDate(QString::fromUtf8(row.text)), row.date) << row.text;
}

TEST(PodcastFeedParserTest, AtomFeedsHaveNoEpisodesAndBrokenXmlFails)
{
    const PodcastFeed atom = PodcastFeedParser::parse(R"(<feed xmlns="http://www.w3.org/2005/Atom">
        <title>Atom Show</title>
        <entry><title>Entry</title><link rel="enclosure" href="https://e.com/a.mp3"/></entry></feed>)");
    EXPECT_TRUE(atom.episodes.isEmpty());
    // The entry's title is read after the feed's own and replaces it.
    EXPECT_EQ(atom.title, QStringLiteral("Entry"));

    // The cut falls after a complete first item but leaves channel and rss open, so a usable
    // episode already read does not save the parse.
    const QByteArray truncated = podcastFeed.left(podcastFeed.indexOf("<item><title>No audio"));
    try {
        PodcastFeedParser::parse(truncated);
        FAIL() << "a truncated feed parsed";
    } catch (const MediaIngestionError& error) {
        EXPECT_EQ(error.kind, MediaIngestionError::Kind::rssParseFailed);
        EXPECT_FALSE(error.message.isEmpty());
    }
}

// Two outcomes are accepted: a title without the file's content, or a parse error. The word root
// is looked for because a Unix passwd file has an entry of that name.
TEST(PodcastFeedParserTest, NeverReadsExternalEntities)
{
    const QByteArray feed = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY secret SYSTEM "file:///etc/passwd">]>
<rss><channel><title>T&secret;</title>
<item><title>x</title><enclosure url="https://e.com/a.mp3"/></item></channel></rss>)";
    try {
        const PodcastFeed parsed = PodcastFeedParser::parse(feed);
        EXPECT_FALSE(parsed.title.value_or(QString()).contains(u"root"));
    } catch (const MediaIngestionError& error) {
        EXPECT_EQ(error.kind, MediaIngestionError::Kind::rssParseFailed);
    }
}

} // namespace
