#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace orvix {

// The on-device language model that a panel saying no language model is set up offers beside adding a key: its
// name and download size as the language-model catalogue gives them, and the way to start its download, which
// then shows its progress in Settings › Advanced › On-Device Models. A panel asks for one each time it shows.
struct LanguageModelDownloadOffer {
    QString modelName; // "SmolLM2 360M"
    qint64 downloadMegabytes = 0;
    std::function<void()> startDownload;

    // "720 MB"; "3.4 GB" from a thousand megabytes on.
    QString sizeText() const;
    // "Download SmolLM2 360M (720 MB)"
    QString actionTitle() const;
};

// The offer, or none while a language model is installed or downloading, or when none can run on this computer.
using LanguageModelDownloadOfferSource = std::function<std::optional<LanguageModelDownloadOffer>()>;

// How a notice that found no language model ends, lower-case for after "For its rewrite, ": the offered
// on-device model first, as it needs no account, then the key; with no offer, the key alone, except where the
// step chose the on-device model (`onDeviceChosen`), which is told where it is downloaded even while none is
// offered (one is downloading already).
QString missingLanguageModelRemedy(const std::optional<LanguageModelDownloadOffer>& offer, bool onDeviceChosen);

} // namespace orvix
