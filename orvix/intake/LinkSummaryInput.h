#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvix {

// The link a user hands to a link summary, from the sheet's field, the command line or the selection: text
// made into a web address, and the checks it must pass before anything is fetched. Only web addresses are
// summarized: a `file:` link would send a local file to a language model, and any process of the session can
// hand a link over.
namespace LinkSummaryInput {

constexpr qsizetype maximumLength = 8192;

// Trimmed text as a link: text with a scheme as it is, other text with "https://" in front; none for
// empty text or text that is no link either way.
std::optional<QUrl> normalizedURL(const QString& text);
bool isWebAddress(const QUrl& url);
// Why the text cannot be summarized, in the words shown under the field; none when it can, and none for
// blank text (the button is disabled then).
std::optional<QString> validationMessage(const QString& text);
// The link to summarize: a normalized web address, else none.
std::optional<QUrl> acceptedURL(const QString& text);
// The link as logs show it: its scheme and host, never its path or query, which may carry a token.
QString loggableURL(const QUrl& url);

} // namespace LinkSummaryInput

} // namespace orvix
