#include "XdgUrlOpener.h"

#include <QProcess>

namespace orvix {

UrlOpener& UrlOpener::shared()
{
    static XdgUrlOpener instance;
    return instance;
}

bool XdgUrlOpener::openUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    // The URL is one argument of the program; no shell sees it.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

} // namespace orvix
