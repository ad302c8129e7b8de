#pragma once

#include "routing/LanguageModelDownloadOffer.h"

namespace orvix::test {

// The default on-device language model's offer as the catalogue names it, while `offered` holds; each download it
// starts counts in `downloads`. Both are read when the panel asks, so that a test can stop the offer midway.
inline LanguageModelDownloadOfferSource smolLM2OfferWhile(const bool& offered, int& downloads)
{
    return [&offered, &downloads]() -> std::optional<LanguageModelDownloadOffer> {
        if (!offered)
            return std::nullopt;
        return LanguageModelDownloadOffer{.modelName = QStringLiteral("SmolLM2 360M"),
            .downloadMegabytes = 720,
            .startDownload = [&downloads] { ++downloads; }};
    };
}

} // namespace orvix::test
