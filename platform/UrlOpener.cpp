#include "UrlOpener.h"

namespace orvix {

void open(const DeepLinkAction& action, UrlOpener& opener)
{
    if (const auto url = action.url())
        opener.openUrl(*url);
}

} // namespace orvix
