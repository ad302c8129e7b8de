#include "modes/SharedTranscriptionModeCatalog.h"

#include "dictation/DictationConstants.h"

#include <QCollator>
#include <QDebug>

#include <algorithm>

namespace orvix {

SharedTranscriptionModeCatalogStore& SharedTranscriptionModeCatalogStore::shared()
{
    static SharedTranscriptionModeCatalogStore store(UserDefaults::shared());
    return store;
}

void SharedTranscriptionModeCatalogStore::updateOptions(const QList<SharedTranscriptionModeOption>& options)
{
    QByteArray bytes;
    try {
        bytes = encodeJson(options);
    } catch (const EncodingError& error) {
        qWarning() << "Shared mode catalogue not written:" << error.errorDescription();
        return;
    }
    m_userDefaults.setObject(QString(DictationConstants::UserDefaultsKeys::availableTranscriptionModes), bytes);
}

QList<SharedTranscriptionModeOption> SharedTranscriptionModeCatalogStore::currentOptions() const
{
    const std::optional<QByteArray> bytes
        = m_userDefaults.data(DictationConstants::UserDefaultsKeys::availableTranscriptionModes);
    if (!bytes)
        return {};
    QList<SharedTranscriptionModeOption> options;
    try {
        options = decodeJson<QList<SharedTranscriptionModeOption>>(*bytes);
    } catch (const DecodingError&) {
        return {};
    }
    QCollator collator; // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(options.begin(), options.end(),
        [&](const SharedTranscriptionModeOption& a, const SharedTranscriptionModeOption& b) {
            if (a.lastUsedAt && !b.lastUsedAt)
                return true;
            if (!a.lastUsedAt && b.lastUsedAt)
                return false;
            if (a.lastUsedAt && b.lastUsedAt && *a.lastUsedAt != *b.lastUsedAt)
                return *a.lastUsedAt > *b.lastUsedAt;
            return collator.compare(a.name, b.name) < 0;
        });
    return options;
}

} // namespace orvix
