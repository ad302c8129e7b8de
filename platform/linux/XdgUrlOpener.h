#pragma once

#include "UrlOpener.h"

#include <QUrl>

namespace orvix {

// Asks xdg-open, the freedesktop.org URL opener, detached from this process.
class XdgUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace orvix
