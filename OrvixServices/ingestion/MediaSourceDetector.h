#pragma once

#include "RawEnum.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace orvix {

// What kind of source a link or a file is, which decides the route an ingestion takes.
class MediaSourceType {
public:
    enum Value { youtube, twitter, podcastFeed, directAudio, document, html, genericVideo, unknown };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {youtube, u"youtube"},
        {twitter, u"twitter"},
        {podcastFeed, u"podcastFeed"},
        {directAudio, u"directAudio"},
        {document, u"document"},
        {html, u"html"},
        {genericVideo, u"genericVideo"},
        {unknown, u"unknown"},
    };
    ORVIX_RAW_ENUM(MediaSourceType)
};

// Classification of links and the small text rules the ingestion applies to names, content types and HTML.
// Pure functions: nothing here touches the network or the disk.
class MediaSourceDetector {
public:
    static MediaSourceType detectSourceType(const QUrl& url, const std::optional<QString>& contentTypeHint = {});
    // The PDF link of an arXiv abstract link; any other link unchanged.
    static QUrl normalizedSourceURL(const QUrl& url);
    static std::optional<QString> arxivIdentifier(const QUrl& url);
    static std::optional<QUrl> arxivPDFURL(const QUrl& url);
    // The abstract page of a paper on the bare arXiv domain, or on the site the caller names.
    static std::optional<QUrl> arxivAbstractURL(
        const QString& identifier, const QUrl& site = QUrl(QStringLiteral("https://arxiv.org")));
    // "pdf", "docx", "pptx" or "html" (every kind of web page).
    static std::optional<QString> documentFormat(
        const std::optional<QString>& pathExtension, const std::optional<QString>& contentType);
    static std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text);
    static QString decodeHTMLEntities(const QString& text);
    static std::optional<QString> plainTextFromHTML(const QString& html);
    static std::optional<QString> citationTitle(const QString& html);

    // The extension of a URL's last path component as written ("" when there is none).
    static QString pathExtension(const QUrl& url);
    // The last path component of a URL, decoded.
    static QString lastPathComponent(const QUrl& url);
};

} // namespace orvix
