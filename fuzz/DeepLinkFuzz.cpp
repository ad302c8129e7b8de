// Links of the application's own scheme, as any process may hand them over: both schemes, every route, any
// query. Whatever parses must build a link again and match mode names without failing.

#include "FuzzSupport.h"
#include "links/DeepLinkAction.h"

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const std::optional<DeepLinkAction> action = DeepLinkAction::from(text);
    if (!action)
        return 0;
    (void)action->url(QStringLiteral("orvix"));
    (void)action->url(QStringLiteral("orvix-dev"));
    (void)action->urlString();
    if (const auto* start = action->parametersAs<DeepLinkAction::StartDictationParameters>())
        (void)start->matchesModeName(QStringLiteral("Dictation"));
    if (const auto* setMode = action->parametersAs<DeepLinkAction::SetModeParameters>())
        (void)setMode->matches(QStringLiteral("Email (Imported)"));
    return 0;
}
