/*
 * Pins down the static functions of MediaSourceDetector by feeding them literal links, content
 * types and HTML snippets and comparing the answers with written-out values. Most tests are
 * tables: a row holds the input and the expected result, a loop runs the rows, and the input is
 * printed when a row fails. Functions that may have no answer return an optional, and the tables
 * use std::nullopt for that case. The tests share no state, so they can run in any order.
 */
#include "ingestion/MediaSourceDetector.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

TEST(MediaSourceDetectorTest, ClassifiesLinksByHostThenExtensionThenHintThenScheme)
{
    // Host rows work by exact names: music.youtube.com is not taken for youtube and falls through
    // to genericVideo. Letter case does not matter in hosts, in the STATUS path part, in .MP3 or
    // in Text/HTML, and a charset parameter after the content type is ignored.
    const struct {
        const char* url;
        std::optional<QString> hint;
        MediaSourceType expected;
    } cases[] = {
        {"https://www.youtube.com/watch?v=abc", {}, MediaSourceType::youtube},
        {"https://YOUTU.BE/abc", {}, MediaSourceType::youtube},
        {"https://music.youtube.com/watch?v=abc", {}, MediaSourceType::genericVideo},
        {"https://x.com/someone/status/123", {}, MediaSourceType::twitter},
        {"https://mobile.twitter.com/someone/STATUS/1", {}, MediaSourceType::twitter},
        {"https://twitter.com/someone/clip.mp3", {}, MediaSourceType::unknown},
        {"https://cdn.example.com/show/EP1.MP3", {}, MediaSourceType::directAudio},
        {"https://example.com/paper.pdf", {}, MediaSourceType::document},
        {"https://example.com/deck.pptx?x=1", {}, MediaSourceType::document},
        {"https://example.com/index.php", QStringLiteral("application/rss+xml"), MediaSourceType::html},
        {"https://example.com/feed.xml", QStringLiteral("text/html"), MediaSourceType::podcastFeed},
        {"https://example.com/feed", QStringLiteral("application/rss+xml; charset=utf-8"),
            MediaSourceType::podcastFeed},
        {"https://example.com/page", QStringLiteral("Text/HTML; charset=utf-8"), MediaSourceType::html},
        {"https://example.com/file", QStringLiteral("application/pdf"), MediaSourceType::document},
        {"https://example.com/page", {}, MediaSourceType::genericVideo},
        {"https://example.com/page", QStringLiteral("video/mp4"), MediaSourceType::genericVideo},
        {"file:///home/me/talk.m4a", {}, MediaSourceType::directAudio},
        {"file:///home/me/talk.mkv", {}, MediaSourceType::unknown},
        {"ftp://example.com/stream", {}, MediaSourceType::unknown},
        {"no scheme at all", {}, MediaSourceType::unknown},
        {"https://arxiv.org/abs/2401.01234v2", {}, MediaSourceType::document},
        {"https://arxiv.org/pdf/2401.01234", {}, MediaSourceType::genericVideo},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(MediaSourceDetector::detectSourceType(QUrl(QString::fromUtf8(row.url)), row.hint), row.expected)
            << row.url;
    }
}

// Only the path changes in a rewrite: /abs/2401.01234v2 becomes /pdf/2401.01234v2.pdf, while the
// www host, the query and the fragment stay as they were.
TEST(MediaSourceDetectorTest, RewritesOnlyArxivAbstractLinksAndReadsIdentifiersFromBothForms)
{
    const QUrl abstract(QStringLiteral("https://www.arxiv.org/abs/2401.01234v2?context=cs#top"));
    const QUrl rewritten = MediaSourceDetector::normalizedSourceURL(abstract);
    EXPECT_EQ(rewritten.toString(), QStringLiteral("https://www.arxiv.org/pdf/2401.01234v2.pdf?context=cs#top"));

    // A link that is already in PDF form comes back equal from normalizedSourceURL, but
    // arxivPDFURL gives no value for it, so the two differ in how they say that nothing was
    // rewritten.
    const QUrl pdf(QStringLiteral("https://arxiv.org/pdf/2401.01234"));
    EXPECT_EQ(MediaSourceDetector::normalizedSourceURL(pdf), pdf);
    EXPECT_FALSE(MediaSourceDetector::arxivPDFURL(pdf));

    // The version suffix belongs to the identifier, while a .pdf ending in either case and a
    // trailing slash do not. Older identifiers such as hep-th/9901001 contain a slash, so taking
    // just the last path part would lose half of them. An empty identifier, another path or the
    // export host yields nothing.
    const struct {
        const char* url;
        std::optional<QString> identifier;
    } identifiers[] = {
        {"https://arxiv.org/abs/2401.01234v2", QStringLiteral("2401.01234v2")},
        {"https://arxiv.org/pdf/2401.01234", QStringLiteral("2401.01234")},
        {"https://arxiv.org/pdf/2401.01234.PDF", QStringLiteral("2401.01234")},
        {"https://arxiv.org/abs/hep-th/9901001/", QStringLiteral("hep-th/9901001")},
        {"https://arxiv.org/abs/", std::nullopt},
        {"https://arxiv.org/list/cs", std::nullopt},
        {"https://export.arxiv.org/abs/2401.01234", std::nullopt},
    };
    for (const auto& row : identifiers)
        EXPECT_EQ(MediaSourceDetector::arxivIdentifier(QUrl(QString::fromUtf8(row.url))), row.identifier) << row.url;

    // Blanks around the identifier are trimmed before the link is built, and an identifier of
    // blanks alone gives no link.
    EXPECT_EQ(MediaSourceDetector::arxivAbstractURL(QStringLiteral(" 2401.01234 "))->toString(),
        QStringLiteral("https://arxiv.org/abs/2401.01234"));
    EXPECT_FALSE(MediaSourceDetector::arxivAbstractURL(QStringLiteral("  ")));
}

