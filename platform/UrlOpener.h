#pragma once

#include "links/DeepLinkAction.h"

#include <QList>
#include <QUrl>

// Hands a URL to the desktop, which opens it with the application registered
// for its scheme; links of the application's own scheme come back to it.

namespace orvix {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the desktop could not be asked.
    virtual bool openUrl(const QUrl& url) = 0;

    // The desktop's opener. The Linux layer (`XdgUrlOpener.h`) defines it, so only what links that layer may
    // call it; the application reaches it as `Platform::urlOpener`, which tests replace with a fake.
    static UrlOpener& shared();
};

// For tests: records what it was asked to open.
class FakeUrlOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

// Opens the action's link; does nothing when the action has none.
void open(const DeepLinkAction& action, UrlOpener& opener);

} // namespace orvix
