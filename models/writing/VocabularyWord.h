#pragma once

#include "store/PersistentModel.h"

#include <QDateTime>

namespace orvix {

// One word or phrase of the user's vocabulary, which recognition should spell
// the user's way. Stored exactly as given; two records may hold the same word.
// Identity is the store's; ordering is by word under the locale, ignoring case.
class VocabularyWord : public store::Model<VocabularyWord> {
    ORVIX_MODEL(VocabularyWord)
public:
    ORVIX_ATTRIBUTE(QString, word, setWord)
    ORVIX_ATTRIBUTE(bool, isEnabled, setIsEnabled, true)
    ORVIX_ATTRIBUTE(QDateTime, dateCreated, setDateCreated, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, dateModified, setDateModified, QDateTime::currentDateTimeUtc())

    static std::shared_ptr<VocabularyWord> make(const QString& word, bool isEnabled);

    store::PersistentIdentifier id() const { return persistentModelID(); }
    // Callers call it after changing word or isEnabled.
    void markAsModified() { setDateModified(QDateTime::currentDateTimeUtc()); }

    bool operator==(const VocabularyWord& other) const { return id() == other.id(); }
    bool operator<(const VocabularyWord& other) const;
};

inline size_t qHash(const VocabularyWord& word, size_t seed = 0)
{
    return qHash(word.id(), seed);
}

} // namespace orvix