// An extension that names a format wins even over a clear content type: aspx with application/pdf
// gives html. Extensions such as txt and bin name none, so the content type is asked next, without
// its parameters and in either letter case. If that fails too, as with bin and image/png, there is
// no format.
TEST(MediaSourceDetectorTest, DocumentFormatPrefersTheExtensionThenTheContentType)
{
    const QString word = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    const struct {
        std::optional<QString> extension;
        std::optional<QString> contentType;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral(" PDF "), {}, QStringLiteral("pdf")},
        {QStringLiteral("htm"), {}, QStringLiteral("html")},
        {QStringLiteral("aspx"), QStringLiteral("application/pdf"), QStringLiteral("html")},
        {QStringLiteral("txt"), QStringLiteral("text/html; charset=utf-8"), QStringLiteral("html")},
        {QStringLiteral("bin"), word, QStringLiteral("docx")},
        {QStringLiteral("bin"), QStringLiteral("application/xhtml+xml"), QStringLiteral("html")},
        {{}, QStringLiteral("Application/PDF"), QStringLiteral("pdf")},
        {QStringLiteral("txt"), {}, std::nullopt},
        {QStringLiteral("bin"), QStringLiteral("image/png"), std::nullopt},
    };
    // A dash in the failure text marks a missing extension or content type.
    for (const auto& row : cases) {
        EXPECT_EQ(MediaSourceDetector::documentFormat(row.extension, row.contentType), row.expected)
            << row.extension.value_or("-").toStdString() << " " << row.contentType.value_or("-").toStdString();
    }
}

// Order matters in the first row: &amp;lt; turns into &lt; when the ampersand is decoded, and then
// into a plain less-than sign. Decoding &lt; before &amp; would stop halfway.
TEST(MediaSourceDetectorTest, DecodesNamedThenNumericEntitiesAndLeavesInvalidScalars)
{
    // Numbers that are not Unicode scalars stay as written: 55357 is 0xD83D, a lone surrogate,
    // 1114112 is 0x110000, one past the last code point, and 99999999999 does not fit in 32 bits.
    // 0x1F600 is valid but needs two UTF-16 units in a QString. A capital X and the name nbsp are
    // left alone.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"&amp;lt;", "<"},
        {"Tom &amp; Jerry &quot;x&quot; &apos;y&#39;", "Tom & Jerry \"x\" 'y'"},
        {"&#x41;&#65;&#66;", "AAB"},
        {"&#X41;", "&#X41;"},
        {"&#55357;", "&#55357;"},
        {"&#1114112;", "&#1114112;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&nbsp;", "&nbsp;"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(
            MediaSourceDetector::decodeHTMLEntities(QString::fromUtf8(row.input)), QString::fromUtf8(row.expected))
            << row.input;
}

// Tags have to go before entities are decoded, or the decoded <b> in the second check would be
// removed as if it were markup.
TEST(MediaSourceDetectorTest, ReducesHtmlToPlainTextAndFindsCitationTitles)
{
    EXPECT_EQ(
        MediaSourceDetector::plainTextFromHTML(QStringLiteral("<p>Hi</p>   <p>there</p>")), QStringLiteral("Hi there"));
    EXPECT_EQ(MediaSourceDetector::plainTextFromHTML(QStringLiteral("a &lt;b&gt; c")), QStringLiteral("a <b> c"));
    // The decoded line feed survives, so whitespace is not folded after decoding, although the run
    // of blanks between two paragraphs above shrinks to one.
    EXPECT_EQ(MediaSourceDetector::plainTextFromHTML(QStringLiteral("a&#10;b")), QStringLiteral("a\nb"));
    // Input that leaves no text gives no value rather than an empty string.
    EXPECT_FALSE(MediaSourceDetector::plainTextFromHTML(QStringLiteral("<b></b>")));
    EXPECT_FALSE(MediaSourceDetector::plainTextFromHTML(QStringLiteral("   ")));

    // The title is found with either attribute order, either quote style and any letter case, and
    // its entities are decoded. Blank content counts as no title.
    const struct {
        const char* html;
        std::optional<QString> title;
    } pages[] = {
        {R"(<meta name="citation_title" content="Attention &amp; Memory">)", QStringLiteral("Attention & Memory")},
        {R"(<META NAME='CITATION_TITLE' CONTENT='Loud Title'>)", QStringLiteral("Loud Title")},
        {R"(<meta content="Content First" name="citation_title" />)", QStringLiteral("Content First")},
        {R"(<meta name="citation_author" content="Someone">)", std::nullopt},
        {R"(<meta name="citation_title" content="  ">)", std::nullopt},
    };
    for (const auto& row : pages)
        EXPECT_EQ(MediaSourceDetector::citationTitle(QString::fromUtf8(row.html)), row.title) << row.html;
}

// Walking allCases means a newly listed type is covered without touching this test. The lookup is
// exact about letter case, so YouTube does not find the case youtube.
TEST(MediaSourceDetectorTest, SourceTypesCodeAsTheirCaseNames)
{
    for (const MediaSourceType type : MediaSourceType::allCases())
        EXPECT_EQ(MediaSourceType::fromRawValue(type.rawValue()), type);
    EXPECT_FALSE(MediaSourceType::fromRawValue(QStringLiteral("YouTube")));
}

} // namespace
