/*
 * Turns text into a link in two stages: normalizedURL accepts a link of any scheme, and
 * isWebAddress then narrows it to http or https with a host. validationMessage applies both and
 * words the refusal; acceptedURL asks it first, so a link is never accepted while a message is
 * shown for it.
 */
#include "intake/LinkSummaryInput.h"

#include <QObject>

namespace orvix {

std::optional<QUrl> LinkSummaryInput::normalizedURL(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl direct(trimmed, QUrl::StrictMode);
    if (direct.isValid() && !direct.scheme().isEmpty())
        return direct;
    const QUrl prefixed(QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    if (prefixed.isValid())
        return prefixed;
    return std::nullopt;
}

bool LinkSummaryInput::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

std::optional<QString> LinkSummaryInput::validationMessage(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Counted after trimming, so surrounding blanks do not matter; a text of exactly 8192 units
    // still passes.
    if (trimmed.size() > maximumLength)
        return QObject::tr("This link is too long.");
    const std::optional<QUrl> url = normalizedURL(trimmed);
    if (!url || !isWebAddress(*url))
        return QObject::tr("Enter a web address (http or https).");
    return std::nullopt;
}

std::optional<QUrl> LinkSummaryInput::acceptedURL(const QString& text)
{
    // Blank text yields no message either, so a missing message alone does not prove there is a
    // link.
    if (text.trimmed().isEmpty() || validationMessage(text))
        return std::nullopt;
    return normalizedURL(text);
}

QString LinkSummaryInput::loggableURL(const QUrl& url)
{
    if (url.host().isEmpty())
        return url.scheme().isEmpty() ? QStringLiteral("(no link)") : url.scheme() + QStringLiteral(":");
    return url.scheme() + QStringLiteral("://") + url.host();
}

} // namespace orvix
