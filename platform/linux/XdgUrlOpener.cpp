#include "XdgUrlOpener.h"

#include "FileCreationMask.h"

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
    // The URL is one argument of the program; no shell parses it. What the opened application saves (a
    // browser's downloads) follows the user's own mask, not the private one of this process.
    return startDetachedWithStartingMask(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

} // namespace orvix
