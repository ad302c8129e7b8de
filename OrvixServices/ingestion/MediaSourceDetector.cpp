/*
 * Sorts links into source kinds by host, path extension and content type, and cleans up text taken
 * from HTML. The kind of an arXiv abstract link is judged on the PDF link it is rewritten to, and
 * that rewriting rests on the identifier cut from its path. For a title, an attribute value is cut
 * out of the page, then stripped of tags, decoded and trimmed. Lookup tables and compiled patterns
 * are built on first use and shared by later calls.
 */
#include "MediaSourceDetector.h"

#include "IcuRegex.h"

#include <QSet>
#include <QStringList>

namespace orvix {

namespace {

// Entries are lower case and compared whole, so callers lower-case a host or extension before
// looking it up. A subdomain matches only when it is listed itself, as "m.youtube.com" is.
struct MediaSourceTables {
    QSet<QString> youtubeHosts{"youtube.com", "www.youtube.com", "m.youtube.com", "youtu.be"};
    QSet<QString> xHosts{"twitter.com", "www.twitter.com", "mobile.twitter.com", "x.com", "www.x.com", "mobile.x.com"};
    QSet<QString> audioExtensions{"mp3", "m4a", "wav", "aiff", "aac", "flac", "ogg", "opus", "caf"};
    QSet<QString> documentExtensions{"pdf", "docx", "pptx"};
    QSet<QString> webPageExtensions{"html", "htm", "xhtml", "php", "asp", "aspx"};
    QSet<QString> feedExtensions{"rss", "xml"};
    QSet<QString> arxivHosts{"arxiv.org", "www.arxiv.org"};
};

// The local static is built by the first call, with C++ making other threads wait for it, and is
// const from then on, so ingestions running side by side can read it without a lock.
const MediaSourceTables& mediaSourceTables()
{
    static const MediaSourceTables tables;
    return tables;
}

// Shared by detectSourceType and documentFormat, so that both recognise the same Office types.
// They must stay lower case, because they are searched for in lower-cased text.
const QString wordFragment = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
const QString powerPointFragment
    = QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation");

// Searches for substrings rather than equal text, so parameters after a type do no harm:
// "text/html; charset=utf-8" still matches "text/html". Case counts, so the caller lower-cases the
// text.
bool containsAny(const QString& text, std::initializer_list<QString> fragments)
{
    for (const QString& fragment : fragments) {
        if (text.contains(fragment))
            return true;
    }
    return false;
}

QString trimmedText(const QString& text)
{
    return text.trimmed();
}

} // namespace

// Trailing slashes go first, so "/shows/ep1.mp3/" gives "ep1.mp3". The size check keeps a lone "/"
// from being chopped away; it then yields an empty name.
QString MediaSourceDetector::lastPathComponent(const QUrl& url)
{
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString MediaSourceDetector::pathExtension(const QUrl& url)
{
    const QString last = lastPathComponent(url);
    const qsizetype dot = last.lastIndexOf(u'.');
    // A leading dot marks a hidden name and a final dot has nothing after it, so ".mp3" and
    // "song." both have no extension, while "a.tar.gz" has "gz".
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

// The first match wins, so the order of the checks is the rule: host before extension, extension
// before content type. A YouTube link ending in ".mp3" is still youtube, and the hint counts only
// when the link itself has not decided.
MediaSourceType MediaSourceDetector::detectSourceType(const QUrl& input, const std::optional<QString>& contentTypeHint)
{
    const MediaSourceTables& tables = mediaSourceTables();
    // Without this step "/abs/2301.00001" would have the extension "00001" and end up as
    // genericVideo; rewritten to "/pdf/2301.00001.pdf" it is a document.
    const QUrl url = arxivPDFURL(input).value_or(input);
    const QString host = url.host().toLower();
    const QString extension = pathExtension(url).toLower();

    if (tables.youtubeHosts.contains(host))
        return MediaSourceType::youtube;
    // A link on these hosts is settled here either way: without "/status/" in its path it is
    // unknown, whatever its extension or the hint says.
    if (tables.xHosts.contains(host))
        return url.path().toLower().contains(u"/status/") ? MediaSourceType::twitter : MediaSourceType::unknown;
    if (tables.audioExtensions.contains(extension))
        return MediaSourceType::directAudio;
    if (tables.documentExtensions.contains(extension))
        return MediaSourceType::document;
    if (tables.webPageExtensions.contains(extension))
        return MediaSourceType::html;
    if (tables.feedExtensions.contains(extension))
        return MediaSourceType::podcastFeed;
    if (contentTypeHint) {
        const QString hint = contentTypeHint->toLower();
        if (containsAny(hint, {"application/rss", "application/xml", "text/xml"}))
            return MediaSourceType::podcastFeed;
        if (containsAny(hint, {"application/pdf", wordFragment, powerPointFragment}))
            return MediaSourceType::document;
        if (containsAny(hint, {"text/html", "application/xhtml+xml"}))
            return MediaSourceType::html;
    }
    // The prefix covers both http and https. A local file with an unlisted extension and no
    // matching hint goes on to unknown.
    if (url.scheme().toLower().startsWith(u"http"))
        return MediaSourceType::genericVideo;
    return MediaSourceType::unknown;
}

QUrl MediaSourceDetector::normalizedSourceURL(const QUrl& url)
{
    return arxivPDFURL(url).value_or(url);
}

// Gives the part after "/abs/" or "/pdf/", without outer slashes or a ".pdf" ending:
// "/pdf/2301.00001v2.pdf" gives "2301.00001v2". Inner slashes stay, as in "hep-th/9901001". The
// path is read in encoded form, so an escaped slash is not taken for a separator.
std::optional<QString> MediaSourceDetector::arxivIdentifier(const QUrl& url)
{
    if (!url.isValid() || !mediaSourceTables().arxivHosts.contains(url.host().toLower()))
        return std::nullopt;
    const QString path = url.path(QUrl::FullyEncoded);
    auto trimSlashes = [](QString text) {
        while (text.startsWith(u'/'))
            text.remove(0, 1);
        while (text.endsWith(u'/'))
            text.chop(1);
        return text;
    };
    QString identifier;
    if (path.startsWith(u"/abs/")) {
        identifier = trimSlashes(path.mid(5));
    } else if (path.startsWith(u"/pdf/")) {
        identifier = trimSlashes(path.mid(5));
        if (identifier.toLower().endsWith(u".pdf"))
            identifier.chop(4);
    } else {
        return std::nullopt;
    }
    if (identifier.isEmpty())
        return std::nullopt;
    return identifier;
}

std::optional<QUrl> MediaSourceDetector::arxivPDFURL(const QUrl& url)
{
    const std::optional<QString> identifier = arxivIdentifier(url);
    // arxivIdentifier accepts "/pdf/" links too; this second test leaves them out, so that only
    // abstract links are rewritten.
    if (!identifier || !url.path(QUrl::FullyEncoded).startsWith(u"/abs/"))
        return std::nullopt;
    QString path = QStringLiteral("/pdf/") + *identifier;
    if (!path.toLower().endsWith(u".pdf"))
        path += QStringLiteral(".pdf");
    QUrl rewritten = url;
    // The identifier is still percent-encoded, and TolerantMode reads its escapes as such instead
    // of encoding their "%" again. Working on a copy keeps the query and fragment of the link.
    rewritten.setPath(path, QUrl::TolerantMode);
    return rewritten;
}

std::optional<QUrl> MediaSourceDetector::arxivAbstractURL(const QString& identifier, const QUrl& site)
{
    const QString trimmed = identifier.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QUrl url = site;
    url.setPath(QStringLiteral("/abs/") + trimmed);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// The extension outranks the content type: "PDF" served as "text/html" is "pdf". An extension in
// neither set, such as "bin", leaves the choice to the content type.
std::optional<QString> MediaSourceDetector::documentFormat(
    const std::optional<QString>& pathExtension, const std::optional<QString>& contentType)
{
    if (pathExtension) {
        const QString extension = pathExtension->trimmed().toLower();
        // The extension can be returned as it is because the entries of this set are also the
        // format names; a new entry becomes a new format for the callers.
        if (mediaSourceTables().documentExtensions.contains(extension))
            return extension;
        if (mediaSourceTables().webPageExtensions.contains(extension))
            return QStringLiteral("html");
    }
    if (!contentType)
        return std::nullopt;
    const QString type = contentType->toLower();
    if (type.contains(u"application/pdf"))
        return QStringLiteral("pdf");
    if (type.contains(wordFragment))
        return QStringLiteral("docx");
    if (type.contains(powerPointFragment))
        return QStringLiteral("pptx");
    if (type.contains(u"text/html") || type.contains(u"application/xhtml+xml"))
        return QStringLiteral("html");
    return std::nullopt;
}

// Folds absent, empty and blank text into one case, so callers have a single test for "nothing
// there".
std::optional<QString> MediaSourceDetector::trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = trimmedText(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString MediaSourceDetector::decodeHTMLEntities(const QString& input)
{
    QString text = input;
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));

    static const std::optional<IcuRegex> numeric = IcuRegex::compile(QStringLiteral("&#(x[0-9A-Fa-f]+|\\d+);"));
    if (!numeric)
        return text;
    const QList<IcuRegex::Match> matches = numeric->matches(text);
    // Replacing from the last match to the first keeps the earlier offsets valid. In "&#65;&#66;"
    // the second entity starts at 5; replacing the first one first would shorten the text by 4 and
    // move it to 1.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        if (it->groups.isEmpty() || !it->groups.first())
            continue;
        const auto [start, end] = *it->groups.first();
        const QString group = text.mid(start, end - start);
        bool ok = false;
        const qulonglong value
            = group.startsWith(u'x') ? group.mid(1).toULongLong(&ok, 16) : group.toULongLong(&ok, 10);
        // Surrogates, values from 0x110000 up and numbers too large to parse are no Unicode
        // characters, so their entity stays in the text as written.
        if (!ok || value > 0xFFFFFFFFull || (value >= 0xD800 && value <= 0xDFFF) || value >= 0x110000)
            continue;
        const char32_t scalar = char32_t(value);
        text.replace(it->start, it->end - it->start, QString::fromUcs4(&scalar, 1));
    }
    return text;
}

std::optional<QString> MediaSourceDetector::plainTextFromHTML(const QString& html)
{
    static const std::optional<IcuRegex> tags = IcuRegex::compile(QStringLiteral("<[^>]+>"));
    static const std::optional<IcuRegex> spaces = IcuRegex::compile(QStringLiteral("\\s+"));
    // A tag becomes a space so that the words around it stay apart: "one<br>two" gives "one two".
    // Entities are decoded only after the tags are gone, or the "&lt;b&gt;" of a text would be
    // removed as if it were markup.
    QString text = tags ? tags->replaceAll(html, QStringLiteral(" ")) : html;
    text = spaces ? spaces->replaceAll(text, QStringLiteral(" ")) : text;
    return trimmedNonEmpty(decodeHTMLEntities(text));
}

std::optional<QString> MediaSourceDetector::citationTitle(const QString& html)
{
    // One pattern for each order of the two attributes, name before content and content before
    // name. "[^>]*" keeps a match inside a single tag.
    static const std::optional<IcuRegex> patterns[] = {
        IcuRegex::compile(QStringLiteral("<meta\\b[^>]*\\bname\\s*=\\s*[\"']citation_title[\"'][^>]*\\bcontent\\s*=\\s*"
                                         "[\"']([^\"']+)[\"'][^>]*>"),
            true),
        IcuRegex::compile(QStringLiteral("<meta\\b[^>]*\\bcontent\\s*=\\s*[\"']([^\"']+)[\"'][^>]*\\bname\\s*=\\s*"
                                         "[\"']citation_title[\"'][^>]*>"),
            true),
    };
    for (const auto& pattern : patterns) {
        if (!pattern)
            continue;
        const std::optional<IcuRegex::Match> match = pattern->firstMatch(html);
        if (!match)
            continue;
        if (match->groups.isEmpty() || !match->groups.first())
            return std::nullopt;
        const auto [start, end] = *match->groups.first();
        // The attribute value still holds entities, so "A &amp; B" becomes "A & B" here. A blank
        // value gives nothing, and the other pattern is then not tried.
        return plainTextFromHTML(html.mid(start, end - start));
    }
    return std::nullopt;
}

} // namespace orvix
