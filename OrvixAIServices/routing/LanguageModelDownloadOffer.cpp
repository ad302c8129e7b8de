#include "routing/LanguageModelDownloadOffer.h"

#include <QLocale>

namespace orvix {

QString LanguageModelDownloadOffer::sizeText() const
{
    if (downloadMegabytes < 1000)
        return QStringLiteral("%1 MB").arg(downloadMegabytes);
    // One decimal, as a download's size is told; the C locale so that it reads as the catalogue's figures do.
    return QStringLiteral("%1 GB").arg(QLocale::c().toString(double(downloadMegabytes) / 1000.0, 'f', 1));
}

QString LanguageModelDownloadOffer::actionTitle() const
{
    return QStringLiteral("Download %1 (%2)").arg(modelName, sizeText());
}

QString missingLanguageModelRemedy(const std::optional<LanguageModelDownloadOffer>& offer, bool onDeviceChosen)
{
    const QString key = QStringLiteral("add a provider API key in Settings → Advanced → Custom Models.");
    if (offer)
        return QStringLiteral("download %1 (%2), which runs on this computer, or ")
                   .arg(offer->modelName, offer->sizeText())
            + key;
    if (onDeviceChosen)
        return QStringLiteral("download a language model in Settings › Advanced › On-Device Models, or ") + key;
    return key;
}

} // namespace orvix
