#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QHash>
#include <QLocale>

// The languages recognition can be told to expect: one record per language
// with the "Auto-detect" entry, lookup by identifier and the system's own
// language as a default; and the flag-bearing language lists of the mode
// editor (TranscriptionLanguages). Tables are built once on first use.

namespace orvix {

struct TranscriptionLanguage {
    QString id;
    QString name;
    QString displayName;
    QString nativeName;

    // "Auto-detect", "English (UK)" or "German (Deutsch)".
    QString formattedDisplayName() const;

    static const TranscriptionLanguage& autoDetect();
    // Auto-detect first, then 86 languages.
    static const QList<TranscriptionLanguage>& supportedLanguages();
    // Exact, case-sensitive match of the id.
    static std::optional<TranscriptionLanguage> language(const QString& id);
    // The entry of the locale's language; English when the table has none.
    static TranscriptionLanguage systemDefault();
    static TranscriptionLanguage systemDefault(const QLocale& locale);

    bool operator==(const TranscriptionLanguage&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &TranscriptionLanguage::id), field("name", &TranscriptionLanguage::name),
            field("displayName", &TranscriptionLanguage::displayName),
            field("nativeName", &TranscriptionLanguage::nativeName)};
    }
    friend size_t qHash(const TranscriptionLanguage& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

struct Language {
    QString code;
    QString name;
    QString flag;
    QString displayName;

    Language() = default;
    // The name is both name and display name.
    Language(QString code, QString name, QString flag)
        : code(std::move(code))
        , name(name)
        , flag(std::move(flag))
        , displayName(std::move(name))
    {
    }

    const QString& id() const { return code; }
    // The language's name in the user's interface language; displayName when unknown.
    QString localizedDisplayName() const;
    QString localizedDisplayName(const QLocale& interfaceLocale) const;

    bool operator==(const Language&) const = default;
    friend size_t qHash(const Language& value, size_t seed = 0)
    {
        return qHashMulti(seed, value.code, value.name, value.flag, value.displayName);
    }
};

namespace TranscriptionLanguages {
// 58 languages by English name.
const QList<Language>& list();
// 149 languages and variants ordered by code regardless of case.
const QList<Language>& allLanguages();
// allLanguages by exact code ("fr-CA" and "fr-ca" are two keys).
const QHash<QString, Language>& deepgramLanguages();
} // namespace TranscriptionLanguages

} // namespace orvix
