#pragma once

#include "Coding.h"
#include "RecordHash.h"
#include "settings/defaults/UserDefaults.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvix {

// One transcription mode as offered to companion processes.
struct SharedTranscriptionModeOption {
    QString id;
    QString name;
    std::optional<QString> iconSymbolName;
    std::optional<QDateTime> lastUsedAt; // seconds since 2001-01-01 in JSON

    bool operator==(const SharedTranscriptionModeOption&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &SharedTranscriptionModeOption::id),
            field("name", &SharedTranscriptionModeOption::name),
            field("iconSymbolName", &SharedTranscriptionModeOption::iconSymbolName),
            field("lastUsedAt", &SharedTranscriptionModeOption::lastUsedAt)};
    }
    friend size_t qHash(const SharedTranscriptionModeOption& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

// The list of modes kept for companion processes under
// "orvix_availableTranscriptionModes", as the UTF-8 bytes of a JSON array.
class SharedTranscriptionModeCatalogStore {
public:
    explicit SharedTranscriptionModeCatalogStore(UserDefaults& userDefaults) : m_userDefaults(userDefaults) { }

    static SharedTranscriptionModeCatalogStore& shared();

    UserDefaults& userDefaults() const { return m_userDefaults; }

    // Writes the list as given: no sorting, no de-duplication.
    void updateOptions(const QList<SharedTranscriptionModeOption>& options);
    // Most recently used first, then undated ones, ties by name (ignoring case,
    // in the user's locale). Nothing stored, or anything unreadable, gives an
    // empty list.
    QList<SharedTranscriptionModeOption> currentOptions() const;

private:
    UserDefaults& m_userDefaults;
};

} // namespace orvix
